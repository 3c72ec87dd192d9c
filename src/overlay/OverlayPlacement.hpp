#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <optional>

// The geometry of the desktop charm as plain functions. Canvas points have their origin at the top-left corner
// of the charm's screen, y downward; global points are Qt's (origin at the top-left of the virtual desktop,
// y downward), so a canvas point is the global point minus the screen's top-left corner.
namespace velmora::placement {

// The hang point's margin from the right edge when it hangs beside the tray clock, and the least margin.
inline constexpr double clockOffset = 150;
inline constexpr double clockMargin = 80;
inline constexpr double fallbackFraction = 0.88;
inline constexpr double interactionMinimum = 44;

QPointF canvasToGlobal(QPointF canvas, const QRect& screen);
QPointF globalToCanvas(QPointF global, const QRect& screen);

// The screen's area clear of panels (global `available` within the global `screen`) in canvas points; the
// whole screen when the two do not meet.
QRectF visibleArea(const QRect& available, const QRect& screen);

// Edges of the charm's screen that hold the charm in.
struct HeldEdges {
    bool left = true, top = true, right = true, bottom = true;
    bool any() const { return left || top || right || bottom; }
    friend bool operator==(const HeldEdges&, const HeldEdges&) = default;
};

// The edges of `screen` that another of `screens` (global frames) adjoins: the seams, where a charm drawn
// across would go on in no window at all.
HeldEdges seams(const QRect& screen, const QList<QRect>& screens);

// The mass point nearest to `mass` that keeps the charm on its canvas at the held edges: at least the side
// margin of the hang point (0.36 x size + 6) from a side, the top of its box under the top edge and the bottom
// of its art 6 points over the bottom edge. A canvas too small for the charm holds it in its middle.
QPointF heldMass(QPointF mass, double size, double massY, QSizeF canvas, HeldEdges edges = {});

// The hang point's fraction of the screen's width: beside the clock, or the stored fraction.
double anchorFraction(bool besideClock, double storedFraction, double screenWidth);

// The screen for a charm whose mass point is at `global`: the first screen that contains it, else the
// primary one, else the first; nullopt when there is no screen at all.
std::optional<int> screenIndexFor(QPointF global, const QList<QRect>& screens, int primaryIndex);

// The cord length handed to the physics: 0.6 of the studio's length, at most 0.4 of the screen's height.
double cordLengthFor(double studioLength, double screenHeight);

// One frame's glide step of the hang point toward `goal`, at most 18 points.
double glideStep(double x0, double goal);

// The fraction that a slide released at canvas x stores.
double manualFraction(double x, double canvasWidth);

// The hit margin around a charm moving at `speed` points per second.
double hitMargin(double speed);

// The canvas box that a frame repaints around the charm and its cord.
QRectF redrawBox(QPointF mass, const QList<QPointF>& rope, double size, double glow, double room);
// The same pixels as a few boxes: the charm's square and the cord in pieces, each within the box above.
QRegion redrawRegion(QPointF mass, const QList<QPointF>& rope, double size, double glow, double room);

// Where the interaction panel lies and how its own points map back onto the canvas.
struct InteractionPlacement {
    QRect frame;           // global frame of the panel
    QPointF canvasTopLeft; // canvas point of the panel's top-left corner
    QPointF toCanvas(QPointF panelPoint) const { return canvasTopLeft + panelPoint; }
};

// The panel around the charm and its cord: the box cut at the screen's edges, at least 44 x 44, its bottom
// edge on the box's bottom (a panel raised to the minimum grows upward and to the right).
InteractionPlacement interactionPlacement(QPointF mass, const QList<QPointF>& rope, double size, double speed,
                                          const QRect& screen);

// The panel of a moving charm: `needed` in a frame of `current`'s size when that holds it, so that most frames
// only move the window; otherwise grown to hold both, by `slack` points more each way. The frame stays on
// `screen` (global) and covers `needed`; `canvasTopLeft` follows the frame.
InteractionPlacement steadyPlacement(const InteractionPlacement& needed, const QSize& current, const QRect& screen,
                                     int slack = 48);

// Where the first-run tip goes: its frame (bubble and arrow), the side of the frame its arrow is on, and the
// global point the arrow's tip touches.
struct TipPlace {
    QRect frame;
    Qt::Edge arrowSide = Qt::LeftEdge;
    QPoint points;
    friend bool operator==(const TipPlace&, const TipPlace&) = default;
};
// The arrow's length, and the room between its tip and the charm.
constexpr int tipArrow = 9;
constexpr int tipGap = 4;

// The first-run tip with a bubble of `bubble` beside the charm's pendant `charm` (global frames), its arrow
// pointing at the pendant: right of it, else left of it, else below it; level with the pendant's middle and
// slid along that side to stay on the screen. The first place wholly on the screen and clear of every window in
// `avoid` (the user's own); none when there is none.
std::optional<TipPlace> tipPlace(const QRect& charm, const QSize& bubble, const QRect& screen,
                                 const QList<QRect>& avoid);

// A point on the cord, not on the charm's body: within 8 points of a cord segment and at least 0.3 x size
// from the mass point.
bool isOnCord(QPointF p, QPointF mass, double size, const QList<QPointF>& rope);

} // namespace velmora::placement
