#include "fx/CharmEffects.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "overlay/CharmDepth.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "support/CharmArt.hpp"

#include <benchmark/benchmark.h>

#include <QPainter>

using namespace velmora;

namespace {

// The canvas tests' sources with one catalog bead cord (spacers on) and its bead picture.
CharmCanvasView::Sources sources(const QImage& art)
{
    CharmCanvasView::Sources s = velmora::testing::testSources(art);
    BeadCord cord;
    cord.id = QStringLiteral("jade");
    cord.bead = 7;
    cord.gap = 3;
    cord.thread = QStringLiteral("#3B2A1A");
    cord.spacer = QStringLiteral("#D4AF37");
    cord.fallback = QStringLiteral("#3FA060");
    s.cords = [cord] { return QList<BeadCord>{cord}; };
    QImage bead(64, 64, QImage::Format_ARGB32_Premultiplied);
    bead.fill(Qt::transparent);
    {
        QPainter p(&bead);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 160, 100));
        p.drawEllipse(QRectF(2, 2, 60, 60));
    }
    s.bead = [bead](const BeadCord&) { return std::optional<QImage>(bead); };
    return s;
}

// One frame of a hung, swinging and slightly turned charm at size 148, painted into the dirty rectangle only
// (the cord's and the charm's box with room for the shadow), as the overlay's frame loop asks for it. With
// `turning`, the charm's angle differs from the frame before, so nothing made for that frame can be reused (a
// charm in full swing); without it only the position could change (a charm at rest or carried straight).
void canvasFrame(benchmark::State& state, bool turning)
{
    const double ratio = double(state.range(0));
    const QImage art = velmora::testing::pendantArt(512, 512);
    CharmCanvasView canvas(nullptr, sources(art));
    canvas.resize(800, 600);
    canvas.studio.cordStyle = QStringLiteral("jade");
    CharmDefinition nazar;
    nazar.id = CharmID(QStringLiteral("nazar"));
    canvas.setCharm(nazar);
    // The cord the overlay hangs for the studio's default length on this canvas.
    canvas.physics.layout({800, 600}, 148, placement::cordLengthFor(StudioSettings().length, 600), 400, nazar.shape());
    canvas.physics.kick({120, 0}, 0.8, 1.5);
    for (int i = 0; i < 60; ++i)
        canvas.physics.step(1.0 / 60);
    canvas.physics.angle = 0.21;
    canvas.physics.yaw = 0.45;

    QRectF dirty;
    for (const Vec2& p : canvas.physics.ropePoints())
        dirty |= QRectF(p.x - 10, p.y - 10, 20, 20);
    const Vec2 c = canvas.physics.c;
    dirty |= QRectF(c.x - 148, c.y - 148, 296, 296);
    dirty = dirty.toAlignedRect() & QRect(0, 0, 800, 600);

    QImage target(int(dirty.width() * ratio), int(dirty.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    auto frame = [&] {
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.translate(-dirty.topLeft());
        p.setClipRect(dirty);
        canvas.drawFrame(p, dirty);
    };
    frame(); // the depth layers are made once per art; frames only draw them
    if (CharmDepth::layers(art, ratio).size() != CharmDepth::layerCount)
        state.SkipWithError("depth layers missing");
    int count = 0;
    for (auto _ : state) {
        if (turning)
            canvas.physics.angle = 0.21 + 0.001 * (++count % 2);
        frame();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["dirtyPoints"] = dirty.width() * dirty.height();
}

void BM_CanvasFrame(benchmark::State& state)
{
    canvasFrame(state, false);
}

void BM_CanvasFrameTurning(benchmark::State& state)
{
    canvasFrame(state, true);
}

// At 1x and 2x. Time is wall time; CPU is the whole process's, so work Qt hands to its thread pool counts.
void frameCases(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
    b->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_CanvasFrame)->Apply(frameCases);
BENCHMARK(BM_CanvasFrameTurning)->Apply(frameCases);

} // namespace
