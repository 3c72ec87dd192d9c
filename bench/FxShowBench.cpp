#include "fx/CharmEffects.hpp"
#include "fx/FxShow.hpp"
#include "fx/FxSounds.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "support/CharmArt.hpp"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <random>

using namespace velmora;

namespace {

// The heaviest show frame: a full list of 1400 particles, sparks with their streaks, smoke puffs, glows and
// trail-shedding stars, spread around the charm.
QJsonObject heaviestShow()
{
    QJsonArray events{
        QJsonObject{{"do", "ring"},
                    {"at", QJsonArray{0.5, 0.5}},
                    {"n", 700},
                    {"v", QJsonArray{20, 220}},
                    {"life", 1000},
                    {"gravity", 0},
                    {"drag", 2},
                    {"width", 1.6}},
        QJsonObject{{"do", "smoke"},
                    {"at", QJsonArray{0.5, 0.5}},
                    {"n", 300},
                    {"r", 14},
                    {"spread", 160},
                    {"rise", 0},
                    {"life", 1000}},
        QJsonObject{{"do", "ring"},
                    {"at", QJsonArray{0.5, 0.5}},
                    {"n", 150},
                    {"v", QJsonArray{20, 160}},
                    {"life", 1000},
                    {"gravity", 0},
                    {"kind", "glow"},
                    {"width", 3}},
        QJsonObject{{"do", "bits"},
                    {"at", QJsonArray{0.5, 0.5}},
                    {"n", 50},
                    {"v", QJsonArray{20, 160}},
                    {"life", 1000},
                    {"gravity", 0}},
    };
    for (int i = 0; i < 200; ++i) {
        const double a = 2 * 3.14159265 * i / 200;
        events.append(QJsonObject{{"do", "comet"},
                                  {"at", QJsonArray{0.5, 0.5}},
                                  {"height", 0},
                                  {"lifeAdd", 1000},
                                  {"vy", 120 * std::sin(a)},
                                  {"vx", 120 * std::cos(a)},
                                  {"gravity", 0},
                                  {"r", 2.6},
                                  {"color", "gold"}});
    }
    return QJsonObject{{"events", events}, {"length", 1000}, {"room", 1.1}};
}

// Draws from a fixed seed, so every run measures the same frame.
ShowRandom seeded()
{
    auto engine = std::make_shared<std::mt19937_64>(7);
    ShowRandom r;
    r.uniform = [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); };
    r.bits = [engine] { return (*engine)(); };
    return r;
}

// A charm that hangs still with its art's centre at `centre`.
FxShow::Host stillCharm(QPointF centre)
{
    FxShow::Host host;
    host.artPoint = [centre](double u, double v) { return centre + QPointF((u - 0.5) * 148, (v - 0.5) * 148); };
    host.size = [] { return 148.0; };
    host.kick = [](bool, double, double, double, double) {};
    return host;
}

FxSounds::Services silent()
{
    FxSounds::Services s;
    s.soundEnabled = [] { return false; };
    return s;
}

// A show step of 1400 particles (the physics, the events' due checks and the rebuild of the list).
void BM_ShowStep(benchmark::State& state)
{
    FxSounds sounds(silent());
    FxShow show(stillCharm({326, 200}), sounds, seeded());
    const QJsonObject description = heaviestShow();
    show.start(description);
    show.step(0.05);
    if (show.particles().size() != FxShow::maxParticles)
        state.SkipWithError("the list is not full");
    for (auto _ : state) {
        show.step(1.0 / 240);
        benchmark::DoNotOptimize(show.particles().data());
        if (show.clock() > FxShow::maxLength - 1) {
            state.PauseTiming(); // a show never outlasts its cap: play it again from a full list
            show.stop();
            show.start(description);
            show.step(0.05);
            state.ResumeTiming();
        }
    }
    state.counters["particles"] = double(show.particles().size());
}

// One desktop frame of the charm with the heaviest show, through the canvas's own drawing into the overlay's
// dirty box, at size 148 and the ratio given.
void BM_ShowFrame(benchmark::State& state)
{
    const double ratio = double(state.range(0));
    const bool showOnly = state.range(1) != 0;
    const QImage art = velmora::testing::pendantArt(512, 512);
    CharmCanvasView::Sources sources = velmora::testing::testSources(art);
    const QJsonObject fx{{"show", heaviestShow()}};
    sources.effects = [fx](const CharmID&) { return std::optional<QJsonObject>(fx); };
    sources.soundURL = [](const QString&) { return std::optional<QUrl>(); };
    CharmCanvasView canvas(nullptr, sources);
    canvas.resize(900, 700);
    CharmDefinition charm;
    charm.id = CharmID(QStringLiteral("chakri"));
    canvas.setCharm(charm);
    canvas.physics.layout({900, 700}, 148, 248, 450, charm.shape());
    canvas.physics.settle();
    CharmEffects& effects = canvas.effects();
    if (!effects.ritual().own)
        state.SkipWithError("the show did not start");
    for (int i = 0; i <= 12; ++i)
        effects.step(100 + i / 60.0, false); // the sparks spread for 0.2 s
    if (effects.show().particles().size() < FxShow::maxParticles - 10)
        state.SkipWithError("the list is not full");

    QList<QPointF> rope;
    for (const Vec2& p : canvas.physics.ropePoints())
        rope.append(QPointF(p.x, p.y));
    const QPointF mass(canvas.physics.c.x, canvas.physics.c.y);
    const QRectF dirty =
        placement::redrawBox(mass, rope, 148, 0.6, effects.show().room()).toAlignedRect() & QRect(0, 0, 900, 700);

    QRectF bounds;
    for (const FxShow::P& p : effects.show().particles())
        bounds |= QRectF(p.x - p.size, p.y - p.size, 2 * p.size, 2 * p.size);

    QImage target(int(dirty.width() * ratio), int(dirty.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    auto frame = [&] {
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.translate(-dirty.topLeft());
        p.setClipRect(dirty);
        if (showOnly)
            effects.show().draw(p);
        else
            canvas.drawFrame(p, dirty);
    };
    frame();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["particles"] = double(effects.show().particles().size());
    state.counters["dirtyPoints"] = dirty.width() * dirty.height();
    state.counters["particleBoxPoints"] = bounds.width() * bounds.height();
}

// Each catalog show, played headless from start to end: how far from the charm's centre its particles reach
// (in charm sizes), against the half side of the box the overlay repaints for it.
void BM_CatalogShowReach(benchmark::State& state)
{
    QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/catalog/catalog.source.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no catalog source");
        return;
    }
    const QJsonArray charms = QJsonDocument::fromJson(file.readAll()).object().value("charms").toArray();
    double worstSlack = 1e9;
    for (auto _ : state) {
        for (const QJsonValue& charm : charms) {
            const QJsonObject show = charm["fx"]["show"].toObject();
            if (show.isEmpty())
                continue;
            FxSounds sounds(silent());
            FxShow fx(stillCharm({500, 300}), sounds, seeded());
            double reach = 0;
            for (int run = 0; run < 3; ++run) { // the variants of a show that has them
                fx.start(show);
                for (int i = 0; i < 60 * 40 && fx.active(); ++i) {
                    fx.step(1.0 / 60);
                    for (const FxShow::P& p : fx.particles()) {
                        // A smoke puff grows to 1.8 times its size; a star's halo is 2.6 times.
                        const double grow = p.kind == FxShow::Kind::smoke  ? 1.8
                                            : p.kind == FxShow::Kind::star ? 2.6
                                                                           : 1;
                        const double r =
                            std::max(std::abs(p.x - 500), std::abs(p.y - 300)) + grow * std::max(p.size, 0.0);
                        reach = std::max(reach, r);
                    }
                }
            }
            const double halfSide = (show.value("room").toDouble(1.1) + 0.95) * 148 + 24;
            worstSlack = std::min(worstSlack, halfSide - reach);
            const std::string id = charm["id"].toString().toStdString();
            state.counters[id + "_reach"] = reach / 148;
            state.counters[id + "_box"] = halfSide / 148;
        }
    }
    state.counters["worstSlackPoints"] = worstSlack;
}

BENCHMARK(BM_ShowStep)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ShowFrame)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CatalogShowReach)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
