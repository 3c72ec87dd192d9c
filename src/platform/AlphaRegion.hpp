#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

namespace velmora {

// The pixels of `image` whose alpha is at least `threshold`, as a region in image coordinates, limited to
// `within` (the whole image when null).
QRegion regionFromAlpha(const QImage& image, const QRect& within = QRect(), int threshold = 24);

} // namespace velmora
