#include "ui/PanelButton.hpp"

#include "services/CharmAssetProvider.hpp"
#include "ui/FocusRing.hpp"
#include "ui/PlainText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {
constexpr double kGap = 6;
constexpr double kPadX = 12;
constexpr double kRadius = 7;
} // namespace

PanelButton::PanelButton(Kind kind, Size size, QWidget* parent) : QPushButton(parent), kind_(kind), size_(size)
{
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    QFont f = font();
    f.setPixelSize(size_ == Size::large ? 14 : 13);
    if (kind_ == Kind::prominent)
        f.setWeight(QFont::DemiBold);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FocusRing::drawsOwnRing(this);
}

void PanelButton::setPlainText(const QString& text)
{
    text_ = text;
    QPushButton::setText(escapeMnemonic(text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PanelButton::setSymbol(const QString& name)
{
    symbol_ = CharmAssetProvider::hasSymbol(name) ? name : QString();
    icon_ = QImage();
    updateGeometry();
    update();
}

const QImage& PanelButton::icon(const QColor& tint, double dpr)
{
    if (icon_.isNull() || iconTint_ != tint.rgba() || iconRatio_ != dpr) {
        icon_ = CharmAssetProvider::symbolImage(symbol_, symbolSize(), tint, dpr);
        iconTint_ = tint.rgba();
        iconRatio_ = dpr;
    }
    return icon_;
}

double PanelButton::symbolSize() const
{
    return size_ == Size::large ? 15 : 13;
}

int PanelButton::barHeight() const
{
    return size_ == Size::large ? 34 : 28;
}

QSize PanelButton::sizeHint() const
{
    const QFontMetricsF m(font());
    // The bar is drawn half a point in from each edge: that point is room the text does not get.
    double w = m.horizontalAdvance(text_) + 2 * kPadX + 1;
    if (!symbol_.isEmpty())
        w += symbolSize() + kGap;
    return QSize(int(std::ceil(w)), barHeight());
}

QString PanelButton::shownText() const
{
    const double symbolWidth = symbol_.isEmpty() ? 0.0 : symbolSize() + kGap;
    const double room = std::max(0.0, width() - 1.0 - 2 * kPadX - symbolWidth);
    return QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, room);
}

QSize PanelButton::minimumSizeHint() const
{
    // Long texts are cut with an ellipsis rather than widening the panel.
    return QSize(int(2 * kPadX + (symbol_.isEmpty() ? 0 : symbolSize() + kGap)), barHeight());
}

void PanelButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void PanelButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void PanelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPalette& pal = palette();
    const bool enabled = isEnabled();
    const bool pressed = isDown();

    QColor fill;
    QColor text;
    if (kind_ == Kind::prominent) {
        fill = pal.color(QPalette::Highlight);
        if (pressed)
            fill = fill.darker(115);
        else if (hovered_)
            fill = fill.lighter(108);
        text = pal.color(QPalette::HighlightedText);
    } else {
        fill = pal.color(QPalette::Button);
        if (pressed)
            fill = fill.darker(108);
        else if (hovered_)
            fill = fill.lighter(104);
        text = pal.color(QPalette::ButtonText);
    }
    if (!enabled) {
        fill.setAlphaF(fill.alphaF() * 0.5f);
        text.setAlphaF(text.alphaF() * 0.45f);
    }
    p.setPen(kind_ == Kind::bordered ? QPen(pal.color(QPalette::Mid), 1) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(r, kRadius, kRadius);

    if (FocusRing::shown(this))
        FocusRing::paintInside(p, r, kRadius);

    // Symbol and text, centred together; the text is cut when the button is narrow.
    const QFontMetricsF m(font());
    const double symbolWidth = symbol_.isEmpty() ? 0.0 : symbolSize() + kGap;
    const QString shown = shownText();
    const double contentWidth = symbolWidth + m.horizontalAdvance(shown);
    double x = r.center().x() - contentWidth / 2;
    if (!symbol_.isEmpty()) {
        const QImage& icon = this->icon(text, devicePixelRatioF());
        const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
        p.drawImage(QPointF(x, r.center().y() - logical.height() / 2), icon);
        x += symbolWidth;
    }
    p.setPen(text);
    p.setFont(font());
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

} // namespace velmora
