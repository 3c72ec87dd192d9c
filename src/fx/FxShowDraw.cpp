#include "fx/FxShow.hpp"

#include "fx/Puff.hpp"

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

// The running show over the cord and the charm: burnt marks first, then smoke, glows, sparks and bits, and
// the stars on top.

namespace velmora {

namespace {

// Farther out than any canvas, a coordinate from absurd data is not drawn at all.
constexpr double farAway = 1e6;

QColor colour(std::uint32_t rgb, double alpha)
{
    return QColor::fromRgbF(float(((rgb >> 16) & 0xFF) / 255.0), float(((rgb >> 8) & 0xFF) / 255.0),
                            float((rgb & 0xFF) / 255.0), float(std::clamp(alpha, 0.0, 1.0)));
}

bool drawable(double x, double y, double radius)
{
    return std::abs(x) < farAway && std::abs(y) < farAway && radius < farAway;
}

// The puff sprite of a colour in the format the canvas paints in, so that drawing it needs no conversion.
const QImage& sprite(std::uint32_t rgb)
{
    static QHash<std::uint32_t, QImage> converted;
    const auto it = converted.constFind(rgb);
    if (it != converted.constEnd())
        return *it;
    const QImage source = Puff::image(rgb);
    return *converted.insert(rgb,
                             source.isNull() ? QImage() : source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The soft sprites of one drawing pass. While the canvas is only scaled and moved (as it always is), they are
// drawn in device pixels, so each sprite is one scaled blit rather than a transformed image.
class SpritePass {
public:
    explicit SpritePass(QPainter& painter)
        : painter_(painter), world_(painter.worldTransform()), device_(painter.deviceTransform()),
          direct_(device_.type() <= QTransform::TxScale && device_.isInvertible())
    {
        if (direct_)
            painter_.setWorldTransform(device_.inverted() * world_);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    ~SpritePass()
    {
        if (direct_)
            painter_.setWorldTransform(world_);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    }
    SpritePass(const SpritePass&) = delete;
    SpritePass& operator=(const SpritePass&) = delete;

    void operator()(double x, double y, double radius, std::uint32_t rgb, double alpha)
    {
        if (!(radius > 0) || !drawable(x, y, radius))
            return;
        const QImage& image = sprite(rgb);
        if (image.isNull())
            return;
        QRectF target(x - radius, y - radius, 2 * radius, 2 * radius);
        if (direct_)
            target = device_.mapRect(target);
        const double before = painter_.opacity();
        painter_.setOpacity(before * std::min(alpha, 1.0));
        // Up to twice its own size a soft sprite looks the same sampled as filtered; beyond, it is filtered.
        const bool large = target.width() > 2 * Puff::side;
        if (large)
            painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter_.drawImage(target, image);
        if (large)
            painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter_.setOpacity(before);
    }

private:
    QPainter& painter_;
    QTransform world_;
    QTransform device_;
    bool direct_;
};

// A round-capped stroke; one of no length is the round dot its caps make. A stroke thinner than three device
// pixels is filled as its outline with square caps instead: its ends differ from round ones by less than a
// pixel's antialiasing, and filling a quadrilateral costs a fraction of stroking a path with round caps.
void stroke(QPainter& painter, QPointF a, QPointF b, double width, const QColor& c, double deviceScale)
{
    if (!(width > 0) || !drawable(a.x(), a.y(), width) || !drawable(b.x(), b.y(), width))
        return;
    const QPointF d = b - a;
    const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
    if (length < 1e-3) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawEllipse(b, width / 2, width / 2);
        return;
    }
    if (width * deviceScale < 3) {
        const QPointF along = d * (width / 2 / length);
        const QPointF across(-along.y(), along.x());
        const QPointF corners[] = {a - along + across, b + along + across, b + along - across, a - along - across};
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawConvexPolygon(corners, 4);
        return;
    }
    painter.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(a, b);
}

} // namespace

void FxShow::draw(QPainter& painter) const
{
    if (!active_)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QTransform device = painter.deviceTransform();
    const double scale = std::sqrt(std::abs(device.determinant()));
    drawBurnt(painter, scale);

    {
        SpritePass puff(painter);
        for (const P& p : ps_) {
            if (p.kind != Kind::smoke)
                continue;
            const double c = p.life > 0 ? p.age / p.life : 1;
            const double f = p.color == smokeGrey ? 0.5 : 0.8;
            const double a = std::min(p.age / 0.12, 1.0) * f * (1 - c) * (1 - c);
            if (a <= 0.004)
                continue;
            puff(p.x, p.y, (0.7 + 1.1 * c) * p.size, p.color, a);
        }
        for (const P& p : ps_) {
            if (p.kind != Kind::glow)
                continue;
            const double c = p.life > 0 ? p.age / p.life : 1;
            const double a = 1 - c;
            if (a <= 0.004)
                continue;
            puff(p.x, p.y, p.size, p.color, a);
        }
    }
    for (std::size_t i = 0; i < ps_.size(); ++i) {
        const P& p = ps_[i];
        const double c = p.life > 0 ? p.age / p.life : 1;
        if (p.kind == Kind::spark) {
            const double a = std::clamp(1 - c * c, 0.0, 1.0);
            stroke(painter, {p.x - 0.03 * p.vx, p.y - 0.03 * p.vy}, {p.x, p.y}, p.size, colour(p.color, a), scale);
        } else if (p.kind == Kind::bit) {
            const double q = static_cast<double>(i) + 11 * p.age;
            const QPointF half(std::cos(q) * p.size, std::sin(q) * p.size * 0.5);
            const double a = std::clamp(2 * (1 - c), 0.0, 1.0);
            const QPointF at(p.x, p.y);
            stroke(painter, at - half, at + half, std::min(3.5 * k_, 0.5 * p.size), colour(p.color, a), scale);
        }
    }
    SpritePass puff(painter);
    for (const P& p : ps_) {
        if (p.kind != Kind::star)
            continue;
        const double c = p.life > 0 ? p.age / p.life : 1;
        const double a = p.extra != 0 ? 1 : 1 - c * c;
        if (0.8 * a > 0.004)
            puff(p.x, p.y, 2.6 * p.size, p.color, 0.8 * a);
        if (a > 0.004)
            puff(p.x, p.y, p.size, white, a);
    }
    painter.restore();
}

void FxShow::drawBurnt(QPainter& painter, double deviceScale) const
{
    const QColor burnt = QColor::fromRgbF(42 / 255.f, 36 / 255.f, 32 / 255.f, 0.92f);
    const double k = k_;
    if (fuse_) {
        const std::vector<double>& f = *fuse_;
        const double T = f[4];
        // A fuse with no burning time has burnt at once.
        const double u = T > 0 ? std::min(t_ / T, 1.0) : 1.0;
        const QPointF from = host_.artPoint(f[0], f[1]);
        const QPointF to = host_.artPoint(f[0] + (f[2] - f[0]) * u, f[1] + (f[3] - f[1]) * u);
        stroke(painter, from, to, 5 * k, burnt, deviceScale);
        if (T > t_) {
            const double l = 0.85 + 0.15 * std::sin(61 * t_) * std::sin(23 * t_);
            SpritePass puff(painter);
            puff(to.x(), to.y(), 9 * k * l, 0xFF9A3C, 0.95);
            puff(to.x(), to.y(), 3.5 * k * l, white, 1);
        }
    }
    for (const Ev& e : events_) {
        if (e.type == u"burn") {
            for (std::size_t i = 0; i < e.paths.size(); ++i) {
                double u = (t_ - e.t0 - static_cast<double>(i) * e.stagger) / e.dur;
                if (!(u < 1))
                    u = 1; // burnt through, or not a number
                if (u <= 0)
                    continue;
                const std::vector<double>& path = e.paths[i];
                const std::size_t points = path.size() / 2;
                const std::size_t m = std::max<std::size_t>(1, 3 * points);
                QPointF previous = host_.artPoint(pointOn(path, 0).x(), pointOn(path, 0).y());
                for (std::size_t j = 1; j <= m; ++j) {
                    const QPointF b = pointOn(path, static_cast<double>(j) * u / static_cast<double>(m));
                    const QPointF next = host_.artPoint(b.x(), b.y());
                    stroke(painter, previous, next, e.charWidth * k, burnt, deviceScale);
                    previous = next;
                }
            }
        } else if (e.type == u"char") {
            if (t_ >= e.t && e.at.size() >= 2) {
                const QPointF c = host_.artPoint(e.at[0], e.at[1]);
                const double r = e.r * k;
                if (r > 0 && drawable(c.x(), c.y(), r)) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(burnt);
                    painter.drawEllipse(c, r, r);
                }
            }
        }
    }
}

} // namespace velmora
