#include "overlay/CharmTip.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace velmora {

CharmTip::CharmTip(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(text);
    QFont font = this->font();
    font.setPixelSize(13); // canvas points
    font.setWeight(QFont::Medium);
    setFont(font);
    place({QRect(0, 0, bubbleWidth + placement::tipArrow, bubbleHeight), Qt::LeftEdge, {}});
}

QRect CharmTip::bubble() const
{
    QRect r(QPoint(), place_.frame.size());
    switch (place_.arrowSide) {
    case Qt::LeftEdge:
        return r.adjusted(placement::tipArrow, 0, 0, 0);
    case Qt::RightEdge:
        return r.adjusted(0, 0, -placement::tipArrow, 0);
    case Qt::TopEdge:
        return r.adjusted(0, placement::tipArrow, 0, 0);
    case Qt::BottomEdge:
        return r.adjusted(0, 0, 0, -placement::tipArrow);
    }
    return r;
}

void CharmTip::place(const placement::TipPlace& place)
{
    place_ = place;
    setFixedSize(place.frame.size());
    move(place.frame.topLeft());
    // Without a compositor the corners and the room round the arrow must not show as a box.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    update();
}

QPainterPath CharmTip::outline() const
{
    const QRectF b = QRectF(bubble()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(b, 9, 9);
    // The arrow: its base on the bubble's side, its tip on the frame's edge toward the charm.
    const QPointF at = QPointF(place_.points - place_.frame.topLeft());
    const double half = 8;
    QPolygonF arrow;
    switch (place_.arrowSide) {
    case Qt::LeftEdge:
        arrow << QPointF(b.left() + 1, at.y() - half) << QPointF(0.5, at.y()) << QPointF(b.left() + 1, at.y() + half);
        break;
    case Qt::RightEdge:
        arrow << QPointF(b.right() - 1, at.y() - half) << QPointF(width() - 0.5, at.y())
              << QPointF(b.right() - 1, at.y() + half);
        break;
    case Qt::TopEdge:
        arrow << QPointF(at.x() - half, b.top() + 1) << QPointF(at.x(), 0.5) << QPointF(at.x() + half, b.top() + 1);
        break;
    case Qt::BottomEdge:
        arrow << QPointF(at.x() - half, b.bottom() - 1) << QPointF(at.x(), height() - 0.5)
              << QPointF(at.x() + half, b.bottom() - 1);
        break;
    }
    arrow << arrow.first();
    QPainterPath point;
    point.addPolygon(arrow);
    return path.united(point);
}

void CharmTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    p.setPen(QPen(pal.color(QPalette::ToolTipText).lighter(180), 1));
    p.setBrush(pal.color(QPalette::ToolTipBase));
    p.drawPath(outline());
    p.setPen(pal.color(QPalette::ToolTipText));
    p.drawText(bubble().adjusted(12, 11, -12, -11), Qt::AlignCenter, text_);
}

} // namespace velmora
