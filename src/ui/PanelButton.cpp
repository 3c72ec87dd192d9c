#include "ui/PanelButton.hpp"

#include "services/CharmAssetProvider.hpp"
#include "ui/Brand.hpp"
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

PanelButton* formButton(const QString& text, PanelButton::Kind kind)
{
    auto* b = new PanelButton(kind, PanelButton::Size::regular);
    b->setPlainText(text);
    return b;
}

ButtonColors buttonColors(PanelButton::Kind kind, const QPalette& palette, bool enabled, bool pressed, bool hovered)
{
    const QColor window = palette.color(QPalette::Window);
    ButtonColors c;
    if (kind == PanelButton::Kind::prominent) {
        c.fill = palette.color(QPalette::Active, QPalette::Highlight);
        c.text = palette.color(QPalette::Active, QPalette::HighlightedText);
        if (!enabled) {
            // Still the filled button, in a paler fill, and still readable: a disabled default button often
            // states something ("On desktop").
            c.fill = QColor::fromRgbF(float(window.redF() * 0.7 + c.fill.redF() * 0.3),
                                      float(window.greenF() * 0.7 + c.fill.greenF() * 0.3),
                                      float(window.blueF() * 0.7 + c.fill.blueF() * 0.3));
            c.text = Brand::readableOn(c.fill, palette.color(QPalette::Active, QPalette::WindowText), 0.7);
            return c;
        }
        if (pressed)
            c.fill = c.fill.darker(115);
        else if (hovered)
            c.fill = c.fill.lighter(108);
        return c;
    }
    c.fill = palette.color(QPalette::Active, QPalette::Button);
    c.text = palette.color(QPalette::Active, QPalette::ButtonText);
    if (!enabled) {
        c.text = Brand::readableOn(c.fill, c.text, 0.55);
        return c;
    }
    if (pressed)
        c.fill = c.fill.darker(108);
    else if (hovered)
        c.fill = c.fill.lighter(104);
    return c;
}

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

// Painting uses the stored text; the base class gets an escaped copy so that "&" creates no
// shortcut. Calling setText() directly would not change what is drawn.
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
    // An unknown name is stored as empty, which the width calculations and the painting treat as
    // no symbol.
    symbol_ = CharmAssetProvider::hasSymbol(name) ? name : QString();
    // The cache is checked only against tint and pixel ratio, so a new symbol must drop the old
    // image here.
    icon_ = QImage();
    updateGeometry();
    update();
}

// Renders again when the tint or the pixel ratio differs. The tint includes alpha, so disabling
// the button also gives a new image. The reference points at the member and is good until the next
// render.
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

int PanelButton::widthFor(const QString& text) const
{
    const QFontMetricsF m(font());
    // The bar is drawn half a point in from each edge: that point is room the text does not get.
    double w = m.horizontalAdvance(text) + 2 * kPadX + 1;
    if (!symbol_.isEmpty())
        w += symbolSize() + kGap;
    return int(std::ceil(w));
}

QSize PanelButton::sizeHint() const
{
    return QSize(widthFor(text_), barHeight());
}

QString PanelButton::shownText() const
{
    const double symbolWidth = symbol_.isEmpty() ? 0.0 : symbolSize() + kGap;
    // The reverse of sizeHint(): a width of 84 leaves 84 - 1 - 24 - 19 = 40 for the text. Clamped
    // at zero for very narrow buttons.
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

    const ButtonColors colors = buttonColors(kind_, pal, enabled, pressed, hovered_);
    const QColor fill = colors.fill;
    const QColor text = colors.text;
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
