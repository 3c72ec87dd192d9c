#include "overlay/CharmDepth.hpp"

#include <QPainter>
#include <QRadialGradient>
#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// A charm picture as it arrives from a PNG: straight (not premultiplied) alpha, a round body with a hook ring
// and soft antialiased edges.
QImage charmPicture()
{
    QImage image(1024, 1024, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre lies up and left of the body's, so the far rim is about 438 from it,
    // past the radius of 420, and takes the end colour.
    QRadialGradient body(QPointF(480, 560), 420);
    body.setColorAt(0, QColor(240, 200, 90));
    body.setColorAt(1, QColor(120, 60, 20));
    p.setBrush(body);
    p.setPen(QPen(QColor(60, 30, 10), 12));
    p.drawEllipse(QPointF(512, 580), 400, 400);
    // Without a brush the ring stays hollow. Its outer edge reaches y = 110 + 60 + 6 = 176 and the
    // body's outline starts at 580 - 400 - 6 = 174, so the two join.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(512, 110), 60, 60);
    return image;
}

void BM_DepthLayers1024(benchmark::State& state)
{
    const QImage picture = charmPicture();
    const qreal ratio = qreal(state.range(0));
    for (auto _ : state) {
        auto depth = CharmDepth::compute(picture, ratio);
        benchmark::DoNotOptimize(depth);
    }
}
// The layers are computed on several threads: the CPU column counts every thread of the process, the time the
// wall clock.
BENCHMARK(BM_DepthLayers1024)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HeightField384(benchmark::State& state)
{
    const QImage raster = CharmDepth::rasterise(charmPicture());
    // The alpha bytes are packed row by row without padding: in a raster 100 wide, pixel (5, 2)
    // lands at index 205. Reading pixels as QRgb needs a 32-bit raster.
    std::vector<std::uint8_t> alpha(size_t(raster.width()) * size_t(raster.height()));
    for (int y = 0; y < raster.height(); ++y)
        for (int x = 0; x < raster.width(); ++x)
            alpha[size_t(y) * size_t(raster.width()) + size_t(x)] =
                std::uint8_t(qAlpha(reinterpret_cast<const QRgb*>(raster.constScanLine(y))[x]));
    for (auto _ : state) {
        auto field = CharmDepth::heightField(alpha, raster.width(), raster.height());
        benchmark::DoNotOptimize(field);
    }
}
BENCHMARK(BM_HeightField384)->Unit(benchmark::kMicrosecond);

void BM_Rasterise1024(benchmark::State& state)
{
    const QImage picture = charmPicture();
    for (auto _ : state) {
        auto raster = CharmDepth::rasterise(picture);
        benchmark::DoNotOptimize(raster);
    }
}
// Qt rasterises on several threads: every thread's CPU counts, as above.
BENCHMARK(BM_Rasterise1024)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
