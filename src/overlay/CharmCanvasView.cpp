#include "overlay/CharmCanvasView.hpp"

#include "fx/AmbienceSink.hpp"
#include "fx/CharmEffects.hpp"
#include "overlay/CanvasEffectHosts.hpp"
#include "overlay/CanvasGeometry.hpp"
#include "overlay/CharmDepth.hpp"
#include "overlay/HexColor.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "overlay/SoftShadow.hpp"
#include "platform/AlphaRegion.hpp"
#include "services/BuiltInCord.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"

#include <QFont>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

namespace geo = CanvasGeometry;

namespace {

const QString clover = QStringLiteral("\U0001F340");

QColor rgba(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QPen cordPen(const QColor& color, double width, std::span<const double> dash = {})
{
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (dash.size() > 0) {
        pen.setDashPattern(geo::dashPattern(dash, width));
        pen.setDashOffset(0);
    }
    return pen;
}

double ratioOf(const QPainter& painter)
{
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return dpr > 0 && std::isfinite(dpr) ? dpr : 1.0;
}

// Draws an image that the painter maps one to one onto device pixels (its transform is a translation and the
// image's own pixel ratio) with the smooth hint off: Qt then rounds to whole pixels just the same, but blends on
// its direct path instead of handing the rows to its thread pool and waiting for them.
void drawUnscaled(QPainter& painter, QPointF at, const QImage& image)
{
    const QTransform t = painter.deviceTransform();
    const double dpr = image.devicePixelRatio();
    const bool oneToOne = t.type() <= QTransform::TxScale && t.m11() == dpr && t.m22() == dpr;
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    if (oneToOne && smooth)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(at, image);
    if (oneToOne && smooth)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Draws an image under any transform on this thread. Qt hands a blend of more than about a hundred spans to its
// thread pool and waits for it, which costs more than the blend: drawn without antialiasing (the images drawn
// this way end in transparent margins, so the quad's edge shows nothing) each device row is one span, and the
// image is drawn in bands of fewer rows than that, each clipped on the device's own grid.
void drawBanded(QPainter& painter, QPointF at, const QImage& image)
{
    const QTransform t = painter.deviceTransform();
    const double dpr = image.devicePixelRatio();
    if ((t.type() <= QTransform::TxScale && t.m11() == dpr && t.m22() == dpr)) {
        drawUnscaled(painter, at, image);
        return;
    }
    const QRectF onDevice = t.mapRect(QRectF(at, image.deviceIndependentSize()));
    if (!onDevice.isValid() || !std::isfinite(onDevice.width()) || !std::isfinite(onDevice.height()))
        return;
    constexpr int band = 48;
    const QTransform world = painter.transform();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.resetTransform();
    const bool invertible = painter.deviceTransform().isInvertible();
    const QTransform toLogical = painter.deviceTransform().inverted();
    const int y0 = int(std::floor(onDevice.top())), y1 = int(std::ceil(onDevice.bottom()));
    const QRectF clipBefore = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    for (int y = y0; invertible && y < y1; y += band) {
        painter.resetTransform();
        const QRectF rows = toLogical.mapRect(QRectF(onDevice.left() - 1, y, onDevice.width() + 2, band));
        painter.setClipRect(rows, clipBefore.isNull() ? Qt::ReplaceClip : Qt::IntersectClip);
        painter.setTransform(world);
        painter.drawImage(at, image);
        painter.restore();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    painter.restore();
}

// Runs `draw` once per band of `rows` device rows over `area` (device pixels), each run clipped to its band on
// the device's own grid: the same pixels as one run, without Qt handing a fill of that many rows to its thread
// pool and waiting for it.
template <typename Draw> void inBands(QPainter& painter, const QRectF& area, int rows, const Draw& draw)
{
    const QTransform device = painter.deviceTransform();
    if (!area.isValid() || !std::isfinite(area.width()) || !std::isfinite(area.height()) || area.height() > 1 << 16
        || !device.isInvertible() || area.height() <= rows) {
        draw();
        return;
    }
    const QTransform world = painter.transform();
    const QTransform onDevice = device.inverted() * world;
    const bool clipped = painter.hasClipping();
    const int x0 = int(std::floor(area.left())) - 1, x1 = int(std::ceil(area.right())) + 1;
    for (int y = int(std::floor(area.top())); y < area.bottom(); y += rows) {
        painter.save();
        painter.setTransform(onDevice);
        painter.setClipRect(QRect(x0, y, x1 - x0, rows), clipped ? Qt::IntersectClip : Qt::ReplaceClip);
        painter.setTransform(world);
        draw();
        painter.restore();
    }
}

// Draws one copy of a layer under the painter's squash. A copy squashed under a device pixel wide (the charm
// edge-on) makes the raster engine read outside the image, worst when mirrored: such a copy is drawn one
// pixel wide and unmirrored, centred where it falls, which at that width is the same column of colour.
void drawLayerCopy(QPainter& painter, QPointF at, const QImage& image)
{
    const QTransform t = painter.transform();
    const QSizeF size = image.deviceIndependentSize();
    const double width = std::abs(painter.deviceTransform().m11()) * size.width();
    if (t.type() > QTransform::TxScale) {
        painter.drawImage(at, image);
        return;
    }
    if (!std::isfinite(width) || size.isEmpty() || !std::isfinite(t.m22()) || t.m22() == 0)
        return;
    if (width >= 1) {
        painter.drawImage(at, image);
        return;
    }
    const QPointF centre = t.map(at + QPointF(size.width() / 2, size.height() / 2));
    const double thin = width > 0 ? std::abs(t.m11()) / width : 1 / (ratioOf(painter) * size.width());
    painter.setTransform(QTransform(thin, 0, 0, t.m22(), centre.x(), centre.y()));
    painter.drawImage(QPointF(-size.width() / 2, -size.height() / 2), image);
    painter.setTransform(t);
}

// One stroke of the cord: its pen, and how far its copy of the path is shifted (a shadow's offset), in points.
struct CordStroke {
    QPen pen;
    QPointF shift;
};

// Adds `pen` over a soft shadow of its stroke, the shadow offset on screen by `offset`. The shadow is two wider
// strokes of the offset path at low alpha, fainter for a thin cord, which stands for a blur of `blur` points (a
// Gaussian of blur / 2) within a few levels: no image and no blur per frame.
void addWithShadow(std::vector<CordStroke>& strokes, const QPen& pen, const QColor& shadowColor, double blur,
                   QPointF offset)
{
    const double width = pen.widthF();
    if (shadowColor.alpha() > 0 && width > 0 && blur > 0) {
        const double spread = 1.25 * blur; // the outer stroke's extra width
        const double alpha = shadowColor.alphaF();
        const struct {
            double extra, share;
        } layers[] = {{spread, 0.5 * width / (width + spread)}, {0, 0.7 * width / (width + blur / 2)}};
        for (const auto& layer : layers) {
            QColor c = shadowColor;
            c.setAlphaF(float(alpha * layer.share));
            QPen shadowPen = pen;
            shadowPen.setColor(c);
            shadowPen.setWidthF(width + layer.extra);
            strokes.push_back({shadowPen, offset});
        }
    }
    strokes.push_back({pen, QPointF()});
}

// A pen's stroke outline on the device's grid, in closed pieces whose edges know their device rows.
struct Outline {
    struct Edge {
        QPointF p[4];
        bool curve;
        double top, bottom;
    };
    struct Piece {
        QPointF start;
        std::vector<Edge> edges;
        double top, bottom;
    };
    std::vector<Piece> pieces;

    explicit Outline(const QPainterPath& outline)
    {
        QPointF at;
        for (int i = 0; i < outline.elementCount(); ++i) {
            const QPainterPath::Element e = outline.elementAt(i);
            if (e.isMoveTo() || pieces.empty()) {
                pieces.push_back({e, {}, e.y, e.y});
                at = e;
                if (e.isMoveTo())
                    continue;
            }
            Edge edge{};
            edge.p[0] = at;
            if (e.isCurveTo() && i + 2 < outline.elementCount()) {
                edge.p[1] = e;
                edge.p[2] = outline.elementAt(i + 1);
                edge.p[3] = outline.elementAt(i + 2);
                edge.curve = true;
                i += 2;
            } else {
                edge.p[1] = e;
                edge.curve = false;
            }
            edge.top = edge.bottom = at.y();
            for (int k = 1; k < (edge.curve ? 4 : 2); ++k) {
                edge.top = std::min(edge.top, edge.p[k].y());
                edge.bottom = std::max(edge.bottom, edge.p[k].y());
            }
            at = edge.p[edge.curve ? 3 : 1];
            Piece& piece = pieces.back();
            piece.top = std::min(piece.top, edge.top);
            piece.bottom = std::max(piece.bottom, edge.bottom);
            piece.edges.push_back(edge);
        }
    }

    // The outline as it meets rows [y0, y1): the same edges within them. A run of edges wholly above (or below)
    // them is replaced by a path from its start straight to that side's boundary row, along it, and back to
    // its end: the two together enclose nothing within the rows, so no winding number there changes.
    QPainterPath within(double y0, double y1) const
    {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        auto sideOf = [&](const Edge& e) { return e.bottom < y0 ? -1 : e.top > y1 ? 1 : 0; };
        auto boundary = [&](int side) { return side < 0 ? y0 : y1; };
        for (const Piece& piece : pieces) {
            if (piece.bottom < y0 || piece.top > y1 || piece.edges.empty())
                continue;
            const Edge& last = piece.edges.back();
            const bool closed = last.p[last.curve ? 3 : 1] == piece.start;
            QPointF at = piece.start;
            int run = 0;
            const int first = sideOf(piece.edges.front());
            if (closed && first != 0) {
                path.moveTo(at.x(), boundary(first));
                run = first;
            } else {
                path.moveTo(at);
            }
            for (const Edge& e : piece.edges) {
                const int side = sideOf(e);
                const QPointF end = e.p[e.curve ? 3 : 1];
                if (side != 0 && side == run) {
                    at = end;
                    continue;
                }
                if (run != 0) {
                    path.lineTo(at.x(), boundary(run));
                    path.lineTo(at);
                    run = 0;
                }
                if (side != 0) {
                    path.lineTo(at.x(), boundary(side));
                    run = side;
                } else if (e.curve) {
                    path.cubicTo(e.p[1], e.p[2], e.p[3]);
                } else {
                    path.lineTo(e.p[1]);
                }
                at = end;
            }
            if (run != 0) {
                path.lineTo(at.x(), boundary(run));
                if (!closed)
                    path.lineTo(at);
            }
        }
        return path;
    }
};

// Strokes the cord in bands of device rows, every stroke of a band before the next band, which puts the same
// pixels down as stroking each path whole. Qt hands a fill of more than about a hundred spans to its thread pool
// and waits for it, which costs more than the fill: a band of a thin cord stays under that. Each pen's outline
// is made once, as Qt makes it, and a band fills the part of it that reaches the band; a pen of at most a
// device pixel (Qt's own thin-line path) draws the whole path clipped to the band.
void strokeCord(QPainter& painter, const QPainterPath& path, const std::vector<CordStroke>& strokes)
{
    const QTransform device = painter.deviceTransform();
    const double scale = device.m22();
    bool banded = device.type() <= QTransform::TxScale && scale > 0 && device.m11() == scale && !path.isEmpty();
    for (const CordStroke& s : strokes)
        banded = banded && std::isfinite(s.pen.widthF()) && s.pen.widthF() >= 0 && !s.pen.isCosmetic();
    if (!banded) {
        for (const CordStroke& s : strokes)
            painter.strokePath(s.shift.isNull() ? path : path.translated(s.shift), s.pen);
        return;
    }
    std::vector<std::optional<Outline>> outlines;
    QRectF extent;
    for (const CordStroke& s : strokes) {
        const QPen& pen = s.pen;
        const QRectF box = device.mapRect(path.controlPointRect().translated(s.shift));
        const double reach = pen.widthF() * scale / 2 + 2;
        extent |= box.adjusted(-reach, -reach, reach, reach);
        if (pen.widthF() * scale <= 1) {
            outlines.emplace_back();
            continue;
        }
        QPainterPathStroker stroker;
        stroker.setWidth(pen.widthF() * scale);
        stroker.setCapStyle(pen.capStyle());
        stroker.setJoinStyle(pen.joinStyle());
        stroker.setMiterLimit(pen.miterLimit());
        if (pen.style() != Qt::SolidLine) {
            stroker.setDashPattern(pen.dashPattern());
            stroker.setDashOffset(pen.dashOffset());
        }
        const QPainterPath shifted = s.shift.isNull() ? path : path.translated(s.shift);
        outlines.emplace_back(Outline(stroker.createStroke(device.map(shifted))));
    }
    if (!extent.isValid() || !std::isfinite(extent.width()) || !std::isfinite(extent.height())
        || extent.height() > 1 << 16) {
        for (const CordStroke& s : strokes)
            painter.strokePath(s.shift.isNull() ? path : path.translated(s.shift), s.pen);
        return;
    }

    constexpr int band = 16;
    const QTransform world = painter.transform();
    const QTransform onDevice = device.inverted() * world;
    const bool clipped = painter.hasClipping();
    const int x0 = int(std::floor(extent.left())), x1 = int(std::ceil(extent.right()));
    const int y0 = int(std::floor(extent.top())), y1 = int(std::ceil(extent.bottom()));
    // Each band is drawn on a transparent strip of its own, the size of the band: Qt then rasterises no row
    // outside it. The cord is the first thing a frame draws: on a clear canvas the strip puts down the same pixels
    // (over a background drawn first, the same within the rounding of one blend a stroke). Thin pens (the last of
    // every style) are drawn whole, clipped to the band, after the strip.
    QImage strip(x1 - x0, band, QImage::Format_ARGB32_Premultiplied);
    painter.save();
    painter.setTransform(onDevice);
    for (int y = y0; y < y1; y += band) {
        size_t k = 0;
        while (k < strokes.size()) {
            bool drawn = false;
            strip.fill(Qt::transparent);
            {
                QPainter sp(&strip);
                sp.setRenderHints(painter.renderHints());
                sp.setTransform(QTransform::fromTranslate(-x0, -y));
                for (; k < strokes.size() && outlines[k]; ++k) {
                    const QPainterPath part = outlines[k]->within(y - 1, y + band + 1);
                    if (part.isEmpty())
                        continue;
                    sp.fillPath(part, strokes[k].pen.brush());
                    drawn = true;
                }
            }
            if (drawn)
                painter.drawImage(QPointF(x0, y), strip);
            if (k < strokes.size()) {
                painter.save();
                painter.setClipRect(QRectF(extent.left(), y, extent.width(), band),
                                    clipped ? Qt::IntersectClip : Qt::ReplaceClip);
                painter.setTransform(world);
                for (; k < strokes.size() && !outlines[k]; ++k) {
                    const CordStroke& s = strokes[k];
                    painter.strokePath(s.shift.isNull() ? path : path.translated(s.shift), s.pen);
                }
                painter.restore();
            }
        }
    }
    painter.restore();
}

// Black of the colour's alpha drawn source-atop over the whole image: colours scaled by 1 - alpha, coverage kept,
// rounded as Qt's own source-atop fill rounds. Done here because Qt hands a fill of this many rows to its thread
// pool and waits. The composite keeps a transparent margin, so its partly covered last row and column (which the
// painter's fill would blend by coverage) hold nothing to darken.
void darkenAtop(QImage& image, const QColor& black)
{
    const std::uint32_t keep = 255 - qAlpha(black.rgba64().premultiplied().toArgb32());
    auto scaled = [keep](std::uint32_t channel) {
        const std::uint32_t t = channel * keep;
        return (t + (t >> 8) + 0x80) >> 8;
    };
    const int imageW = image.width(), imageH = image.height(); // read once, not per pixel
    for (int y = 0; y < imageH; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < imageW; ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) == 0)
                continue; // premultiplied: nothing there
            line[x] = qRgba(int(scaled(qRed(p))), int(scaled(qGreen(p))), int(scaled(qBlue(p))), qAlpha(p));
        }
    }
}

// Where the pixels of an image are not transparent, in pixels; empty when none are.
QRect visibleBounds(const QImage& image)
{
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    const int imageW = image.width(), imageH = image.height(); // read once, not per pixel
    for (int y = 0; y < imageH; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < imageW; ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

} // namespace

CharmCanvasView::Sources CharmCanvasView::Sources::from(CharmCatalog& catalog)
{
    CharmCatalog* c = &catalog;
    Sources s;
    s.definition = [c](const CharmID& id) { return c->definition(id); };
    s.loadedArt = [c](const CharmDefinition& charm, qint64 cycle) {
        return CharmAssetProvider::loadedImage(*c, charm, cycle);
    };
    s.art = [c](const CharmDefinition& charm, qint64 cycle) { return CharmAssetProvider::image(*c, charm, cycle); };
    s.cords = [c] { return c->cords(); };
    s.bead = [c](const BeadCord& cord) { return CharmAssetProvider::bead(*c, cord); };
    s.effects = [c](const CharmID& id) -> std::optional<QJsonObject> {
        const auto& all = c->effects();
        const auto it = all.constFind(id);
        if (it == all.constEnd())
            return std::nullopt;
        return *it;
    };
    s.soundURL = [c](const QString& name) { return c->soundURL(name); };
    return s;
}

CharmCanvasView::CharmCanvasView(QWidget* parent, Sources sources) : QWidget(parent), sources_(std::move(sources))
{
    if (sources_.definition)
        charm_ = sources_.definition(CharmID(QStringLiteral("nazar")));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

CharmCanvasView::~CharmCanvasView() = default;

void CharmCanvasView::setCharm(CharmDefinition charm)
{
    const bool changed = charm.id.rawValue != charm_.id.rawValue;
    charm_ = std::move(charm);
    if (changed)
        effects().setCharm(charm_.id);
}

CharmEffects& CharmCanvasView::effects()
{
    if (!effects_) {
        effects_ = std::make_unique<CharmEffects>(effectsHosts(), effectsSounds());
        effects_->setCharm(charm_.id);
    }
    return *effects_;
}

CharmEffects::Hosts CharmCanvasView::effectsHosts()
{
    return canvasEffectHosts(*this);
}

FxSounds::Services CharmCanvasView::effectsSounds() const
{
    return canvasEffectSounds(sources_);
}

std::optional<QImage> CharmCanvasView::currentImage()
{
    const QString& id = charm_.id.rawValue;
    if (id == emojiCharmID.rawValue)
        return emojiImage();
    if (id == photoCharmID.rawValue) {
        if (photoImage && !photoImage->isNull())
            return photoImage;
        return sources_.art ? sources_.art(charm_, 0) : QImage();
    }
    if (!sources_.loadedArt)
        return std::nullopt;
    return sources_.loadedArt(charm_, colorCycle);
}

QImage CharmCanvasView::emojiImage()
{
    const QString text = customEmoji.isEmpty() ? clover : customEmoji;
    if (emojiCache_ && emojiCache_->first == text)
        return emojiCache_->second;
    // Drawn at twice its size in points so that it stays sharp on HiDPI screens.
    constexpr double ratio = 2;
    QImage image(int(256 * ratio), int(256 * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        QFont font;
        font.setFamilies({QStringLiteral("Noto Color Emoji"), font.defaultFamily()});
        font.setPixelSize(geo::fontPixelSize(150));
        // Several emoji side by side are drawn smaller rather than cut at the picture's sides.
        const int wide = QFontMetrics(font).horizontalAdvance(text);
        if (wide > 256)
            font.setPixelSize(std::max(1, font.pixelSize() * 256 / wide));
        p.setFont(font);
        p.drawText(QRectF(0, 30, 256, 196), Qt::AlignHCenter | Qt::AlignTop, text);
    }
    emojiCache_ = std::pair(text, image);
    return image;
}

std::optional<QRectF> CharmCanvasView::artRect(const QImage& image)
{
    std::optional<double> hook;
    const QString& id = charm_.id.rawValue;
    if (id != emojiCharmID.rawValue && id != photoCharmID.rawValue) {
        const double h = CharmDepth::hookPosition(image);
        hook = std::isfinite(h) ? h : 0.5;
    }
    return geo::artRect(image.deviceIndependentSize(), physics.size, physics.shape.massY, hook);
}

QPointF CharmCanvasView::artPoint(double fx, double fy)
{
    const QPointF c(physics.c.x, physics.c.y);
    const auto image = currentImage();
    if (!image)
        return c;
    const auto r = artRect(*image);
    if (!r)
        return c;
    const double lx = (r->left() + r->width() * fx) * std::cos(physics.yaw);
    const double ly = r->top() + r->height() * fy;
    const double a = physics.angle;
    return {c.x() + lx * std::cos(a) - ly * std::sin(a), c.y() + lx * std::sin(a) + ly * std::cos(a)};
}

bool CharmCanvasView::touches(QPointF point, double margin)
{
    if (!std::isfinite(physics.yaw) || !std::isfinite(physics.angle))
        return false;
    const auto image = currentImage();
    if (!image)
        return false;
    const auto mask = CharmDepth::mask(*image);
    if (!mask)
        return false;
    const auto r = artRect(*image);
    if (!r)
        return false;
    const QPointF local = geo::toBodyFrame(point, physics.c, physics.angle, physics.yaw);
    return geo::maskTouches(mask->alpha.data(), mask->width, mask->height, *r, local, margin);
}

void CharmCanvasView::paintEvent(QPaintEvent* event)
{
    // The ambience is drawn at the moment its damage was measured for, so it lands inside that damage.
    CharmAmbience* ambience = effects_ && effects_->ambience().spec() ? &effects_->ambience() : nullptr;
    if (ambience && frameClock_)
        ambience->holdClock(frameClock_);
    frameClock_.reset();
    struct Release {
        CharmAmbience* ambience;
        ~Release()
        {
            if (ambience)
                ambience->holdClock(std::nullopt);
        }
    } release{ambience};
    if (!solid) {
        const std::optional<StillKey> key = ambience ? stillKey() : std::nullopt;
        {
            QPainter painter(this);
            if (!paintStill(painter, event->region(), key))
                drawFrame(painter, event->rect());
        }
        notePainted(event->region(), key);
        return;
    }
    paintedKey_.reset();
    // Drawn apart, then every pixel made opaque in its own colour or clear: without compositing a
    // half-covered pixel would show its premultiplied colour, a dark fringe.
    const QRect area = event->rect();
    const double dpr = devicePixelRatioF();
    QImage layer((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.translate(-area.topLeft());
        drawFrame(lp, area);
    }
    const int layerW = layer.width(), layerH = layer.height(); // read once, not per pixel
    for (int y = 0; y < layerH; ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layerW; ++x) {
            const QRgb px = line[x];
            line[x] = qAlpha(px) >= solidThreshold ? (qUnpremultiply(px) | 0xff000000u) : 0u;
        }
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), layer);
    painter.end();
    if (solidPainted) {
        QRegion drawn = regionFromAlpha(layer, QRect(), solidThreshold);
        if (dpr != 1.0)
            drawn = QTransform::fromScale(1 / dpr, 1 / dpr).map(drawn);
        solidPainted(area, drawn.translated(area.topLeft()));
    }
}

void CharmCanvasView::releasePictures()
{
    scaled_ = {};
    scaledKey_ = 0;
    scaledSize_ = {};
    scaledRatio_ = 0;
    compositeKey_.reset();
    composite_ = QImage();
    lit_ = QImage();
    shadowed_ = QImage();
    compositeSplit_ = false;
    stillLayer_ = QImage();
    stillLayerKey_.reset();
    paintedKey_.reset();
    emojiCache_.reset();
}

qsizetype CharmCanvasView::picturesBytes() const
{
    qsizetype bytes = composite_.sizeInBytes() + lit_.sizeInBytes() + shadowed_.sizeInBytes()
                      + stillLayer_.sizeInBytes() + (emojiCache_ ? emojiCache_->second.sizeInBytes() : 0);
    for (const ScaledLayer& layer : scaled_)
        bytes += layer.image.sizeInBytes();
    return bytes;
}

void CharmCanvasView::drawFrame(QPainter& painter, const QRectF& dirty)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    drawRope(painter);
    drawCharm(painter, dirty);
    effects().show().draw(painter);
}

// MARK: the resting charm

std::optional<CharmCanvasView::StillKey> CharmCanvasView::stillKey()
{
    const auto image = currentImage();
    if (!image)
        return std::nullopt;
    StillKey key;
    key.image = image->cacheKey();
    key.eyes = darumaEyes;
    key.cycle = colorCycle;
    key.ratio = devicePixelRatioF();
    key.x = physics.c.x;
    key.y = physics.c.y;
    key.angle = physics.angle;
    key.yaw = physics.yaw;
    key.size = physics.size;
    key.massY = physics.shape.massY;
    key.ritual = std::min(physics.ritualElapsed, 1.8); // nothing is drawn from it later than that
    const auto points = physics.ropePoints();
    key.rope.reserve(points.size() * 2);
    for (const Vec2& p : points) {
        key.rope.push_back(p.x);
        key.rope.push_back(p.y);
    }
    key.canvas = size();
    key.charm = charm_.id.rawValue;
    key.studio = studio;
    if (sources_.cords)
        key.cords = sources_.cords();
    const QString style = studio.cordStyle.value_or(QString(BuiltInCord::defaultId()));
    for (const BeadCord& cord : key.cords) {
        if (cord.id != style)
            continue;
        const std::optional<QImage> bead = sources_.bead ? sources_.bead(cord) : std::nullopt;
        key.bead = bead ? bead->cacheKey() : 0;
        break;
    }
    key.solid = solid;
    return key;
}

std::optional<CharmCanvasView::AmbienceFrame> CharmCanvasView::ambienceFrame()
{
    const auto image = currentImage();
    if (!image)
        return std::nullopt;
    const auto art = artRect(*image);
    if (!art || !physics.c.isFinite() || !std::isfinite(physics.yaw) || !std::isfinite(physics.angle))
        return std::nullopt;
    AmbienceFrame frame;
    frame.body.translate(physics.c.x, physics.c.y);
    frame.body.rotate(geo::degrees(physics.angle));
    frame.art = *art;
    frame.cosYaw = std::cos(physics.yaw);
    return frame;
}

QRectF CharmCanvasView::ambienceBounds(const AmbienceFrame& frame)
{
    // Both passes draw in the body frame: the one on the art reaches the canvas through the composite, which
    // undoes its squash as it is drawn.
    const CharmAmbience& ambience = effects().ambience();
    BoundsSink sink(frame.body);
    ambience.draw(sink, frame.art, frame.cosYaw);
    if (ambience.drawsOnArt())
        ambience.drawOnArt(sink, frame.art, frame.cosYaw);
    return sink.bounds();
}

QRect CharmCanvasView::stillArea() const
{
    QList<QPointF> rope;
    for (const Vec2& p : physics.ropePoints())
        rope.append(QPointF(p.x, p.y));
    return placement::redrawBox(QPointF(physics.c.x, physics.c.y), rope, physics.size, 0.6, 0)
        .toAlignedRect()
        .intersected(rect());
}

namespace {

// A little beyond the shapes' bounds: resampled sprites and the composite reach a pixel further.
QRect damageOf(const QRectF& bounds)
{
    return bounds.isNull() ? QRect() : bounds.adjusted(-2, -2, 2, 2).toAlignedRect();
}

bool covers(const QRegion& region, const QRect& area)
{
    return QRegion(area).subtracted(region).isEmpty();
}

} // namespace

std::optional<QRect> CharmCanvasView::ambienceDamage()
{
    frameClock_.reset();
    if (solid)
        return std::nullopt;
    CharmAmbience& ambience = effects().ambience();
    if (!ambience.spec() || effects().show().active() || !paintedKey_)
        return std::nullopt;
    // Everything below reads the ambience at one moment, the one the next paint draws it at.
    const double now = ambience.clock();
    ambience.holdClock(now);
    std::optional<QRect> damage;
    if (!ambience.drawsOnArt() || ambience.onArtKeepsCoverage()) {
        const std::optional<StillKey> key = stillKey();
        const std::optional<AmbienceFrame> frame = key && *key == *paintedKey_ ? ambienceFrame() : std::nullopt;
        if (frame) {
            const QRectF drawn = ambienceBounds(*frame);
            damage = damageOf(drawn.isNull() ? paintedAmbience_ : drawn.united(paintedAmbience_)) & rect();
            frameClock_ = now;
        }
    }
    ambience.holdClock(std::nullopt);
    return damage;
}

bool CharmCanvasView::paintStill(QPainter& painter, const QRegion& region, const std::optional<StillKey>& key)
{
    const CharmAmbience& ambience = effects().ambience();
    const double dpr = ratioOf(painter);
    // An ambience that recolours the art redraws the body each frame: the layer then holds the cord alone.
    const bool onArt = ambience.drawsOnArt();
    const bool usable = key && physics.isStill() && ambience.spec() && (!onArt || ambience.onArtKeepsCoverage())
                        && !effects().show().active() && dpr == devicePixelRatioF() && dpr == std::round(dpr);
    if (!usable) {
        stillLayer_ = QImage();
        stillLayerKey_.reset();
        return false;
    }
    const QRect area = stillArea();
    if (area.isEmpty() || !area.contains(region.boundingRect()))
        return false;
    if (!stillLayerKey_ || !(*stillLayerKey_ == *key) || stillLayerArea_ != area || stillLayerHoldsBody_ == onArt) {
        // The cord and body as the frame draws them, once, on whole device pixels of the canvas (the ratio is
        // whole), so laying the layer down copies them unchanged.
        QImage full((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        if (full.isNull())
            return false;
        full.setDevicePixelRatio(dpr);
        full.fill(Qt::transparent);
        {
            QPainter lp(&full);
            lp.translate(-area.topLeft());
            lp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            stillPass_ = true;
            drawRope(lp);
            if (!onArt)
                drawCharm(lp, area);
            stillPass_ = false;
        }
        const QRect visible = visibleBounds(full);
        stillLayer_ = visible.isEmpty() ? QImage() : full.copy(visible);
        stillLayer_.setDevicePixelRatio(dpr);
        stillLayerOffset_ = visible.topLeft();
        stillLayerArea_ = area;
        stillLayerKey_ = key;
        stillLayerHoldsBody_ = !onArt;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (!stillLayer_.isNull())
        drawUnscaled(painter, QPointF(area.topLeft()) + QPointF(stillLayerOffset_) / dpr, stillLayer_);
    if (onArt) {
        drawCharm(painter, region.boundingRect());
    } else if (const std::optional<AmbienceFrame> frame = ambienceFrame()) {
        painter.save();
        painter.setTransform(frame->body, true);
        ambience.draw(painter, frame->art, frame->cosYaw);
        painter.restore();
    }
    effects().show().draw(painter);
    return true;
}

void CharmCanvasView::notePainted(const QRegion& region, const std::optional<StillKey>& key)
{
    if (!key) {
        paintedKey_.reset();
        paintedAmbience_ = QRectF();
        return;
    }
    // The cord and body on screen are the key's once a paint has covered all of them.
    if (!(paintedKey_ && *paintedKey_ == *key))
        paintedKey_ = covers(region, stillArea()) ? key : std::nullopt;
    const std::optional<AmbienceFrame> frame = ambienceFrame();
    const QRectF drawn = frame ? ambienceBounds(*frame) : QRectF();
    // Where an earlier ambience was not painted over, it still shows.
    const bool replaced = covers(region, damageOf(drawn)) && covers(region, damageOf(paintedAmbience_));
    paintedAmbience_ = replaced ? drawn : drawn.united(paintedAmbience_);
}

// MARK: the cord

void CharmCanvasView::drawRope(QPainter& painter)
{
    const auto points = physics.ropePoints();
    for (const Vec2& p : points)
        if (!p.isFinite())
            return;
    const QPainterPath path = geo::ropePath(points);
    const QColor shadow = solid ? QColor(Qt::transparent) : rgba(0, 0, 0, 0.28);
    constexpr double blur = 2;
    const QPointF offset(0.8, 1.5);

    const QString style = studio.cordStyle.value_or(QString(BuiltInCord::defaultId()));
    const QList<BeadCord> cords = sources_.cords ? sources_.cords() : QList<BeadCord>{};
    std::vector<CordStroke> strokes;
    for (const BeadCord& cord : cords) {
        if (cord.id != style)
            continue;
        addWithShadow(strokes, cordPen(colorFromHex(cord.thread), 1.1), shadow, blur, offset);
        strokeCord(painter, path, strokes);
        drawBeads(painter, path, cord);
        return;
    }

    // A style that is neither a bead cord nor one of ours is drawn as the default.
    const BuiltInCord* builtIn = BuiltInCord::find(style);
    const BuiltInCord& look = builtIn ? *builtIn : BuiltInCord::all().front();
    const QColor studioColour = studio.color();
    for (const BuiltInCord::Pen& p : look.pens) {
        const QColor color = p.studioColour
                                 ? (*p.studioColour > 0 ? highlighted(studioColour, *p.studioColour) : studioColour)
                                 : rgba(p.rgba[0], p.rgba[1], p.rgba[2], p.rgba[3]);
        const QPen pen = cordPen(color, p.width, p.dash);
        if (p.shadowed)
            addWithShadow(strokes, pen, shadow, blur, offset);
        else
            strokes.push_back({pen, {}});
    }
    strokeCord(painter, path, strokes);
}

void CharmCanvasView::drawBeads(QPainter& painter, const QPainterPath& path, const BeadCord& cord)
{
    // A diameter beyond any sensible bead is drawn at this size rather than filling the screen.
    constexpr double largestBead = 512;
    const double diameter = std::min(cord.bead, largestBead);
    const std::optional<QImage> image = sources_.bead ? sources_.bead(cord) : std::nullopt;
    const QColor fallback = colorFromHex(cord.fallback);
    const std::optional<QColor> spacer = cord.spacer ? std::optional<QColor>(colorFromHex(*cord.spacer)) : std::nullopt;
    const auto items = geo::beadWalk(path, cord.bead, cord.gap, spacer.has_value());

    painter.save();
    painter.setPen(Qt::NoPen);
    for (const auto& item : items) {
        if (item.spacer) {
            painter.setBrush(*spacer);
            painter.drawEllipse(item.center, 1.5, 1.5);
            continue;
        }
        if (!(diameter > 0))
            continue;
        if (image && !image->isNull()) {
            const QSizeF size = image->deviceIndependentSize();
            const double k = diameter / std::max(size.width(), size.height());
            QRectF target(0, 0, size.width() * k, size.height() * k);
            target.moveCenter(item.center);
            painter.drawImage(target, *image);
        } else {
            painter.setBrush(darkened(fallback, 0.2));
            painter.drawEllipse(item.center, diameter / 2, diameter / 2);
            painter.setBrush(fallback);
            const double inner = std::max(0.0, diameter - 1.2) / 2;
            painter.drawEllipse(item.center, inner, inner);
        }
    }
    painter.restore();
}

// MARK: the charm

const std::vector<CharmCanvasView::ScaledLayer>& CharmCanvasView::scaledLayers(const QImage& image, const QRectF& art,
                                                                               double dpr)
{
    const QSize size(std::max(1, int(std::lround(art.width() * dpr))),
                     std::max(1, int(std::lround(art.height() * dpr))));
    if (image.cacheKey() == scaledKey_ && size == scaledSize_ && dpr == scaledRatio_)
        return scaled_;
    scaled_.clear();
    scaledKey_ = image.cacheKey();
    scaledSize_ = size;
    scaledRatio_ = dpr;
    if (size.width() > 8192 || size.height() > 8192)
        return scaled_;
    for (const QImage& layer : CharmDepth::layers(image, dpr)) {
        // Resampled once to the size it is shown at, so every copy of a frame is a plain blit.
        QImage scaled = layer.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRect visible = visibleBounds(scaled);
        ScaledLayer entry;
        if (!visible.isEmpty()) {
            entry.image = scaled.copy(visible);
            entry.offset = QPointF(visible.x() / dpr, visible.y() / dpr);
        }
        entry.image.setDevicePixelRatio(dpr);
        scaled_.push_back(std::move(entry));
    }
    return scaled_;
}

void CharmCanvasView::drawCharm(QPainter& painter, const QRectF& dirty)
{
    const auto image = currentImage();
    if (!image) {
        waitingForArt = true;
        return;
    }
    waitingForArt = false;

    const double s = physics.size;
    const double massY = physics.shape.massY;
    const double yaw = physics.yaw;
    const double angle = physics.angle;
    const auto art = artRect(*image);
    if (!art || !physics.c.isFinite() || !std::isfinite(yaw) || !std::isfinite(angle) || !std::isfinite(massY))
        return;
    const QRectF r = *art;
    const double w = r.width();
    const double sy = std::sin(yaw);
    const double cy = std::cos(yaw);
    const double dpr = ratioOf(painter);
    const QString& id = charm_.id.rawValue;
    CharmAmbience& ambience = effects().ambience();

    const auto& layers = scaledLayers(*image, r, dpr);
    const auto entries = geo::depthEntries(int(layers.size()), s, yaw);
    const bool wings = id == QLatin1String("scarab") && physics.ritualElapsed < 1.3;
    const double spread = wings ? geo::wingSpread(physics.ritualElapsed) : 0;
    const bool tag = !studio.tag.isEmpty() && cy > 0 && !entries.empty();

    // What the body frame holds before the squash: the box, the art, the wings and the tag.
    double x0 = std::min(r.left(), -s / 2), x1 = std::max(r.right(), s / 2);
    double y0 = std::min(r.top(), -massY * s), y1 = std::max(r.bottom(), (1 - massY) * s);
    if (wings) {
        x0 = std::min(x0, r.left() - 0.3 * w * spread);
        x1 = std::max(x1, r.right() - 0.05 * w + 0.36 * w * spread);
    }
    if (tag) {
        x1 = std::max(x1, 0.12 * s + 42);
        y0 = std::min(y0, (1 - massY) * s - 30);
    }
    // Unless the charm is nearly edge-on, the body is built unsquashed and squashed once as it is drawn: every
    // copy is then a plain blit, and only the finished composite is resampled. Near edge-on the squash is
    // applied to each copy inside the composite.
    const bool squashLate = std::abs(cy) >= 0.25;
    const double inner = squashLate ? 1 : cy;
    const double outer = squashLate ? cy : 1;
    const double reach = 0.06 * s * std::abs(sy / outer) + 1;
    double left = std::min(x0 * inner, x1 * inner) - reach;
    const double right = std::max(x0 * inner, x1 * inner) + reach;
    double top = y0 - 1;
    const double bottom = y1 + 1;
    // Keep the layers on whole pixels of the composite, so an unturned charm is copied without resampling.
    left = r.left() * inner - std::ceil((r.left() * inner - left) * dpr) / dpr;
    top = r.top() - std::ceil((r.top() - top) * dpr) / dpr;
    const int pw = int(std::ceil((right - left) * dpr));
    const int ph = int(std::ceil((bottom - top) * dpr));
    if (pw <= 0 || ph <= 0 || pw > 8192 || ph > 8192)
        return;

    // The composite and its shadow on the canvas; nothing to paint when it misses the dirty area.
    QTransform body;
    body.translate(physics.c.x, physics.c.y);
    body.rotate(geo::degrees(angle));
    QTransform placed = body;
    placed.scale(outer, 1);
    const double shadowReach = 15 + 10;
    const QRectF onCanvas = placed.mapRect(QRectF(left, top, right - left, bottom - top))
                                .adjusted(-shadowReach, -shadowReach, shadowReach, shadowReach);

    if (onCanvas.intersects(dirty)) {
        // The composite and its shadow lie in the body frame, so a frame that only moves the charm (same art,
        // size, angle, yaw and extras) draws the same pair again. An ambience that draws on the art animates:
        // when it only recolours the art (glows, lights) the art's coverage and so its shadow stay, and only
        // the composite's last steps are done again on a copy of the darkened body; otherwise nothing is kept.
        CompositeKey key{
            image->cacheKey(), dpr,        s,    massY, yaw, angle, wings ? physics.ritualElapsed : 0.0, id,
            studio.tag,        darumaEyes, solid};
        const bool onArt = ambience.drawsOnArt();
        const bool recolour = onArt && ambience.onArtKeepsCoverage();
        const bool kept = compositeKey_ && *compositeKey_ == key && compositeSplit_ == recolour;
        const bool reuse = !onArt && kept;
        const bool reuseBody = recolour && kept;
        if (!reuse) {
            if (!reuseBody)
                compositeKey_.reset();
            const QTransform base = QTransform::fromTranslate(-left, -top);
            auto at = [&](double depth) { return QTransform(base).translate(depth * sy / outer, 0).scale(inner, 1); };
            if (!reuseBody) {
                // The composite's buffer is kept between frames: most frames have the size of the one before.
                if (composite_.size() != QSize(pw, ph))
                    composite_ = QImage(pw, ph, QImage::Format_ARGB32_Premultiplied);
                composite_.setDevicePixelRatio(dpr);
                composite_.fill(Qt::transparent);
                QPainter cp(&composite_);
                cp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                if (wings) {
                    cp.setTransform(at(0));
                    drawScarabWings(cp, r);
                }
                for (const auto& entry : entries) {
                    const ScaledLayer& layer = layers[size_t(entry.layer)];
                    if (layer.image.isNull())
                        continue;
                    cp.setTransform(at(entry.depth));
                    drawLayerCopy(cp, r.topLeft() + layer.offset, layer.image);
                }
                cp.end();
                const double darkness = (1 - std::abs(cy)) * 0.55;
                if (darkness > 0)
                    darkenAtop(composite_, rgba(0, 0, 0, darkness));
            }
            // The darkened body is kept as it is when only recoloured: the rest is drawn on a copy of it.
            if (recolour)
                lit_ = composite_.copy();
            QImage& composite = recolour ? lit_ : composite_;
            {
                QPainter cp(&composite);
                cp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                                  | QPainter::SmoothPixmapTransform);
                if (onArt) {
                    // The ambience draws in the true body frame: undo the squash that the composite gets later.
                    cp.setTransform(QTransform(base).scale(1 / outer, 1));
                    ambience.drawOnArt(cp, r, cy);
                }
                if (!entries.empty()) {
                    cp.setTransform(at(entries.back().depth));
                    drawSheen(cp, layers.back(), r);
                    if (id == QLatin1String("daruma") && darumaEyes > 0 && cy > 0)
                        drawDarumaEyes(cp, r);
                    if (id == emojiCharmID.rawValue)
                        drawBeads(cp, -massY * s);
                    if (tag)
                        drawTag(cp);
                }
            }

            if (!reuseBody) {
                // Blurred wider across when the composite is squashed afterwards, so the shadow stays round. The
                // shadow falls 3 right and 9 down on screen whatever the angle: that offset, turned back into the
                // composite's frame, lays the composite over its shadow, and the pair is drawn in one go. The
                // solid form (no compositor) has no shadow: the composite alone is drawn.
                SoftShadow shadow =
                    solid ? SoftShadow{} : SoftShadow::of(composite, 10 / std::abs(outer), 10, rgba(0, 0, 0, 0.3));
                QPointF offset = solid ? QPointF() : QTransform().rotate(-geo::degrees(angle)).map(QPointF(3, 9));
                offset.setX(offset.x() / outer);
                if (solid) {
                    if (!recolour)
                        shadow.image = composite.copy();
                } else if (!recolour) {
                    QPainter sp(&shadow.image);
                    sp.drawImage(-shadow.origin - offset, composite);
                }
                shadowed_ = std::move(shadow.image);
                shadowedOrigin_ = shadow.origin + offset;
                if (!onArt || recolour) {
                    compositeKey_ = key;
                    compositeSplit_ = recolour;
                }
            }
        }

        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(placed, true);
        // Smooth only where the charm is turned or squashed; unturned it is a plain copy.
        drawBanded(painter, QPointF(left, top) + shadowedOrigin_, shadowed_);
        if (recolour)
            drawBanded(painter, QPointF(left, top), lit_);
        painter.restore();
    }

    if (stillPass_)
        return; // the still layer holds the cord and body only
    painter.save();
    painter.setTransform(body, true);
    ambience.draw(painter, r, cy);
    painter.restore();
}

void CharmCanvasView::drawScarabWings(QPainter& painter, const QRectF& art)
{
    const double spread = geo::wingSpread(physics.ritualElapsed);
    const double w = art.width();
    const double h = art.height();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgba(0.24, 0.76, 0.88, std::clamp(0.45 * spread, 0.0, 1.0)));
    painter.drawEllipse(QRectF(art.left() - 0.3 * w * spread, art.center().y() - 0.2 * h, 0.36 * w * spread, 0.55 * h));
    painter.drawEllipse(QRectF(art.right() - 0.05 * w, art.center().y() - 0.2 * h, 0.36 * w * spread, 0.55 * h));
    painter.restore();
}

void CharmCanvasView::drawSheen(QPainter& painter, const ScaledLayer& layer, const QRectF& art)
{
    if (layer.image.isNull())
        return;
    const double w = art.width();
    const double h = art.height();
    const double x0 = (physics.angle * 0.7 + 0.5 + std::sin(physics.yaw) * 0.9) * w;
    // In the art's bottom-up frame the band runs from (x0 - 0.12 W, 0) to (x0 + 0.12 W, 0.1 H).
    const QPointF origin = art.topLeft() + layer.offset;
    const QPointF start = QPointF(art.left() + x0 - 0.12 * w, art.bottom()) - origin;
    const QPointF end = QPointF(art.left() + x0 + 0.12 * w, art.bottom() - 0.1 * h) - origin;
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, rgba(1, 1, 1, 0));
    gradient.setColorAt(0.5, rgba(1, 1, 1, 0.8));
    gradient.setColorAt(1, rgba(1, 1, 1, 0));

    // The layer's alpha decides where the sheen shows. Both steps run in bands of rows (a plain fill has one span
    // a row, a smooth copy up to three). The gradient is clear outside the stripe between the lines through its
    // two ends, so each band of the copy is drawn only as wide as the stripe across it.
    QImage sheen = layer.image.copy();
    sheen.setDevicePixelRatio(layer.image.devicePixelRatio());
    {
        QPainter sp(&sheen);
        sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QRectF all(QPointF(0, 0), sheen.deviceIndependentSize());
        inBands(sp, QRectF(sheen.rect()), 64, [&] { sp.fillRect(all, gradient); });
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
    const QTransform device = painter.deviceTransform();
    const QTransform toDevice = QTransform::fromTranslate(origin.x(), origin.y()) * device;
    const QRectF onDevice = toDevice.mapRect(QRectF(QPointF(), sheen.deviceIndependentSize()));
    const QPointF across = toDevice.map(QPointF(start.y() - end.y(), end.x() - start.x())) - toDevice.map(QPointF());
    const bool plain = painter.transform().type() <= QTransform::TxScale && device.isInvertible()
                       && std::abs(device.m11()) * sheen.deviceIndependentSize().width() >= 1
                       && std::abs(across.y()) > 1e-6 && onDevice.isValid() && onDevice.height() < 1 << 16;
    if (!plain) {
        inBands(painter, onDevice, 24, [&] { drawLayerCopy(painter, origin, sheen); });
    } else {
        const QTransform world = painter.transform();
        const QTransform deviceFrame = device.inverted() * world;
        const bool clipped = painter.hasClipping();
        constexpr int rows = 24;
        for (int y = int(std::floor(onDevice.top())); y < onDevice.bottom(); y += rows) {
            // The stripe's columns across these rows, and a pixel more for the smooth copy's reach.
            double lo = onDevice.right(), hi = onDevice.left();
            for (const QPointF& at : {toDevice.map(start), toDevice.map(end)})
                for (const double row : {double(y), double(y + rows)}) {
                    const double x = at.x() + across.x() * (row - at.y()) / across.y();
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            lo = std::max(lo - 2, onDevice.left() - 1);
            hi = std::min(hi + 2, onDevice.right() + 1);
            if (hi <= lo)
                continue;
            painter.save();
            painter.setTransform(deviceFrame);
            painter.setClipRect(QRect(QPoint(int(std::floor(lo)), y), QPoint(int(std::ceil(hi)), y + rows - 1)),
                                clipped ? Qt::IntersectClip : Qt::ReplaceClip);
            painter.setTransform(world);
            drawLayerCopy(painter, origin, sheen);
            painter.restore();
        }
    }
    painter.restore();
}

void CharmCanvasView::drawDarumaEyes(QPainter& painter, const QRectF& art)
{
    const double w = art.width();
    const double h = art.height();
    const double radius = 0.045 * w;
    const QPointF centre = art.center();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgba(0.04, 0.04, 0.04, 0.92));
    painter.drawEllipse(QPointF(centre.x() - 0.13 * w, centre.y() - 0.11 * h), radius, radius);
    if (darumaEyes >= 2)
        painter.drawEllipse(QPointF(centre.x() + 0.13 * w, centre.y() - 0.11 * h), radius, radius);
    painter.restore();
}

void CharmCanvasView::drawBeads(QPainter& painter, double top)
{
    struct Bead {
        QColor color;
        double radius;
        double dy;
    };
    const Bead beads[] = {{rgba(1, 1, 1), 5, 6}, {rgba(0.2, 0.43, 0.93), 4, 16}, {rgba(1, 1, 1), 5, 25}};
    const double a = 55 * 3.14159265358979323846 / 180;
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const Bead& bead : beads) {
        const QPointF centre(0, top + bead.dy);
        // Across the circle's bounds at 55 degrees, as far as the bounds reach along that direction.
        const double reach = bead.radius * (std::abs(std::cos(a)) + std::abs(std::sin(a)));
        const QPointF dir(std::cos(a), std::sin(a));
        QLinearGradient gradient(centre - dir * reach, centre + dir * reach);
        gradient.setColorAt(0, highlighted(bead.color, 0.45));
        gradient.setColorAt(1, darkened(bead.color, 0.35));
        painter.setBrush(gradient);
        painter.drawEllipse(centre, bead.radius, bead.radius);
    }
    painter.restore();
}

void CharmCanvasView::drawTag(QPainter& painter)
{
    const double s = physics.size;
    const double x = 0.12 * s;
    const double y = (1 - physics.shape.massY) * s - 30;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgba(0.85, 0.72, 0.45));
    painter.drawRoundedRect(QRectF(x, y, 42, 25), 5, 5);
    QFont font;
    font.setPixelSize(geo::fontPixelSize(11));
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(x + 5, y + 5, 32, 15), Qt::AlignLeft | Qt::AlignTop, studio.tag);
    painter.restore();
}

} // namespace velmora
