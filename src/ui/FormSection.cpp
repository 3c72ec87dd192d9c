/*
 * Builds a settings group as nested layouts: an outer column holds the header, the painted card
 * and the footer, and the card's own column receives the rows. Widgets are created without a
 * parent and get one when their layout places them, so the section ends up owning what is added to
 * it.
 */
#include "ui/FormSection.hpp"

#include "services/CharmAssetProvider.hpp"
#include "ui/Brand.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace velmora {

namespace {

class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset keeps the 1 wide outline wholly inside the widget, where it is not
        // clipped.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Brand::line(), 1));
        p.setBrush(Brand::paper());
        p.drawPath(roundedRectPath(r, 8));
    }
};

} // namespace

QColor secondaryText()
{
    QColor c = Brand::widgetPalette(Brand::scheme()).color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
}

QLabel* symbolLabel(const QString& symbol, double pointSize, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const double dpr = 2;
    QImage image = CharmAssetProvider::symbolImage(symbol, pointSize, secondaryText(), dpr);
    // The ratio makes Qt lay the image out at half its pixel size, so it stays sharp on dense
    // screens.
    image.setDevicePixelRatio(dpr);
    label->setPixmap(QPixmap::fromImage(image));
    label->setObjectName(symbol);
    return label;
}

// The card must be declared before its rows layout in the class, because members are initialised
// in declaration order and the layout is installed on the card.
FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent), header_(new QLabel(header)), footer_(new QLabel(footer)), card_(new Card),
      rows_(new QVBoxLayout(card_))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_->setTextFormat(Qt::PlainText);
    QFont hf = header_->font();
    hf.setBold(true);
    header_->setFont(hf);
    column->addWidget(header_);
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(8);
    column->addWidget(card_);
    footer_->setTextFormat(Qt::PlainText);
    // The secondary text of whatever scheme the window wears now.
    footer_->setForegroundRole(QPalette::PlaceholderText);
    footer_->setVisible(!footer.isEmpty());
    column->addWidget(footer_);
}

// The control passes to the card's widget tree here, so the caller must not delete it separately
// while the section lives.
QWidget* FormSection::addRow(const QString& text, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(control);
    rows_->addWidget(row);
    return row;
}

QWidget* FormSection::addWidget(QWidget* widget)
{
    rows_->addWidget(widget);
    return widget;
}

} // namespace velmora
