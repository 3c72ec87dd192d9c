#include "models/AppModel.hpp"
#include "support/EventLoopRuns.hpp"
#include "support/TestAppModel.hpp"
#include "ui/CollectionView.hpp"
#include "ui/LiveCharm.hpp"
#include "ui/MenuBarPanel.hpp"
#include "ui/SettingsView.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

using namespace velmora;

namespace {

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The host's whole catalog as the build made it, every picture on disk.
std::unique_ptr<test::TestAppModel> hostCatalog(QTemporaryDir& folder)
{
    const QString host = QStringLiteral(VELMORA_BUILD_DIR "/catalog-host");
    QFile file(host + QStringLiteral("/catalog.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
    QDir().mkpath(folder.filePath(QStringLiteral("res/Charms")));
    for (const QJsonValue& v : doc.value(QStringLiteral("charms")).toArray()) {
        const QJsonObject charm = v.toObject();
        const QString key = charm.value(QStringLiteral("art")).toString();
        if (!key.isEmpty())
            QFile::copy(host + QStringLiteral("/art/") + key,
                        folder.filePath(QStringLiteral("res/Charms/%1.png").arg(charm.value(QStringLiteral("assetName")).toString())));
    }
    test::TestAppModel::Setup setup;
    setup.catalog = doc;
    setup.folder = folder.path();
    setup.stored = QJsonObject{{"selectedCharm", "nazar"}};
    auto env = std::make_unique<test::TestAppModel>(std::move(setup));
    return env->isValid() ? std::move(env) : nullptr;
}

// Resident memory after browsing every drawer of the settings window (every screen of cards, every charm in
// the preview) and closing the window, which the app keeps for its next opening; then after the tray panel
// was opened and closed. The counters are in MB: before the window was made, after it was opened on its first
// drawer and closed, with every drawer browsed, after it closed again (the figure to watch) and after the panel.
void BM_ResidentAfterBrowsing(benchmark::State& state)
{
    QTemporaryDir folder;
    const auto env = hostCatalog(folder);
    if (!env) {
        state.SkipWithError("the build's catalog host tree is missing (build the velmora_catalog target)");
        return;
    }
    AppModel& model = env->model();
    for (auto _ : state) {
        bench::runFor(100);
        const double before = residentMegabytes();
        SettingsView view(model);
        view.resize(1040, 700);
        view.show();
        settle();
        QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&frame);
        view.hide();
        bench::runFor(3500);
        const double firstClosed = residentMegabytes();
        view.show();
        settle();
        int charms = 0;
        for (const Drawer& drawer : model.catalog().drawers()) {
            view.setPage(SettingsView::Page::ofDrawer(drawer.id));
            settle();
            CollectionView* page = view.collection();
            QScrollBar* bar = page->grid()->verticalScrollBar();
            for (int at = 0;; at += bar->pageStep()) {
                bar->setValue(at);
                settle();
                view.render(&frame);
                if (at >= bar->maximum())
                    break;
            }
            for (const CharmDefinition& charm : page->charms()) {
                page->browse(charm.id);
                settle();
                page->preview()->render(&frame);
                ++charms;
            }
        }
        const double open = residentMegabytes();
        view.hide();
        // Longer than the depth layers are kept after their last use.
        bench::runFor(3500);
        const double closed = residentMegabytes();

        MenuBarPanel panel(model, [] {});
        panel.resize(panel.sizeHint());
        panel.show();
        settle();
        panel.render(&frame);
        panel.hide();
        bench::runFor(100);
        state.counters["charms"] = charms;
        state.counters["MB_before"] = before;
        state.counters["MB_first_closed"] = firstClosed;
        state.counters["MB_open"] = open;
        state.counters["MB_closed"] = closed;
        state.counters["MB_after_panel"] = residentMegabytes();
    }
}
BENCHMARK(BM_ResidentAfterBrowsing)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
