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

PainterSink::PainterSink(QPainter& painter) : painter_(painter)
{
    painter_.save();
}

PainterSink::~PainterSink()
{
    painter_.restore();
}

void PainterSink::save()
{
    painter_.save();
}

void PainterSink::restore()
{
    painter_.restore();
}

void PainterSink::translate(QPointF by)
{
    painter_.translate(by);
}

void PainterSink::rotate(double radians)
{
    painter_.rotate(radians * 180 / std::numbers::pi);
}

void PainterSink::setBlend(AmbienceBlend blend)
{
    switch (blend) {
    case AmbienceBlend::normal:
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case AmbienceBlend::sourceAtop:
        painter_.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        break;
    case AmbienceBlend::destinationOut:
        painter_.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        break;
    case AmbienceBlend::destinationOver:
        painter_.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        break;
    }
}

namespace {

// The sprite in the canvas's own pixel format, so that a blit never converts it first.
const QImage& canvasSprite(std::uint32_t rgb)
{
    static QHash<std::uint32_t, QImage> converted;
    auto it = converted.find(rgb);
    if (it == converted.end()) {
        const QImage sprite = Puff::image(rgb);
        it = converted.insert(rgb,
                              sprite.isNull() ? QImage() : sprite.convertToFormat(QImage::Format_ARGB32_Premultiplied));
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
    const double before = painter_.opacity();
    painter_.setOpacity(alpha);
    painter_.drawImage(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), sprite);
    painter_.setOpacity(before);
}

void PainterSink::stroke(QPointF from, QPointF to, double width, const QColor& color)
{
    const QPen before = painter_.pen();
    painter_.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    painter_.drawLine(from, to);
    painter_.setPen(before);
}

void PainterSink::fillEllipse(const QRectF& bounds, const QColor& color)
{
    const QPen pen = painter_.pen();
    const QBrush brush = painter_.brush();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(color);
    painter_.drawEllipse(bounds);
    painter_.setPen(pen);
    painter_.setBrush(brush);
}

void PainterSink::clipEllipse(const QRectF& bounds)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addEllipse(bounds);
    painter_.setClipPath(path, Qt::IntersectClip);
}

void BoundsSink::restore()
{
    if (saved_.empty())
        return;
    frame_ = saved_.back();
    saved_.pop_back();
}

void BoundsSink::rotate(double radians)
{
    frame_ = QTransform().rotateRadians(radians) * frame_;
}

void BoundsSink::add(const QRectF& local)
{
    const QRectF r = frame_.mapRect(local);
    if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return;
    bounds_ = bounds_.isNull() ? r : bounds_.united(r);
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
