#include "overlay/CanvasGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::CanvasGeometry {

QPainterPath ropePath(std::span<const Vec2> points)
{
    QPainterPath path;
    // Signed, so that i - 2 can reach -1 and be raised to 0 rather than wrap round.
    const auto n = std::ptrdiff_t(points.size());
    if (n == 0)
        return path;
    auto at = [&](std::ptrdiff_t i) { return QPointF(points[size_t(i)].x, points[size_t(i)].y); };
    path.moveTo(at(0));
    for (std::ptrdiff_t i = 1; i < n; ++i) {
        // Each handle is a sixth of the chord between a point's two neighbours, so the curve
        // passes through points without a kink. For (0,0), (6,0), (12,6) the first segment has
        // handles (1,0) and (4,-1), and the next starts with (8,1), in line with (4,-1) across
        // (6,0).
        const QPointF c1 = at(i - 1) + (at(i) - at(std::max<std::ptrdiff_t>(i - 2, 0))) / 6.0;
        const QPointF c2 = at(i) - (at(std::min(i + 1, n - 1)) - at(i - 1)) / 6.0;
        path.cubicTo(c1, c2, at(i));
    }
    return path;
}

std::vector<BeadItem> beadWalk(const QPolygonF& polyline, double bead, double gap, bool spacers)
{
    std::vector<BeadItem> items;
    const double span = gap + bead;
    if (!std::isfinite(span) || span <= 0 || polyline.size() < 2)
        return items;
    const double half = span / 2;
    // With bead 8 and gap 2, half is 5: beads fall at 5, 15, 25, and spacers add dots at 10 and
    // 20.
    const double pitch = spacers ? half : span;
    double travelled = 0;
    double next = half;
    QPointF p0 = polyline.front();
    for (qsizetype e = 1; e < polyline.size(); ++e) {
        const QPointF p1 = polyline[e];
        const double length = std::hypot(p1.x() - p0.x(), p1.y() - p0.y());
        // The negated test also catches NaN. Skipping the edge leaves travelled alone and avoids
        // dividing by zero below.
        if (!(length > 0) || !std::isfinite(length)) {
            p0 = p1;
            continue;
        }
        const double end = travelled + length;
        while (next <= end) {
            if (int(items.size()) >= maximumBeadItems)
                return items;
            const double f = (next - travelled) / length;
            BeadItem item;
            item.center = p0 + (p1 - p0) * f;
            item.arc = next;
            // Odd multiples of half past the first bead are dots. Rounding absorbs the error that
            // repeated addition leaves in next.
            item.spacer = spacers && (static_cast<long long>(std::round((next - half) / half)) % 2 != 0);
            items.push_back(item);
            next += item.spacer ? half : pitch;
        }
        travelled = end;
        p0 = p1;
    }
    return items;
}

std::vector<BeadItem> beadWalk(const QPainterPath& path, double bead, double gap, bool spacers)
{
    const QList<QPolygonF> parts = path.toSubpathPolygons();
    // Only the first subpath carries beads; ropePath makes just one.
    return parts.isEmpty() ? std::vector<BeadItem>{} : beadWalk(parts.front(), bead, gap, spacers);
}

std::optional<QRectF> artRect(QSizeF picture, double size, double massY, std::optional<double> hook)
{
    const QRectF box(-size / 2, -massY * size, size, size);
    QRectF r = box;
    const double w = picture.width();
    const double h = picture.height();
    if (w > 0 && h > 0) {
        // The smaller ratio makes both sides fit: a 200 x 100 picture at size 100 gives k = 0.5
        // and a 100 x 50 rectangle.
        const double k = std::min(size / w, size / h);
        r = QRectF(0, 0, w * k, h * k);
        r.moveCenter(box.center());
    }
    // The hook is a fraction of the width from the left. At width 100, a hook of 0.3 lies at x =
    // -20, so the art moves right by 20.
    if (hook)
        r.translate(r.width() * (0.5 - *hook), 0);
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return std::nullopt;
    return r;
}

QPointF toBodyFrame(QPointF point, Vec2 c, double angle, double yaw)
{
    const double dx = point.x() - c.x;
    const double dy = point.y() - c.y;
    const double ca = std::cos(angle);
    const double sa = std::sin(angle);
    // Rotation is undone before the squash, the reverse of how the charm is drawn, because the
    // squash runs along the body's own x axis.
    double lx = dx * ca + dy * sa;
    const double ly = -dx * sa + dy * ca;
    lx /= std::max(0.2, std::abs(std::cos(yaw)));
    return {lx, ly};
}

bool maskTouches(const std::uint8_t* alpha, int width, int height, QRectF art, QPointF local, double margin)
{
    if (!alpha || width <= 0 || height <= 0)
        return false;
    const double scale = double(width) / art.width();
    if (!std::isfinite(scale) || scale <= 0)
        return false;
    const double fx = (local.x() - art.x()) * scale;
    const double fy = (local.y() - art.y()) * scale;
    const double fr = scale * margin;
    // Far outside the integer range nothing can be on the mask; never convert NaN or infinity.
    constexpr double far = double(1 << 30);
    if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(fr) || std::abs(fx) > far || std::abs(fy) > far
        || fr > far)
        return false;
    const long long px = static_cast<long long>(fx);
    const long long py = static_cast<long long>(fy);
    const long long r = std::max(0LL, static_cast<long long>(fr));
    const long long step = r / 4 >= 2 ? r / 4 : 1;
    const double limit = double(r) * double(r) + 1;
    for (long long y = py - r; y <= py + r; y += step) {
        if (y < 0 || y >= height)
            continue;
        for (long long x = px - r; x <= px + r; x += step) {
            if (x < 0 || x >= width)
                continue;
            if (alpha[y * width + x] <= 40)
                continue;
            const double ddx = double(x - px);
            const double ddy = double(y - py);
            if (ddx * ddx + ddy * ddy <= limit)
                return true;
        }
    }
    return false;
}

std::vector<DepthEntry> depthEntries(int layerCount, double size, double yaw)
{
    std::vector<DepthEntry> entries;
    if (layerCount <= 0 || !std::isfinite(size) || !std::isfinite(yaw))
        return entries;
    const double sy = std::sin(yaw);
    const double cy = std::cos(yaw);
    const double step = 0.06 * size / std::max(layerCount, 1);
    // One copy per half point on screen; a charm far beyond the studio's sizes is capped rather than
    // drawn thousands of times.
    const int k = int(std::clamp(std::ceil(2 * std::abs(sy) * step), 1.0, 16.0));
    entries.reserve(size_t(layerCount) * size_t(k) * 2);
    for (int i = 0; i < layerCount; ++i) {
        for (int j = 1; j <= k; ++j) {
            // Layer 0 lies next to the middle plane, and each depth is used on both sides of it.
            // For size 150 and 3 layers, step is 3 and the outermost copies lie at 9 and -9.
            const double d = (i + double(j) / k) * step;
            entries.push_back({i, d});
            entries.push_back({i, -d});
        }
    }
    // A negative cosine reverses the order once the charm shows its back. The last entry is the
    // nearest copy, on which drawCharm puts the sheen and tag.
    std::stable_sort(entries.begin(), entries.end(),
                     [cy](const DepthEntry& a, const DepthEntry& b) { return a.depth * cy < b.depth * cy; });
    return entries;
}

double wingSpread(double elapsed)
{
    if (!std::isfinite(elapsed) || elapsed <= 0)
        return 0;
    // The second factor opens the wings over 0.32 s while the first falls steadily: the product
    // peaks at 1.96 at 0.32 s, is 1 at 0.8 s and reaches 0 at 1.3 s.
    return std::max(0.0, 1 - 2 * (elapsed - 0.8)) * std::min(1.0, elapsed / 0.32);
}

int fontPixelSize(double points)
{
    if (!std::isfinite(points))
        return 1;
    // Clamping before lround keeps huge sizes within the range of int.
    return std::max(1, int(std::lround(std::clamp(points, 1.0, 4096.0))));
}

} // namespace velmora::CanvasGeometry

namespace velmora::CanvasGeometry {

QList<qreal> dashPattern(std::span<const double> points, double penWidth)
{
    QList<qreal> pattern;
    for (double length : points)
        pattern.append(penWidth > 0 ? length / penWidth : length);
    return pattern;
}

QList<qreal> dashPattern(std::initializer_list<double> points, double penWidth)
{
    return dashPattern(std::span<const double>(points.begin(), points.size()), penWidth);
}

} // namespace velmora::CanvasGeometry
