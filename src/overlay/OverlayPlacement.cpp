#include "overlay/OverlayPlacement.hpp"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace velmora::placement {

QPointF canvasToGlobal(QPointF canvas, const QRect& screen)
{
    return QPointF(screen.x() + canvas.x(), screen.y() + canvas.y());
}

QPointF globalToCanvas(QPointF global, const QRect& screen)
{
    return QPointF(global.x() - screen.x(), global.y() - screen.y());
}

QRectF visibleArea(const QRect& available, const QRect& screen)
{
    const QRect area = available.intersected(screen);
    if (area.isEmpty())
        return QRectF(QPointF(0, 0), QSizeF(screen.size()));
    return QRectF(area.translated(-screen.topLeft()));
}

HeldEdges seams(const QRect& screen, const QList<QRect>& screens)
{
    HeldEdges e{false, false, false, false};
    for (const QRect& o : screens) {
        if (o == screen || o.isEmpty())
            continue;
        const bool besideRows = o.top() <= screen.bottom() && o.bottom() >= screen.top();
        const bool besideColumns = o.left() <= screen.right() && o.right() >= screen.left();
        e.left = e.left || (besideRows && o.right() + 1 == screen.left());
        e.right = e.right || (besideRows && o.left() == screen.right() + 1);
        e.top = e.top || (besideColumns && o.bottom() + 1 == screen.top());
        e.bottom = e.bottom || (besideColumns && o.top() == screen.bottom() + 1);
    }
    return e;
}

QPointF heldMass(QPointF mass, double size, double massY, QSizeF canvas, HeldEdges edges)
{
    const auto hold = [](double v, double lo, double hi, bool atLo, bool atHi) {
        if (atLo && atHi && lo > hi)
            return (lo + hi) / 2;
        if (atLo && v < lo)
            v = lo;
        if (atHi && v > hi)
            v = hi;
        return v;
    };
    const double margin = 0.36 * size + 6;
    const double x = hold(mass.x(), margin, canvas.width() - margin, edges.left, edges.right);
    const double y = hold(mass.y(), massY * size, canvas.height() - (0.97 - massY) * size - 6, edges.top, edges.bottom);
    return {x, y};
}

double anchorFraction(bool besideClock, double storedFraction, double screenWidth)
{
    if (!besideClock)
        return storedFraction;
    // Written as a negation so that a NaN width also takes the fallback, before the division
    // below.
    if (!(screenWidth > 0))
        return fallbackFraction;
    const double w = screenWidth;
    return std::min(w - clockMargin, std::max(clockMargin, w - clockOffset)) / w;
}

std::optional<int> screenIndexFor(QPointF global, const QList<QRect>& screens, int primaryIndex)
{
    // An empty list is the only case without an answer; a point outside all screens gets the
    // primary one, or index 0 if that index is out of range.
    if (screens.isEmpty())
        return std::nullopt;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        // Half-open, so a point on the seam of two screens side by side belongs to one of them.
        if (global.x() >= s.x() && global.x() < s.x() + s.width() && global.y() >= s.y()
            && global.y() < s.y() + s.height())
            return i;
    }
    if (primaryIndex >= 0 && primaryIndex < screens.size())
        return primaryIndex;
    return 0;
}

double cordLengthFor(double studioLength, double screenHeight)
{
    return std::min(0.6 * studioLength, 0.4 * screenHeight);
}

double glideStep(double x0, double goal)
{
    // Returns the step, not the new position: 12% of the way left, at most 18. With 300 to go it
    // gives 18, with 100 it gives 12, so it slows near the goal and does not overshoot.
    return std::clamp((goal - x0) * 0.12, -18.0, 18.0);
}

double manualFraction(double x, double canvasWidth)
{
    const double w = std::max(1.0, canvasWidth);
    const double f = x / w;
    // The finite check comes first because clamp would let NaN through. At width 1000, x = 990
    // gives 0.99 and is held to 0.92.
    return std::isfinite(f) ? std::clamp(f, 0.08, 0.92) : 0.5;
}

double hitMargin(double speed)
{
    // 6 at rest, 16 at speed 600, and no more than 30 from speed 1440 up.
    return std::min(24.0, speed / 60.0) + 6.0;
}

namespace {

QRectF squareAround(QPointF centre, double half)
{
    return QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
}

QRectF withRope(QRectF box, const QList<QPointF>& rope, double side)
{
    for (const QPointF& p : rope)
        box = box.united(squareAround(p, side / 2));
    return box;
}

} // namespace

QRectF redrawBox(QPointF mass, const QList<QPointF>& rope, double size, double glow, double room)
{
    const double r = (std::max(glow, room) + 0.95) * size + 24;
    return withRope(squareAround(mass, r), rope, 24);
}

QRegion redrawRegion(QPointF mass, const QList<QPointF>& rope, double size, double glow, double room)
{
    const double r = (std::max(glow, room) + 0.95) * size + 24;
    QRegion region(squareAround(mass, r).toAlignedRect());
    // A swinging cord's own box is mostly empty screen; in pieces that share their end points, every
    // segment still lies wholly inside one of them.
    constexpr qsizetype pieces = 4;
    // Signed, so an empty rope gives -1 and skips the loop. Nine points give pieces 0-2, 2-4, 4-6
    // and 6-8; with fewer than five points some pieces are a single point, which does no harm.
    const qsizetype last = rope.size() - 1;
    for (qsizetype k = 0; k < pieces && last >= 0; ++k) {
        const qsizetype from = k * last / pieces;
        const qsizetype to = (k + 1) * last / pieces;
        QRectF box = squareAround(rope[from], 12);
        for (qsizetype i = from + 1; i <= to; ++i)
            box = box.united(squareAround(rope[i], 12));
        region += box.toAlignedRect();
    }
    return region;
}

InteractionPlacement interactionPlacement(QPointF mass, const QList<QPointF>& rope, double size, double speed,
                                          const QRect& screen)
{
    const double r = hitMargin(speed) + 0.95 * size;
    const QRectF box = withRope(squareAround(mass, r), rope, 20);
    const double ox = std::max(0.0, box.left());
    const double oy = std::max(0.0, box.top());
    const double right = std::min<double>(screen.width(), box.right());
    const double bottom = std::min<double>(screen.height(), box.bottom());
    const double width = std::max(interactionMinimum, right - ox);
    const double height = std::max(interactionMinimum, bottom - oy);
    // Whole pixels for the window; the bottom edge stays on the box's bottom.
    const int w = static_cast<int>(std::ceil(width));
    const int h = static_cast<int>(std::ceil(height));
    const int left = static_cast<int>(std::floor(ox));
    // Height added to reach the minimum therefore goes upwards, while added width goes to the
    // right.
    const int top = static_cast<int>(std::round(bottom)) - h;
    InteractionPlacement out;
    out.canvasTopLeft = QPointF(left, top);
    out.frame = QRect(screen.x() + left, screen.y() + top, w, h);
    return out;
}

InteractionPlacement steadyPlacement(const InteractionPlacement& needed, const QSize& current, const QRect& screen,
                                     int slack)
{
    const QRect want = needed.frame;
    int w = current.width(), h = current.height();
    // A size that still covers the need is kept. Growth adds slack: needing 210 with 200 and a
    // slack of 40 gives 250, so the next small increases need no resize.
    if (w < want.width())
        w = want.width() + slack;
    if (h < want.height())
        h = want.height() + slack;
    w = std::min(w, std::max(want.width(), screen.width()));
    h = std::min(h, std::max(want.height(), screen.height()));
    // Centred on the needed frame, then pushed back onto the screen without uncovering it.
    auto place = [](int size, int wantStart, int wantSize, int screenStart, int screenSize) {
        // Starts from lo to hi cover the needed span and stay on screen. If the needed span itself
        // sticks out, lo can exceed hi; then the far edges are lined up instead, as clamp requires
        // ordered bounds.
        const int lo = std::max(wantStart + wantSize - size, screenStart);
        const int hi = std::min(wantStart, screenStart + screenSize - size);
        const int centred = wantStart - (size - wantSize) / 2;
        return lo <= hi ? std::clamp(centred, lo, hi) : wantStart + wantSize - size;
    };
    const int left = place(w, want.left(), want.width(), screen.left(), screen.width());
    const int top = place(h, want.top(), want.height(), screen.top(), screen.height());
    InteractionPlacement out;
    out.frame = QRect(left, top, w, h);
    // Shifted by as much as the frame, so both still name the same corner.
    out.canvasTopLeft = needed.canvasTopLeft + QPointF(left - want.left(), top - want.top());
    return out;
}

std::optional<TipPlace> tipPlace(const QRect& charm, const QSize& bubble, const QRect& screen,
                                 const QList<QRect>& avoid)
{
    const auto slide = [](int v, int low, int high) { return std::clamp(v, low, std::max(low, high)); };
    // The arrow stays on the bubble's side, this far from its corners, however far the bubble slides.
    const int inset = 14;
    std::optional<TipPlace> found;
    const auto consider = [&](Qt::Edge side) {
        if (found)
            return;
        TipPlace place;
        place.arrowSide = side;
        if (side == Qt::LeftEdge || side == Qt::RightEdge) {
            const QSize size(bubble.width() + tipArrow, bubble.height());
            const int x = side == Qt::LeftEdge ? charm.right() + 1 + tipGap : charm.left() - tipGap - size.width();
            const int y =
                slide(charm.center().y() - size.height() / 2, screen.top(), screen.bottom() + 1 - size.height());
            place.frame = QRect(QPoint(x, y), size);
            const int tipY = std::clamp(charm.center().y(), y + inset, y + size.height() - 1 - inset);
            place.points = QPoint(side == Qt::LeftEdge ? x - tipGap : x + size.width() - 1 + tipGap, tipY);
        } else {
            const QSize size(bubble.width(), bubble.height() + tipArrow);
            const int y = charm.bottom() + 1 + tipGap;
            const int x =
                slide(charm.center().x() - size.width() / 2, screen.left(), screen.right() + 1 - size.width());
            place.frame = QRect(QPoint(x, y), size);
            const int tipX = std::clamp(charm.center().x(), x + inset, x + size.width() - 1 - inset);
            place.points = QPoint(tipX, y - tipGap);
        }
        if (!screen.contains(place.frame))
            return;
        for (const QRect& window : avoid)
            if (window.intersects(place.frame))
                return;
        found = place;
    };
    consider(Qt::LeftEdge);  // right of the charm: the arrow on the bubble's left
    consider(Qt::RightEdge); // left of it
    consider(Qt::TopEdge);   // below it
    return found;
}

bool isOnCord(QPointF p, QPointF mass, double size, const QList<QPointF>& rope)
{
    // Close to the mass the charm wins over the cord running into it.
    if (QLineF(p, mass).length() < 0.3 * size)
        return false;
    for (int i = 0; i + 1 < rope.size(); ++i) {
        const QPointF a = rope[i];
        const QPointF e = rope[i + 1] - a;
        const double len2 = QPointF::dotProduct(e, e);
        // Position of the nearest point along the segment, held to its ends; coincident points use
        // the start, avoiding a division by zero.
        const double t = len2 < 1e-9 ? 0.0 : std::clamp(QPointF::dotProduct(p - a, e) / len2, 0.0, 1.0);
        if (QLineF(p, a + t * e).length() < 8)
            return true;
    }
    return false;
}

} // namespace velmora::placement
