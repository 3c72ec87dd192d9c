#include "services/CharmAssetProvider.hpp"

#include "services/CharmCatalog.hpp"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace velmora::CharmAssetProvider {

namespace {

// The cache counts the decoded bytes, in KiB: a few pictures at their full 512 pixels, so browsing the whole
// collection does not keep it all decoded.
constexpr qsizetype kImageCacheKiB = imageCacheBytes / 1024;
constexpr double kMaxSymbolPixels = 4096;

QCache<QString, QImage>& images()
{
    static QCache<QString, QImage> cache(kImageCacheKiB);
    return cache;
}

QHash<QString, QImage>& beads()
{
    static QHash<QString, QImage> map;
    return map;
}

std::optional<QImage> loadFile(const QUrl& url)
{
    QImageReader reader(url.toLocalFile());
    // Applies the orientation stored in the file's metadata, which the reader ignores by default.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString iconPath(const QString& name)
{
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

// The tray icon in y-down points of an 18 × 18 box: a cord from the top edge to a ring with a dot inside.
class StatusIconEngine final : public QIconEngine {
public:
    StatusIconEngine(QColor color) : color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The shorter side spans the 18 units and the drawing is centred on the longer one: a 36 ×
        // 24 rect gives side 24, an x offset of 6 and a scale of 1.33.
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 18.0, side / 18.0);
        QColor c = color_;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        painter->setPen(QPen(c, 1.5, Qt::SolidLine, Qt::FlatCap));
        // The cord ends at 6 while the ring's top edge is at 11.5 - 6 = 5.5, so the two overlap
        // and leave no gap.
        painter->drawLine(QPointF(9, 0), QPointF(9, 6));
        QPainterPath ring;
        // With the odd-even rule the three nested circles alternate: filled between radii 6 and
        // 2.8, clear between 2.8 and 1.3, filled inside 1.3.
        ring.setFillRule(Qt::OddEvenFill);
        const QPointF centre(9, 11.5);
        ring.addEllipse(centre, 6, 6);
        ring.addEllipse(centre, 2.8, 2.8);
        ring.addEllipse(centre, 1.3, 1.3);
        painter->fillPath(ring, c);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            paint(&p, QRect(QPoint(0, 0), image.size()), mode, state);
        }
        // Set after painting: paint() was given the size in pixels, and a ratio set earlier would
        // make the painter scale that rect up a second time.
        image.setDevicePixelRatio(scale);
        return QPixmap::fromImage(image);
    }

    QIconEngine* clone() const override { return new StatusIconEngine(color_); }

private:
    QColor color_;
};

} // namespace

QImage hueAdjusted(const QImage& input, float radians)
{
    if (input.isNull() || !std::isfinite(radians))
        return input;
    QImage out = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Rotation about the (1,1,1) axis: it keeps greys grey and, being linear, works on premultiplied pixels.
    const double c = std::cos(static_cast<double>(radians));
    const double s = std::sin(static_cast<double>(radians));
    const double k = (1.0 - c) / 3.0;
    const double r3 = std::sqrt(1.0 / 3.0) * s;
    // Each row sums to c + 3k = 1, which is why equal channels stay equal. For a third of a turn c
    // = -0.5, k = 0.5 and r3 = 0.5, so the rows become (0,0,1), (1,0,0), (0,1,0) and pure red
    // turns into pure green.
    const double m[3][3] = {{c + k, k - r3, k + r3}, {k + r3, c + k, k - r3}, {k - r3, k + r3, c + k}};
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            // A premultiplied channel may not exceed its alpha, so the upper bound is a, not 255:
            // at alpha 100 a result of 130 becomes 100.
            const auto channel = [a](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, a); };
            line[x] = qRgba(channel(m[0][0] * r + m[0][1] * g + m[0][2] * b),
                            channel(m[1][0] * r + m[1][1] * g + m[1][2] * b),
                            channel(m[2][0] * r + m[2][1] * g + m[2][2] * b), a);
        }
    }
    out.setDevicePixelRatio(input.devicePixelRatio());
    return out;
}

std::optional<QImage> loadedImage(CharmCatalog& catalog, const CharmDefinition& charm, qint64 colorCycle)
{
    const QString key = charm.id.rawValue + u'-' + QString::number(colorCycle);
    if (const QImage* cached = images().object(key))
        return *cached;
    const auto url = catalog.artURL(charm);
    if (!url)
        return std::nullopt;
    auto image = loadFile(*url);
    if (!image)
        return std::nullopt;
    if (charm.id.rawValue == QLatin1String("drishtiBommai") && colorCycle > 0)
        image = hueAdjusted(*image, static_cast<float>(colorCycle) * 0.7f);
    images().insert(key, new QImage(*image), std::max<qsizetype>(1, image->sizeInBytes() / 1024));
    return image;
}

std::optional<QImage> loadedImage(const CharmDefinition& charm, qint64 colorCycle)
{
    return loadedImage(CharmCatalog::shared(), charm, colorCycle);
}

bool hasSymbol(const QString& name)
{
    return !name.isEmpty() && QFile::exists(iconPath(name));
}

QImage symbolImage(const QString& name, double pointSize, const QColor& tint, double devicePixelRatio)
{
    if (!std::isfinite(pointSize) || pointSize <= 0 || !std::isfinite(devicePixelRatio) || devicePixelRatio <= 0)
        return {};
    // Each side is at least one point; beyond the limit the pixel count would not fit an int.
    if (std::max(pointSize, 1.0) * devicePixelRatio > kMaxSymbolPixels)
        return {};
    QSvgRenderer renderer(hasSymbol(name) ? iconPath(name) : iconPath(QStringLiteral("pendant")));
    if (!renderer.isValid())
        return {};
    const QSizeF box = renderer.viewBoxF().size();
    const double longer = std::max(box.width(), box.height());
    if (longer <= 0)
        return {};
    // The view box keeps its proportions: 24 × 12 at 94 points gives 94 × 47 points, and at a
    // ratio of 2 an image of 188 × 94 pixels.
    const QSize points(std::max(1, static_cast<int>(std::ceil(box.width() / longer * pointSize))),
                       std::max(1, static_cast<int>(std::ceil(box.height() / longer * pointSize))));
    QImage image(points * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), image.size()));
        // SourceIn keeps the glyph's coverage and replaces its colour, so the colours inside the
        // SVG do not matter and a translucent tint thins the whole glyph.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage image(CharmCatalog& catalog, const CharmDefinition& charm, qint64 colorCycle)
{
    if (auto art = loadedImage(catalog, charm, colorCycle))
        return *art;
    QImage symbol;
    if (hasSymbol(charm.systemSymbol))
        symbol = symbolImage(charm.systemSymbol, 94, QColor(64, 60, 58));
    // Reached both when the charm names no known symbol and when rendering failed, which keeps the
    // result from being null.
    if (symbol.isNull()) {
        symbol = QImage(120, 120, QImage::Format_ARGB32_Premultiplied);
        symbol.fill(Qt::transparent);
    }
    symbol.setText(QStringLiteral("Description"), charm.name);
    return symbol;
}

QImage image(const CharmDefinition& charm, qint64 colorCycle)
{
    return image(CharmCatalog::shared(), charm, colorCycle);
}

std::optional<QImage> bead(CharmCatalog& catalog, const BeadCord& cord)
{
    const auto it = beads().constFind(cord.id);
    if (it != beads().constEnd())
        return *it;
    const auto url = catalog.beadURL(cord);
    if (!url)
        return std::nullopt;
    auto image = loadFile(*url);
    if (!image)
        return std::nullopt;
    beads().insert(cord.id, *image);
    return image;
}

std::optional<QImage> bead(const BeadCord& cord)
{
    return bead(CharmCatalog::shared(), cord);
}

const QIcon& statusImage(StatusTint tint, bool dimmed)
{
    // Rows are dark and light, columns normal and dimmed; alpha 102 of 255 is 0.4. The icons own
    // their engines and are built once, on the first call.
    static const QIcon icons[2][2] = {
        {QIcon(new StatusIconEngine(QColor(24, 24, 24))), QIcon(new StatusIconEngine(QColor(24, 24, 24, 102)))},
        {QIcon(new StatusIconEngine(QColor(245, 245, 245))), QIcon(new StatusIconEngine(QColor(245, 245, 245, 102)))},
    };
    return icons[tint == StatusTint::light ? 1 : 0][dimmed ? 1 : 0];
}

StatusTint statusTintFor(const QColor& trayBackground)
{
    return trayBackground.lightnessF() < 0.5 ? StatusTint::light : StatusTint::dark;
}

StatusTint statusTintFor(const std::optional<QColor>& trayIconColor, bool darkScheme)
{
    // The comparison runs opposite to the overload above because this colour belongs to the
    // glyphs, not to what lies behind them: a light icon colour asks for a light glyph.
    if (trayIconColor && trayIconColor->isValid())
        return trayIconColor->lightnessF() >= 0.5 ? StatusTint::light : StatusTint::dark;
    return darkScheme ? StatusTint::light : StatusTint::dark;
}

qsizetype cachedImageBytes()
{
    qsizetype bytes = 0;
    for (const QString& key : images().keys())
        bytes += images().object(key)->sizeInBytes();
    return bytes;
}

} // namespace velmora::CharmAssetProvider
