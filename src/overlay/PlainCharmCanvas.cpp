/*
 * Paints a charm without effects on a see-through widget that ignores the mouse: the cord as a
 * line, then the art turned and narrowed about the mass point. The setters store the look and
 * reload the art but request no repaint; paintEvent reads that state and the physics, and records
 * whether the art was still missing.
 */
#include "overlay/PlainCharmCanvas.hpp"

#include "services/CharmAssetProvider.hpp"

#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace velmora {

PlainCharmCanvas::PlainCharmCanvas(CharmCatalog& catalog, QWidget* parent) : QWidget(parent), catalog_(catalog)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool PlainCharmCanvas::touches(QPointF p, double margin) const
{
    // Size 100 gives a radius of 45, so a margin of 10 accepts points up to 55 away, rim included;
    // yaw is ignored.
    return QLineF(p, QPointF(physics_.c.x, physics_.c.y)).length() <= radius() + margin;
}

void PlainCharmCanvas::setCharm(const CharmDefinition& charm)
{
    charm_ = charm;
    art_ = CharmAssetProvider::loadedImage(catalog_, charm_, colorCycle_);
}

void PlainCharmCanvas::setLook(const StudioSettings&, const std::optional<QImage>&, qint64 colorCycle,
                               qint64 darumaEyes, const QString&)
{
    darumaEyes_ = darumaEyes;
    setColorCycle(colorCycle);
}

void PlainCharmCanvas::setColorCycle(qint64 value)
{
    colorCycle_ = value;
    art_ = CharmAssetProvider::loadedImage(catalog_, charm_, colorCycle_);
}

void PlainCharmCanvas::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Source mode overwrites the old pixels; a transparent fill drawn over them would change
    // nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(event->rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);

    const auto rope = physics_.ropePoints();
    QPainterPath cord;
    // Needs at least one rope point.
    cord.moveTo(rope[0].x, rope[0].y);
    for (size_t i = 1; i < rope.size(); ++i)
        cord.lineTo(rope[i].x, rope[i].y);
    p.setPen(QPen(QColor(40, 30, 20), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(cord);

    p.translate(physics_.c.x, physics_.c.y);
    p.rotate(physics_.angle * 180.0 / std::numbers::pi);
    // Yaw narrows the body along its own width, as the rotation is already applied; the 0.05 floor
    // keeps a 90-point box 4.5 wide when edge-on.
    p.scale(std::max(0.05, std::abs(std::cos(physics_.yaw))), 1.0);
    const double r = radius();
    const QRectF box(-r, -r, 2 * r, 2 * r);
    waitingForArt_ = !art_.has_value();
    if (art_) {
        p.drawImage(box, *art_);
    } else {
        // Two halves of different colour, so a turn of the body shows in the picture.
        p.setPen(QPen(QColor(20, 40, 90), 3));
        p.setBrush(QColor(40, 90, 200));
        p.drawEllipse(box);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 40));
        p.drawPie(box.adjusted(4, 4, -4, -4), 0, 180 * 16);
    }
}

} // namespace velmora
