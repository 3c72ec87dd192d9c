#include "models/AppModel.hpp"
#include "support/EventLoopRuns.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestViewServices.hpp"
#include "ui/CollectionView.hpp"
#include "ui/LiveCharm.hpp"
#include "ui/MenuBarPanel.hpp"
#include "ui/SettingsView.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdlib>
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
            QFile::copy(
                host + QStringLiteral("/art/") + key,
                folder.filePath(
                    QStringLiteral("res/Charms/%1.png").arg(charm.value(QStringLiteral("assetName")).toString())));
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
// was opened and closed. The figures are in MB: before the window was made, after it was opened on its first
// drawer and closed, with every drawer browsed, after it closed again (the figure to watch) and after the panel.
// In a fresh process; empty, with `error` set, when the catalog is missing.
QJsonObject browseOnce(QString* error)
{
    QTemporaryDir folder;
    const auto env = hostCatalog(folder);
    if (!env) {
        *error = QStringLiteral("the build's catalog host tree is missing (build the velmora_catalog target)");
        return {};
    }
    AppModel& model = env->model();
    QElapsedTimer wall;
    wall.start();
    bench::runFor(100);
    const double before = residentMegabytes();
    SettingsView view(model, velmora::test::viewServices());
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

    MenuBarPanel panel(model, velmora::test::viewServices(), [] {});
    panel.resize(panel.sizeHint());
    panel.show();
    settle();
    panel.render(&frame);
    panel.hide();
    bench::runFor(100);
    return QJsonObject{{"seconds", double(wall.nsecsElapsed()) / 1e9},
                       {"charms", charms},
                       {"MB_before", before},
                       {"MB_first_closed", firstClosed},
                       {"MB_open", open},
                       {"MB_closed", closed},
                       {"MB_after_panel", residentMegabytes()}};
}

// Where a child process writes its figures; set in the child only.
constexpr const char* resultVariable = "VELMORA_BENCH_MEMORY_RESULT";

// Each repetition browses in a process of its own (this program again, running this benchmark alone), so that
// none starts from what an earlier one left resident.
void BM_ResidentAfterBrowsing(benchmark::State& state)
{
    if (const char* result = std::getenv(resultVariable)) {
        // The child: measure, hand the figures over, report nothing of its own worth reading.
        QString error;
        const QJsonObject figures = browseOnce(&error);
        QSaveFile file(QString::fromLocal8Bit(result));
        if (figures.isEmpty() || !file.open(QIODevice::WriteOnly)) {
            state.SkipWithError(error.isEmpty() ? "no result file" : qPrintable(error));
            return;
        }
        file.write(QJsonDocument(figures).toJson());
        file.commit();
        for (auto _ : state)
            state.SetIterationTime(figures.value(QStringLiteral("seconds")).toDouble());
        return;
    }
    QTemporaryDir results;
    QJsonObject figures;
    for (auto _ : state) {
        const QString path = results.filePath(QStringLiteral("figures.json"));
        QFile::remove(path);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(resultVariable), path);
        child.setProcessEnvironment(environment);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--benchmark_filter=^BM_ResidentAfterBrowsing/")});
        const bool ran =
            child.waitForFinished(600000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        QFile file(path);
        if (ran && file.open(QIODevice::ReadOnly))
            figures = QJsonDocument::fromJson(file.readAll()).object();
        if (!ran || figures.isEmpty()) {
            state.SkipWithError("the browsing process failed (see its messages above)");
            break;
        }
        state.SetIterationTime(figures.value(QStringLiteral("seconds")).toDouble());
    }
    if (state.error_occurred())
        return;
    for (const char* name : {"charms", "MB_before", "MB_first_closed", "MB_open", "MB_closed", "MB_after_panel"})
        state.counters[name] = figures.value(QLatin1String(name)).toDouble();
}
BENCHMARK(BM_ResidentAfterBrowsing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
