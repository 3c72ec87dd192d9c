/*
 * Paints white "NEW" on a rose capsule. Measuring and painting share badgeFont() and the same
 * text, so the capsule fits, and the fixed size policy stops layouts from stretching it.
 */
#include "ui/NewBadge.hpp"

#include "ui/Brand.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmora {

namespace {
const QString kText = QStringLiteral("NEW");
constexpr double kPadX = 6;
constexpr double kPadY = 2;
} // namespace

QFont NewBadge::badgeFont()
{
    QFont font;
    font.setPixelSize(9);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

NewBadge::NewBadge(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("New"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize NewBadge::sizeHint() const
{
    // Rounded up so no glyph is cut: an advance of 20.4 plus 12 padding gives 33.
    const QFontMetricsF metrics(badgeFont());
    return QSize(int(std::ceil(metrics.horizontalAdvance(kText) + 2 * kPadX)),
                 int(std::ceil(metrics.height() + 2 * kPadY)));
}

void NewBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::roseFill());
    // A radius of half the height makes both ends full semicircles.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(badgeFont());
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, kText);
}

} // namespace velmora
