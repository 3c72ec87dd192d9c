/*
 * Paints soft discs of one colour and blends colours. A request is answered from a cache shared by
 * the whole process, and render runs only when the colour is not there yet. The blending is plain
 * arithmetic and uses no shared state.
 */
#include "fx/Puff.hpp"

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QHash<std::uint32_t, QImage>& tinted()
{
    static QHash<std::uint32_t, QImage> cache;
    return cache;
}

} // namespace

QImage Puff::image(std::uint32_t rgb)
{
    QHash<std::uint32_t, QImage>& cache = tinted();
    const auto it = cache.constFind(rgb);
    if (it != cache.constEnd())
        return *it;
    QImage sprite = render(rgb);
    // A failed render is not kept, so the next request for the colour tries again.
    if (!sprite.isNull())
        cache.insert(rgb, sprite);
    return sprite;
}

QImage Puff::render(std::uint32_t rgb)
{
    QImage sprite(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (sprite.isNull())
        return {};
    // A new image holds whatever the allocator left there.
    sprite.fill(Qt::transparent);

    const int r = static_cast<int>((rgb >> 16) & 0xFF);
    const int g = static_cast<int>((rgb >> 8) & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    const QPointF centre(side / 2.0, side / 2.0);
    QRadialGradient gradient(centre, side / 2.0);
    // Only the alpha changes between the stops: full at the centre, 110 of 255 at 45% of the
    // radius, none at the rim.
    gradient.setColorAt(0.0, QColor(r, g, b, 255));
    gradient.setColorAt(0.45, QColor(r, g, b, 110));
    gradient.setColorAt(1.0, QColor(r, g, b, 0));
    gradient.setSpread(QGradient::PadSpread);

    QPainter painter(&sprite);
    if (!painter.isActive())
        return {};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // Only the disc: outside the gradient's end nothing is painted, so the corners stay transparent.
    painter.drawEllipse(centre, side / 2.0, side / 2.0);
    // Painting has to be finished before the image is handed out.
    painter.end();
    return sprite;
}

std::uint32_t Puff::mix(std::uint32_t a, std::uint32_t b, double t)
{
    const double f = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double ca = static_cast<double>((a >> shift) & 0xFF);
        const double cb = static_cast<double>((b >> shift) & 0xFF);
        // Mixing 16 and 32 at 0.25 gives 20; mixing 0 and 255 at 0.5 gives 127.5, which becomes
        // 128.
        const auto channel = static_cast<std::uint32_t>(std::lround((cb - ca) * f + ca));
        out |= (channel & 0xFF) << shift;
    }
    return out;
}

} // namespace velmora
