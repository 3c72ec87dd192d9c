#pragma once

#include "overlay/CharmCanvasView.hpp"

#include <QColor>
#include <QImage>

#include <optional>

namespace velmora::testing {

// A pendant picture drawn for tests: a ring at the top centre of `ringX` (fraction of the width) over a round
// body of blue rings, on a transparent background.
QImage pendantArt(int width = 256, int height = 256, double ringX = 0.5);

// Sources that never touch the catalog or the asset provider: every charm is a record with the asked id,
// `art` is its art (none when absent), no cords, no effects.
CharmCanvasView::Sources testSources(std::optional<QImage> art);

// A canvas of the given size in points with its charm hung, settled and unturned.
void hangCharm(CharmCanvasView& canvas, const QString& charmId, QSizeF canvasSize = {400, 520});

// One frame of the canvas into a transparent image at the given pixel ratio.
QImage renderFrame(CharmCanvasView& canvas, double devicePixelRatio = 1);

// The largest difference, in alpha or lightness, between a picture and its left-right mirror image: 0 for a
// picture symmetric about its vertical middle, give or take antialiasing.
int mirrorGap(const QImage& image);

} // namespace velmora::testing
