/*
 * Paints a hanging placeholder from a size, a phase and two colours, and animates it in a widget.
 * While swaying is on and the widget is visible, a 16 ms timer asks for repaints, and paintEvent
 * takes the phase from the wall clock. No animation state is stored, so cords painted at the same
 * moment hang at the same angle.
 */
#include "ui/EmptyCord.hpp"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {
constexpr qint64 kReferenceDateMsecs = 978'307'200'000; // 2001-01-01T00:00:00Z

QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}
} // namespace

// An area of 100 × 200 gives a centre of 50, a cord of 72, a radius of 20 and a pendant top of 80.
// The 8 is the height of the ring between cord and pendant.
EmptyCord::Geometry EmptyCord::geometry(QSizeF size)
{
    const double w = std::max(0.0, size.width());
    const double h = std::max(0.0, size.height());
    const double length = 0.36 * h;
    return {w / 2, length, 0.2 * std::min(w, h), length + 8};
}

// At 3 s, 0.6 s of a period remain: phase π/2, the full 5° tilt. NaN and infinity give 0, which
// hangs straight.
double EmptyCord::phaseAt(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // Reduced to one period first, so the phase keeps its precision at any date.
    return 2 * std::numbers::pi * std::fmod(seconds, swayPeriodSeconds) / swayPeriodSeconds;
}

double EmptyCord::nowSinceReferenceDate()
{
    return double(QDateTime::currentMSecsSinceEpoch() - kReferenceDateMsecs) / 1000.0;
}

double EmptyCord::pendantFillOpacity(double phase)
{
    return 0.07 + 0.025 * (1 + std::sin(2 * phase));
}

void EmptyCord::paint(QPainter& p, QSizeF size, double phase, const QColor& primary, const QColor& secondary)
{
    const Geometry g = geometry(size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the cord's top and back makes the turn pivot there, not at the area's
    // top left corner.
    p.translate(g.centreX, 0);
    p.rotate(std::sin(phase) * swayDegrees);
    p.translate(-g.centreX, 0);

    QPen cord(withOpacity(secondary, 0.55), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    cord.setMiterLimit(10);
    p.setPen(cord);
    p.drawLine(QPointF(g.centreX, 0), QPointF(g.centreX, g.cordLength));

    p.setPen(QPen(withOpacity(secondary, 0.6), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(g.centreX - 4, g.cordLength, 8, 8));

    const QRectF pendant(g.centreX - g.pendantRadius, g.pendantTop, 2 * g.pendantRadius, 2 * g.pendantRadius);
    QPainterPath circle;
    circle.addEllipse(pendant);
    p.fillPath(circle, withOpacity(primary, pendantFillOpacity(phase)));
    p.setPen(QPen(withOpacity(secondary, 0.45), 1.0));
    p.drawPath(circle);
    p.restore();
}

EmptyCord::EmptyCord(bool swaying, QWidget* parent) : QWidget(parent), swaying_(swaying)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    frames_.setInterval(16);
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, [this] {
        // Off-screen parts of a scrolled strip need no frames.
        if (!visibleRegion().isEmpty())
            update();
    });
}

void EmptyCord::setSwaying(bool swaying)
{
    if (swaying_ == swaying)
        return;
    swaying_ = swaying;
    updateTimer();
    update();
}

void EmptyCord::updateTimer()
{
    if (swaying_ && isVisible())
        frames_.start();
    else
        frames_.stop();
}

void EmptyCord::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void EmptyCord::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void EmptyCord::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor primary = palette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.55f);
    // A still cord uses phase 0: no tilt, and a pendant fill of 0.095.
    paint(p, size(), swaying_ ? phaseAt(nowSinceReferenceDate()) : 0.0, primary, secondary);
}

} // namespace velmora
