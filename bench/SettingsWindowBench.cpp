#include "models/AppModel.hpp"
#include "support/CharmArt.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestCatalog.hpp"
#include "support/TestViewServices.hpp"
#include "ui/Brand.hpp"
#include "ui/CollectionView.hpp"
#include "ui/LiveCharm.hpp"
#include "ui/MenuBarPanel.hpp"
#include "ui/SettingsView.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include <memory>
#include <utility>

using namespace velmora;

namespace {

constexpr int kCharms = 655;
constexpr int kDrawers = 27;

// A catalog of 655 charms over 27 drawers, every one with art on disk, the first drawer holding 200 of them (a
// big drawer to scroll); built once.
test::TestAppModel& environment()
{
    static std::unique_ptr<test::TestAppModel> env = [] {
        test::TestAppModel::Setup setup;
        QJsonArray drawers;
        for (int d = 0; d < kDrawers; ++d)
            drawers.append(QJsonArray{QString("D%1").arg(d), QString("Drawer %1").arg(d)});
        QJsonArray charms;
        const QImage art = velmora::testing::pendantArt(256, 320);
        for (int i = 0; i < kCharms; ++i) {
            const QString id = QString("c%1").arg(i);
            const int drawer = i < 200 ? 0 : 1 + i % (kDrawers - 1);
            charms.append(QJsonObject{{"id", id},
                                      {"name", QString("Charm %1").arg(i)},
                                      {"origin", QString("Place %1").arg(i % 40)},
                                      {"story", QString("A story of luck number %1 and its keepers.").arg(i)},
                                      {"systemSymbol", "sparkles"},
                                      {"ritualTitle", "Bless"},
                                      {"collection", QString("D%1").arg(drawer)},
                                      {"assetName", id}});
            setup.art.insert(id, art);
        }
        setup.catalog = QJsonObject{{"collections", drawers}, {"charms", charms}};
        setup.stored = QJsonObject{{"selectedCharm", "c0"}};
        return std::make_unique<test::TestAppModel>(std::move(setup));
    }();
    return *env;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Opening the settings window: the view built, shown and painted once at 1040 × 700.
void BM_OpenSettingsWindow(benchmark::State& state)
{
    AppModel& model = environment().model();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto view = std::make_unique<SettingsView>(model, velmora::test::viewServices());
        view->resize(1040, 700);
        view->show();
        settle();
        QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
        view->render(&frame);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

// Scrolling the big drawer by one screen and painting it.
void BM_ScrollAScreen(benchmark::State& state)
{
    AppModel& model = environment().model();
    SettingsView view(model, velmora::test::viewServices());
    view.resize(1040, 700);
    view.show();
    settle();
    QScrollBar* bar = view.collection()->grid()->verticalScrollBar();
    QImage frame(view.collection()->grid()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        settle();
        view.collection()->grid()->render(&frame);
    }
}
BENCHMARK(BM_ScrollAScreen)->Unit(benchmark::kMillisecond);

// A search over all 655 charms, typed as one letter, and its first screen painted.
void BM_Search(benchmark::State& state)
{
    AppModel& model = environment().model();
    SettingsView view(model, velmora::test::viewServices());
    view.resize(1040, 700);
    view.show();
    settle();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        view.searchField()->setText(flip ? "luck 4" : "Place 1");
        flip = !flip;
        settle();
        view.render(&frame);
    }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

// One frame of the live preview at the collection page's size: the physics step, the effects and the paint of
// the whole stage (gradient, cord and charm) at the given pixel ratio.
void BM_PreviewFrame(benchmark::State& state)
{
    const double ratio = double(state.range(0));
    AppModel& model = environment().model();
    LiveCharm::Setup setup;
    setup.ticker = [](double, std::function<void(double)>) { return std::unique_ptr<FrameTicker>(); };
    setup.sources = CharmCanvasView::Sources::from(model.catalog());
    LiveCharm preview(18, nullptr, std::move(setup));
    preview.resize(270, 290);
    preview.show();
    settle();
    preview.updateCharm(model.catalog().charms().first(), model);
    QImage frame(QSize(270, 290) * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    double now = 1000;
    const bool tick = state.range(1) & 1;
    const bool paint = state.range(1) & 2;
    for (auto _ : state) {
        now += 1.0 / 60;
        preview.canvas().physics.kick({40, 0}, 0.2, 0.3); // keep it swinging
        if (tick)
            preview.frameTick(now);
        else
            preview.canvas().physics.tick(now);
        if (paint) {
            QPainter p(&frame);
            preview.render(&p);
        }
    }
}
// Second argument: 3 the whole frame; 1 the step alone; 2 the paint with only the physics stepped.
BENCHMARK(BM_PreviewFrame)->Args({1, 3})->Args({2, 3})->Args({1, 1})->Args({1, 2})->Unit(benchmark::kMillisecond);

// The stage look alone at 420 × 520 points, painted whole each frame as a preview does.
void BM_StagePaint(benchmark::State& state)
{
    const double ratio = double(state.range(0));
    QImage frame(QSize(420, 520) * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        QPainter p(&frame);
        paintCharmStage(p, QRectF(0.5, 0.5, 419, 519), 22, ColorScheme::light, [](QPainter&) {});
    }
}
BENCHMARK(BM_StagePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A hostile catalog of 30,000 charms without art (about as many as a catalog file within the reader's 8 MiB holds), built once.
test::TestAppModel& hugeEnvironment()
{
    static std::unique_ptr<test::TestAppModel> env = [] {
        test::TestAppModel::Setup setup;
        QJsonArray charms;
        for (int i = 0; i < 30000; ++i)
            charms.append(QJsonObject{{"id", QString("h%1").arg(i)},
                                      {"name", QString("Charm %1").arg(i)},
                                      {"origin", "Here"},
                                      {"story", "A story."},
                                      {"systemSymbol", "sparkles"},
                                      {"ritualTitle", "Bless"},
                                      {"collection", "World"}});
        setup.catalog = test::worldCatalog(charms);
        setup.stored = QJsonObject{{"selectedCharm", "h15000"}};
        return std::make_unique<test::TestAppModel>(std::move(setup));
    }();
    return *env;
}

// Opening the tray panel with the whole catalog in its strip: 655 charms, or the hostile 30,000.
void BM_OpenPanel(benchmark::State& state)
{
    AppModel& model = state.range(0) ? hugeEnvironment().model() : environment().model();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto panel = std::make_unique<MenuBarPanel>(model, velmora::test::viewServices(), [] {});
        panel->resize(panel->sizeHint());
        panel->show();
        settle();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPanel)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
