/*
 * Provides two receivers for the same drawing calls: one paints them through a QPainter, the other
 * only accumulates the rectangle they would cover. Both follow translation, rotation and nested
 * save and restore, so a drawing routine can be measured and then painted without changes. Puffs
 * pass through a shared filter that drops invisible or non-finite ones before either receiver sees
 * them.
 */
#include "fx/AmbienceSink.hpp"

#include "fx/Puff.hpp"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

void drawPuff(AmbienceSink& sink, std::uint32_t rgb, QPointF centre, double radius, double alpha)
{
    // The negated comparisons also reject NaN, which a plain "alpha <= 0.004" would let through.
    if (!(alpha > 0.004) || !(radius > 0) || !std::isfinite(radius) || !std::isfinite(centre.x())
        || !std::isfinite(centre.y()))
        return;
    sink.puff(rgb, centre, radius, std::min(alpha, 1.0));
}

PainterSink::PainterSink(QPainter& painter) : m_painter(painter)
{
    // Paired with the restore in the destructor, so the caller gets its painter state back
    // provided the saves and restores in between balance.
    m_painter.save();
}

PainterSink::~PainterSink()
{
    m_painter.restore();
}

void PainterSink::save()
{
    m_painter.save();
}

void PainterSink::restore()
{
    m_painter.restore();
}

void PainterSink::translate(QPointF by)
{
    m_painter.translate(by);
}

void PainterSink::rotate(double radians)
{
    // QPainter takes degrees: pi / 2 becomes 90.
    m_painter.rotate(radians * 180 / std::numbers::pi);
}

void PainterSink::setBlend(AmbienceBlend blend)
{
    switch (blend) {
    case AmbienceBlend::normal:
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case AmbienceBlend::sourceAtop:
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        break;
    case AmbienceBlend::destinationOut:
        m_painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        break;
    case AmbienceBlend::destinationOver:
        m_painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        break;
    }
}

namespace {

// The sprite in the canvas's own pixel format, so that a blit never converts it first.
const QImage& canvasSprite(std::uint32_t rgb)
{
    // One entry per colour, kept for the life of the process and without locking. A null sprite is
    // stored too, so a failed colour is not requested again.
    static QHash<std::uint32_t, QImage> converted;
    auto it = converted.find(rgb);
    if (it == converted.end()) {
        const QImage sprite = Puff::image(rgb);
        it = converted.insert(rgb, sprite.isNull() ? QImage() : sprite.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return *it;
}

} // namespace

void PainterSink::puff(std::uint32_t rgb, QPointF centre, double radius, double alpha)
{
    const QImage& sprite = canvasSprite(rgb);
    if (sprite.isNull())
        return;
    // Only the opacity changes per puff: a full save and restore of the painter would cost more than the blit.
    const double before = m_painter.opacity();
    // This replaces the painter's opacity rather than multiplying it, hence the saved value.
    m_painter.setOpacity(alpha);
    m_painter.drawImage(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), sprite);
    m_painter.setOpacity(before);
}

void PainterSink::stroke(QPointF from, QPointF to, double width, const QColor& color)
{
    const QPen before = m_painter.pen();
    m_painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    m_painter.drawLine(from, to);
    m_painter.setPen(before);
}

void PainterSink::fillEllipse(const QRectF& bounds, const QColor& color)
{
    const QPen pen = m_painter.pen();
    const QBrush brush = m_painter.brush();
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(color);
    m_painter.drawEllipse(bounds);
    m_painter.setPen(pen);
    m_painter.setBrush(brush);
}

void PainterSink::clipEllipse(const QRectF& bounds)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addEllipse(bounds);
    // Narrows any clip already set; only an enclosing restore widens it again.
    m_painter.setClipPath(path, Qt::IntersectClip);
}

void BoundsSink::restore()
{
    if (m_saved.empty())
        return;
    m_frame = m_saved.back();
    m_saved.pop_back();
}

void BoundsSink::rotate(double radians)
{
    // Qt applies the left factor first, so the new rotation acts in local coordinates, as
    // QPainter::rotate does.
    m_frame = QTransform().rotateRadians(radians) * m_frame;
}

void BoundsSink::add(const QRectF& local)
{
    // The result is the upright box around the mapped shape: a 2 by 2 square turned 45 degrees
    // measures about 2.83 each way.
    const QRectF r = m_frame.mapRect(local);
    if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return;
    m_bounds = m_bounds.isNull() ? r : m_bounds.united(r);
}

void BoundsSink::puff(std::uint32_t, QPointF centre, double radius, double)
{
    add(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
}

void BoundsSink::stroke(QPointF from, QPointF to, double width, const QColor&)
{
    // A width of 4 gives a margin of 3 on each side, which also gives a level line some height.
    const double h = std::abs(width) / 2 + 1; // round caps, and the antialiased edge
    add(QRectF(from, to).normalized().adjusted(-h, -h, h, h));
}

void BoundsSink::fillEllipse(const QRectF& bounds, const QColor&)
{
    add(bounds.normalized().adjusted(-1, -1, 1, 1));
}

} // namespace velmora
