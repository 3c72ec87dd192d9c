#include "platform/AlphaRegion.hpp"

#include <utility>
#include <vector>

namespace velmora {

QRegion regionFromAlpha(const QImage& source, const QRect& within, int threshold)
{
    const QImage image =
        source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect area = (within.isNull() ? image.rect() : within).intersected(image.rect());
    // Rows become one-pixel bands; a row whose runs equal the previous row's extends that band, so the
    // rectangles stay in the banded order that QRegion::setRects expects.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> previous;
    size_t bandStart = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        runs.clear();
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = area.left();
        while (x <= area.right()) {
            while (x <= area.right() && qAlpha(line[x]) < threshold)
                ++x;
            if (x > area.right())
                break;
            const int start = x;
            while (x <= area.right() && qAlpha(line[x]) >= threshold)
                ++x;
            runs.emplace_back(start, x - start);
        }
        if (!runs.empty() && runs == previous && bandStart < rects.size() && rects.back().bottom() == y - 1) {
            for (size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(y);
        } else {
            bandStart = rects.size();
            for (const auto& [start, length] : runs)
                rects.emplace_back(start, y, length, 1);
        }
        previous.swap(runs);
    }
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

} // namespace velmora
