// The ambience's cost per frame through the desktop's drawing path (the canvas's frame into its dirty box):
// a candle at rest whose flame and glow animate, and a car whose rev runs (lights, exhaust, backfires).
#include "fx/CharmEffects.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "support/CharmArt.hpp"

#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QPainter>

using namespace velmora;

namespace {

const char* candle = R"({"flames":[[0.5,0.545,0.14]],"glows":[[0.5,0.54,0.3,1]],"glowColor":"#FFD27A","tap":"blow"})";
const char* flameOnly = R"({"flames":[[0.5,0.545,0.14]],"tap":"blow"})";
const char* car = R"({"rev":{"engine":"v8","exhaust":[0.05,0.59,180],"lights":[[0.925,0.45],[0.085,0.44]]}})";

void ambienceFrame(benchmark::State& state, const char* fx, bool rev)
{
    const double ratio = double(state.range(0));
    const QImage art = velmora::testing::pendantArt(512, 512);
    CharmCanvasView::Sources sources = velmora::testing::testSources(art);
    const QJsonObject description = QJsonDocument::fromJson(fx).object();
    sources.effects = [description](const CharmID&) { return std::optional<QJsonObject>(description); };
    CharmCanvasView canvas(nullptr, sources);
    velmora::testing::hangCharm(canvas, QStringLiteral("candle"), {800, 600});
    CharmEffects& effects = canvas.effects();

    const Vec2 c = canvas.physics.c;
    // The overlay's redraw box of an animating ambience: (0.6 + 0.95) sizes + 24 points around the body.
    const double half = 1.55 * canvas.physics.size + 24;
    const QRectF dirty = QRectF(c.x - half, c.y - half, 2 * half, 2 * half).toAlignedRect() & QRect(0, 0, 800, 600);
    QImage target(int(dirty.width() * ratio), int(dirty.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    double now = 100;
    auto frame = [&] {
        now += 1.0 / 60;
        canvas.physics.tick(now);
        effects.step(now, canvas.physics.isStill());
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.translate(-dirty.topLeft());
        p.setClipRect(dirty);
        canvas.drawFrame(p, dirty);
    };
    frame();
    for (auto _ : state) {
        // A rev runs for 2.9 s; a new one starts as soon as the last has ended.
        if (rev && !effects.ambience().rev().running())
            effects.ritual();
        frame();
        benchmark::DoNotOptimize(target.constBits());
    }
    if (!effects.ambience().animates())
        state.SkipWithError("the ambience does not animate");
}

void BM_AmbienceRestingCandle(benchmark::State& state)
{
    ambienceFrame(state, candle, false);
}

void BM_AmbienceRestingFlameOnly(benchmark::State& state)
{
    ambienceFrame(state, flameOnly, false);
}

void BM_AmbienceRevFrame(benchmark::State& state)
{
    ambienceFrame(state, car, true);
}

// The resting flame as the desktop repaints it: each frame only the ambience's damage, through the canvas's own
// paint (the cord and body from its kept layer, the flame over them), at the canvas's own pixel ratio.
void BM_AmbienceRestingFlameDamage(benchmark::State& state)
{
    CharmCanvasView::Sources sources = velmora::testing::testSources(velmora::testing::pendantArt(512, 512));
    const QJsonObject description = QJsonDocument::fromJson(flameOnly).object();
    sources.effects = [description](const CharmID&) { return std::optional<QJsonObject>(description); };
    CharmCanvasView canvas(nullptr, sources);
    velmora::testing::hangCharm(canvas, QStringLiteral("candle"), {800, 600});
    double now = 100;
    canvas.effects().ambience().setUptime([&now] { return now; });
    const double ratio = canvas.devicePixelRatioF();
    QImage screen((QSizeF(canvas.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    screen.setDevicePixelRatio(ratio);
    auto repaint = [&](const QRect& area) {
        {
            QPainter p(&screen);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(area, Qt::transparent);
        }
        canvas.render(&screen, area.topLeft(), QRegion(area), QWidget::RenderFlags());
    };
    repaint(canvas.rect());
    double points = 0;
    for (auto _ : state) {
        now += 1.0 / 60;
        canvas.physics.tick(now);
        canvas.effects().step(now, canvas.physics.isStill());
        const std::optional<QRect> damage = canvas.ambienceDamage();
        const QRect area = damage ? *damage : canvas.rect();
        repaint(area);
        points += double(area.width()) * area.height();
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.counters["damagedPoints"] = benchmark::Counter(points, benchmark::Counter::kAvgIterations);
}

// The ambience's own two passes for one frame into the body frame of a 148-point charm, without the canvas:
// the candle at rest, and a rev in full smoke (its puffs at the cap, lights and a backfire showing).
void ambiencePasses(benchmark::State& state, const char* fx, bool rev)
{
    double now = 100;
    CharmAmbience::Host host;
    host.screenPoint = [](double u, double v) { return QPointF(400 + u * 148, 300 + v * 148); };
    host.angle = [] { return 0.0; };
    host.toBody = [](QPointF p) { return p; };
    host.size = [] { return 148.0; };
    host.kick = [](double, double, double) {};
    host.sound = [](const QString&, double, double) {};
    host.uptime = [&now] { return now; };
    CharmAmbience ambience(host);
    ambience.setCharm(QJsonDocument::fromJson(fx).object());
    QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
    const QRectF art(-74, -74, 148, 148);
    for (auto _ : state) {
        if (rev && !ambience.rev().running()) {
            ambience.ritual();
            now += 0.8; // the backfires
        }
        now += 1.0 / 60;
        ambience.step(1.0 / 60, !rev);
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(QRectF(100, 100, 200, 200), QColor(40, 70, 200));
        p.translate(200, 200);
        if (ambience.drawsOnArt())
            ambience.drawOnArt(p, art, 1);
        ambience.draw(p, art, 1);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["puffs"] = double(ambience.rev().smoke.size());
}

void BM_AmbiencePassesCandle(benchmark::State& state)
{
    ambiencePasses(state, candle, false);
}

void BM_AmbiencePassesRev(benchmark::State& state)
{
    ambiencePasses(state, car, true);
}

BENCHMARK(BM_AmbiencePassesCandle)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_AmbiencePassesRev)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_AmbienceRestingCandle)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AmbienceRestingFlameOnly)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AmbienceRestingFlameDamage)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AmbienceRevFrame)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
