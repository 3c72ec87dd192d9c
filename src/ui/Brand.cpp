#include "ui/Brand.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace velmora {

// QColor::fromRgb ignores the alpha byte and returns an opaque colour, so the pairs can be written
// as plain 0xRRGGBB.
QColor BrandColor::resolved(ColorScheme scheme) const
{
    // Anything but dark takes the light value.
    return QColor::fromRgb(scheme == ColorScheme::dark ? dark : light);
}

namespace Brand {

namespace {

const DesktopAppearance* followed = nullptr;

} // namespace

ColorScheme scheme()
{
    if (followed)
        return followed->colorScheme();
    if (const auto forced = colorSchemeOverride())
        return *forced;
    return colorSchemeFromPalette(QGuiApplication::palette());
}

void followAppearance(const DesktopAppearance* appearance)
{
    followed = appearance;
}

QColor rose()
{
    return rose(scheme());
}
QColor rose(ColorScheme s)
{
    return rosePair.resolved(s);
}
QColor roseFill()
{
    return QColor(176, 68, 92);
}
QColor paper()
{
    return paper(scheme());
}
QColor paper(ColorScheme s)
{
    return paperPair.resolved(s);
}
QColor cream()
{
    return cream(scheme());
}
QColor cream(ColorScheme s)
{
    return creamPair.resolved(s);
}
QColor line()
{
    return line(scheme());
}
QColor line(ColorScheme s)
{
    return linePair.resolved(s);
}

StageStops stageStops(ColorScheme s)
{
    return {stageTopPair.resolved(s), stageBottomPair.resolved(s)};
}

QLinearGradient stage(const QRectF& rect)
{
    return stage(rect, scheme());
}

QLinearGradient stage(const QRectF& rect, ColorScheme s)
{
    const StageStops stops = stageStops(s);
    // Both points share one x, so the colour changes straight down. They are in the painter's
    // coordinates, so the gradient fits only a shape filled at this same `rect`.
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0.0, stops.top);
    gradient.setColorAt(1.0, stops.bottom);
    return gradient;
}

double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor readableOn(const QColor& ground, const QColor& ink, double alpha, double ratio)
{
    auto over = [&](double a) {
        return QColor::fromRgbF(float(ink.redF() * a + ground.redF() * (1 - a)),
                                float(ink.greenF() * a + ground.greenF() * (1 - a)),
                                float(ink.blueF() * a + ground.blueF() * (1 - a)));
    };
    for (double a = std::clamp(alpha, 0.0, 1.0); a < 1.0; a += 0.02)
        if (const QColor c = over(a); contrast(c, ground) >= ratio)
            return c;
    return over(1.0);
}

QPalette widgetPalette(ColorScheme s)
{
    const bool dark = s == ColorScheme::dark;
    const QColor window = paper(s);
    const QColor text = dark ? QColor(0xF4EDF6) : QColor(0x2B2230);
    const QColor button = dark ? QColor(0x382E3F) : QColor(0xF3EDE6);
    // Quieter than the text, yet readable on the button, the window's grounds' hardest one.
    const QColor secondary = readableOn(button, text, 0.62);
    const QColor base = dark ? QColor(0x2B2231) : QColor(0xFFFFFF);

    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        QColor groupText = disabled ? secondary : text;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, groupText);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, cream(s));
        p.setColor(group, QPalette::Text, groupText);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, groupText);
        p.setColor(group, QPalette::BrightText, QColor(Qt::white));
        p.setColor(group, QPalette::Highlight, roseFill());
        p.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
        p.setColor(group, QPalette::Link, rose(s));
        p.setColor(group, QPalette::LinkVisited, rose(s));
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Mid, line(s));
        p.setColor(group, QPalette::Midlight, line(s).lighter(dark ? 130 : 104));
        p.setColor(group, QPalette::Dark, line(s).darker(dark ? 80 : 130));
        p.setColor(group, QPalette::Light, dark ? button.lighter(130) : QColor(Qt::white));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    }
    return p;
}

} // namespace Brand

QFont serifFont(int pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont emojiFont(QFont base)
{
    base.setFamilies({QStringLiteral("Noto Color Emoji"), base.family()});
    return base;
}

Hairline::Hairline(DesktopAppearance& appearance, QWidget* parent) : QWidget(parent)
{
    setFixedWidth(1);
    connect(&appearance, &DesktopAppearance::colorSchemeChanged, this, [this] { update(); });
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Brand::line());
}

QPainterPath roundedRectPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r =
        std::clamp<qreal>(std::isfinite(radius) ? radius : 0.0, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r <= 0)
        path.addRect(rect);
    else
        path.addRoundedRect(rect, r, r);
    return path;
}

void paintCharmStage(QPainter& painter, const QRectF& rect, qreal radius, ColorScheme scheme,
                     const std::function<void(QPainter&)>& content)
{
    if (rect.isEmpty())
        return;
    const QPainterPath shape = roundedRectPath(rect, radius);
    painter.save();
    // The gradient filled straight into the rounded shape: the fill's own antialiasing gives the smooth edge,
    // and the painter's clip keeps the work to the dirty part. The stage repaints every frame of a preview.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, Brand::stage(rect, scheme));
    if (content) {
        // The inner save and restore keep the clip, and whatever pen or transform `content` sets,
        // away from the border drawn afterwards.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Intersecting adds to the clip the painter already has; replacing it would let the
        // content paint outside the caller's own clip.
        painter.setClipPath(shape, Qt::IntersectClip);
        content(painter);
        painter.restore();
    }
    // The border is stroked after the clip is gone, because half of its width lies outside the
    // shape and would otherwise be cut off.
    QPen pen(Brand::line(scheme), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

CharmStage::CharmStage(DesktopAppearance& appearance, qreal radius, QWidget* parent) : QWidget(parent), radius_(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&appearance, &DesktopAppearance::colorSchemeChanged, this, [this] { update(); });
}

void CharmStage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Half a point in from the edge, so the outer half of the border stays inside the widget.
    paintCharmStage(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, Brand::scheme(),
                    [this](QPainter& p) { paintContent(p); });
}

// Empty rather than pure virtual, so a plain CharmStage can be used as a bare frame.
void CharmStage::paintContent(QPainter&) {}

} // namespace velmora
