#include "ui/ToggleSwitch.hpp"

#include "platform/DesktopAppearance.hpp"
#include "ui/FocusRing.hpp"
#include "ui/SpringMotion.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

namespace {
constexpr QSize kTrack(38, 22);
constexpr double kKnobInset = 2;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), knob_(new SpringMotion(0.3, 0.9, 0.0, this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FocusRing::drawsOwnRing(this);
    connect(knob_, &SpringMotion::changed, this, [this] { update(); });
}

void ToggleSwitch::nextCheckState()
{
    // The owner decides; a click alone changes nothing.
}

void ToggleSwitch::setOn(bool on)
{
    // Repeating the current state returns early and leaves a running slide undisturbed.
    if (on == isChecked())
        return;
    setChecked(on);
    // The flag is true only for a visible switch with reduced motion off.
    knob_->moveTo(on ? 1.0 : 0.0, isVisible() && !reduceMotion());
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    // Room for the focus ring around the track.
    const int ring = int(2 * (FocusRing::ringGap + FocusRing::ringWidth)) + 2;
    return kTrack + QSize(ring, ring);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF((width() - kTrack.width()) / 2.0, (height() - kTrack.height()) / 2.0), QSizeF(kTrack));
    const double t = std::clamp(knob_->value(), 0.0, 1.0);

    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.16f);
    const QColor on = palette().color(QPalette::Highlight);
    const QColor fill =
        QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t, off.greenF() + (on.greenF() - off.greenF()) * t,
                         off.blueF() + (on.blueF() - off.blueF()) * t, off.alphaF() + (on.alphaF() - off.alphaF()) * t);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? fill : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    const double d = track.height() - 2 * kKnobInset;
    const double x = track.left() + kKnobInset + (track.width() - d - 2 * kKnobInset) * knob_->value();
    const QRectF knob(x, track.top() + kKnobInset, d, d);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(knob.translated(0, 0.75));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);

    if (FocusRing::shown(this))
        FocusRing::paint(p, track, track.height() / 2);
}

} // namespace velmora
