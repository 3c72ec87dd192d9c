#pragma once

#include "overlay/Vec2.hpp"

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

// The canvas's pure geometry: no widget, no painting, so each rule can be checked on its own.
namespace velmora::CanvasGeometry {

// A Catmull-Rom curve through every point; the missing neighbours at the ends are the end points themselves.
QPainterPath ropePath(std::span<const Vec2> points);

// One item of a bead cord: a bead or a spacer dot, at its arc length from the anchor end.
struct BeadItem {
    QPointF center;
    double arc = 0;
    bool spacer = false;
};

// At most this many items are placed along one cord, whatever the catalog's sizes say.
inline constexpr int maximumBeadItems = 4096;

// Places beads (and, with `spacers`, a dot halfway between every two) along a polyline from its first point:
// beads at half, half + pitch, ... with half = (gap + bead) / 2. A bead plus gap that is not a positive finite
// number places nothing (the cord shows its thread alone).
std::vector<BeadItem> beadWalk(const QPolygonF& polyline, double bead, double gap, bool spacers);
// The same along a path flattened into straight segments.
std::vector<BeadItem> beadWalk(const QPainterPath& path, double bead, double gap, bool spacers);

// The art fitted into the charm's box (side `size`, the mass point `massY` of its height below its top, on
// its vertical centre line), aspect kept; an empty picture fills the box. With a hook position the art is
// shifted so that its hook column lies on x = 0. nullopt when the result would not be finite.
std::optional<QRectF> artRect(QSizeF picture, double size, double massY, std::optional<double> hook);

// A canvas point in the body frame of a charm at `c` turned by `angle`, with the yaw's squash undone (the
// divisor never falls below 0.2, so an edge-on charm stays finite).
QPointF toBodyFrame(QPointF point, Vec2 c, double angle, double yaw);

// Whether a body-frame point lies on a mask pixel of alpha above 40 within `margin` points, the mask
// covering `art`. A grid of at most 9 x 9 positions (15 x 15 for radii up to 7) is sampled. Non-finite
// geometry answers false.
bool maskTouches(const std::uint8_t* alpha, int width, int height, QRectF art, QPointF local, double margin);

// Where one copy of a depth layer is drawn: layer index and depth from the middle plane.
struct DepthEntry {
    int layer = 0;
    double depth = 0;
};

// The copies of n layers for a charm of `size` turned by `yaw`, sorted back to front (by depth * cos yaw,
// stable). Empty when the size or yaw is not finite.
std::vector<DepthEntry> depthEntries(int layerCount, double size, double yaw);

// How far the scarab's wings are spread `elapsed` seconds into its ritual (0 to 1.96).
double wingSpread(double elapsed);

// The pixel size of a font given in points: one canvas point is one logical (96 dpi) pixel.
int fontPixelSize(double points);

} // namespace velmora::CanvasGeometry

namespace velmora::CanvasGeometry {

// A dash pattern given in points, in the units of the pen's width that the painter expects.
QList<qreal> dashPattern(std::span<const double> points, double penWidth);
QList<qreal> dashPattern(std::initializer_list<double> points, double penWidth);

// Qt's rotations take degrees.
inline double degrees(double radians)
{
    return radians * (180.0 / 3.14159265358979323846);
}

} // namespace velmora::CanvasGeometry
