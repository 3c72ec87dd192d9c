#include "ui/Brand.hpp"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace velmora {

QColor BrandColor::resolved(ColorScheme scheme) const
{
    // Anything but dark takes the light value.
    return QColor::fromRgb(scheme == ColorScheme::dark ? dark : light);
}

namespace Brand {

ColorScheme scheme()
{
    return DesktopAppearance::shared().colorScheme();
}

QColor rose() { return rose(scheme()); }
QColor rose(ColorScheme s) { return rosePair.resolved(s); }
QColor roseFill() { return QColor(176, 68, 92); }
QColor paper() { return paper(scheme()); }
QColor paper(ColorScheme s) { return paperPair.resolved(s); }
QColor cream() { return cream(scheme()); }
QColor cream(ColorScheme s) { return creamPair.resolved(s); }
QColor line() { return line(scheme()); }
QColor line(ColorScheme s) { return linePair.resolved(s); }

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
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0.0, stops.top);
    gradient.setColorAt(1.0, stops.bottom);
    return gradient;
}

QPalette widgetPalette(ColorScheme s)
{
    const bool dark = s == ColorScheme::dark;
    const QColor window = paper(s);
    const QColor text = dark ? QColor(0xF4EDF6) : QColor(0x2B2230);
    QColor secondary = text;
    secondary.setAlphaF(0.62f);
    const QColor button = dark ? QColor(0x382E3F) : QColor(0xF3EDE6);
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

QPainterPath roundedRectPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::clamp<qreal>(std::isfinite(radius) ? radius : 0.0, 0.0,
                                      std::min(rect.width(), rect.height()) / 2);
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
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRect aligned = rect.toAlignedRect();
    const QSize pixels(int(std::ceil(aligned.width() * dpr)), int(std::ceil(aligned.height() * dpr)));

    // The background and the content go into a layer that is then cut by an antialiased mask: a clip path
    // alone would leave a jagged edge.
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::SmoothPixmapTransform);
        lp.translate(-QPointF(aligned.topLeft()));
        lp.fillRect(rect, Brand::stage(rect, scheme));
        if (content) {
            lp.save();
            content(lp);
            lp.restore();
        }
        QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(dpr);
        mask.fill(Qt::transparent);
        {
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.translate(-QPointF(aligned.topLeft()));
            mp.fillPath(shape, Qt::black);
        }
        lp.resetTransform();
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.drawImage(QPointF(0, 0), mask);
    }
    painter.drawImage(QPointF(aligned.topLeft()), layer);

    QPen pen(Brand::line(scheme), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

CharmStage::CharmStage(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&DesktopAppearance::shared(), &DesktopAppearance::colorSchemeChanged, this, [this] { update(); });
}

void CharmStage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Half a point in from the edge, so the outer half of the border stays inside the widget.
    paintCharmStage(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, Brand::scheme(),
                    [this](QPainter& p) { paintContent(p); });
}

void CharmStage::paintContent(QPainter&) {}

} // namespace velmora
