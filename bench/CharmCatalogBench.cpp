/*
 * Measures two costs of a CharmCatalog: taking in a whole catalog document, and finding the art of
 * charms whose files are already on disk. A fixture writes the document into a temporary resource
 * folder and creates the catalog over it, with defaults kept in memory. The adoption benchmarks
 * then pass the same bytes to the catalog again and again, while the art benchmark first fills the
 * catalog's art folder with small files. Setup stays outside the timed loops, and a setup that
 * fails its checks is reported as an error.
 */
#include "platform/AppFolders.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/SafeName.hpp"
#include "services/CharmCatalog.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// The collection is the index modulo 8, so charm 11 goes to drawer3. The 8 must match the number
// of drawers catalogDocument declares, or some charms would name a drawer that the document does
// not list.
QJsonObject charmObject(int i, const QString& art)
{
    const QString id = QStringLiteral("charm%1").arg(i);
    return QJsonObject{{"id", id},
                       {"name", QStringLiteral("Charm %1").arg(i)},
                       {"origin", "Somewhere along the old trade roads"},
                       {"story", QString("A charm that has been handed down for generations. ").repeated(4)},
                       {"assetName", id},
                       {"systemSymbol", "sparkles"},
                       {"ritualTitle", "Make a wish"},
                       {"collection", QStringLiteral("drawer%1").arg(i % 8)},
                       {"loopY", 0.03},
                       {"massY", 0.55},
                       {"art", art},
                       {"fx", QJsonObject{{"particles", "sparkle"}, {"count", 24}, {"sound", "chime"}}}};
}

// A catalog the size of a full release: `charms` charms in eight drawers, six cords, a drop and twenty sounds.
QByteArray catalogDocument(int charms, QStringList* artKeys = nullptr)
{
    QJsonArray collections;
    for (int d = 0; d < 8; ++d)
        collections.append(QJsonArray{QStringLiteral("drawer%1").arg(d), QStringLiteral("Drawer %1").arg(d)});
    QJsonArray list;
    for (int i = 0; i < charms; ++i) {
        // Every charm gets its own key, made from its id and the digits of its index. The keys go
        // to `artKeys` in charm order, for a caller that has to create the files they name.
        const QString key = makeFileKey(QStringLiteral("charm%1").arg(i), QByteArray::number(i), "png");
        if (artKeys)
            artKeys->append(key);
        list.append(charmObject(i, key));
    }
    QJsonArray cords;
    for (int c = 0; c < 6; ++c)
        cords.append(QJsonObject{{"id", QStringLiteral("cord%1").arg(c)},
                                 {"name", "Cord"},
                                 {"art", makeFileKey(QStringLiteral("cord%1").arg(c), "b", "png")},
                                 {"bead", 6},
                                 {"gap", 2},
                                 {"thread", "#223344"},
                                 {"fallback", "#aabbcc"}});
    QJsonObject sounds;
    for (int s = 0; s < 20; ++s)
        sounds.insert(QStringLiteral("sound%1").arg(s), makeFileKey(QStringLiteral("sound%1").arg(s), "s", "wav"));
    // The drop refers to charm1 and charm2, so `charms` must be at least 3 for both to be in the
    // list.
    const QJsonObject doc{{"collections", collections},
                          {"charms", list},
                          {"cords", cords},
                          {"drop", QJsonObject{{"id", "spring"},
                                               {"title", "Spring"},
                                               {"text", "New charms"},
                                               {"featured", QJsonArray{"charm1"}},
                                               {"charms", QJsonArray{"charm1", "charm2"}}}},
                          {"sounds", sounds}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

// The resource file is written and closed before the catalog is created, so that its buffered
// bytes are on disk by then. `catalog` can be null afterwards, so users check it before the first
// call.
struct Fixture {
    explicit Fixture(const QByteArray& resource)
    {
        QDir().mkpath(temp.filePath("resources"));
        QFile file(temp.filePath("resources/catalog.json"));
        file.open(QIODevice::WriteOnly);
        file.write(resource);
        file.close();
        CharmCatalog::Setup setup;
        setup.resourceFolder = temp.filePath("resources");
        setup.applicationFolder = temp.filePath("data/Velmora");
        setup.defaults = &defaults;
        // A loopback URL keeps any request made to this server on the local machine.
        setup.server = QUrl("http://127.0.0.1:9/");
        setup.clock = Clock::system();
        setup.network = &network;
        catalog = CharmCatalog::create(setup);
    }
    // Members are destroyed in reverse order: the catalog goes before the network manager and the
    // defaults it was given as plain pointers, and the temporary folder is removed last. Keep
    // `catalog` at the end.
    QTemporaryDir temp;
    DefaultsStore defaults{std::make_unique<MemoryDefaultsBackend>()};
    QNetworkAccessManager network;
    std::unique_ptr<CharmCatalog> catalog;
};

void adopt(benchmark::State& state, const QByteArray& bytes)
{
    Fixture fixture(bytes);
    if (!fixture.catalog) {
        state.SkipWithError("catalog not built");
        return;
    }
    // Each pass hands over the very bytes the fixture was built from, so this times repeated use
    // of one document, not a change from one to another.
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.catalog->use(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["documentBytes"] = double(bytes.size());
}
// The resource copy that ships in the bundle beside the binary (built by the velmora_catalog target).
void BM_AdoptResourceCatalog(benchmark::State& state)
{
    QFile file(AppFolders::resourceBundle() + "/catalog.json");
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no resource catalog beside the binary: build the velmora_catalog target");
        return;
    }
    // The fixture works on a copy in its own temporary folder; the bundle's file is only read.
    adopt(state, file.readAll());
}
BENCHMARK(BM_AdoptResourceCatalog)->Unit(benchmark::kMicrosecond);

// Larger catalogs of the same shape, for growth.
void BM_AdoptGeneratedCatalog(benchmark::State& state)
{
    adopt(state, catalogDocument(int(state.range(0))));
}
BENCHMARK(BM_AdoptGeneratedCatalog)->Arg(60)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ResolveExistingArt(benchmark::State& state)
{
    QStringList keys;
    Fixture fixture(catalogDocument(1000, &keys));
    if (!fixture.catalog) {
        state.SkipWithError("catalog not built");
        return;
    }
    const QString folder = fixture.catalog->folder() + "/Charms";
    QDir().mkpath(folder);
    // One byte per file is enough, because the timed part asks only for the URL. Each file is
    // flushed and closed when it goes out of scope at the end of its pass.
    for (const QString& key : keys) {
        QFile file(folder + '/' + key);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    const QList<CharmDefinition> charms = fixture.catalog->charms();
    // Each charm must yield a URL with no fetch running for its key, otherwise the loop would time
    // something other than files found on disk. This pass also makes the first artURL call for
    // each charm, which keeps any first-call cost out of the timing.
    for (const CharmDefinition& charm : charms)
        if (!fixture.catalog->artURL(charm) || fixture.catalog->isFetching(*charm.art)) {
            state.SkipWithError("an art file did not resolve from disk");
            return;
        }
    for (auto _ : state)
        for (const CharmDefinition& charm : charms)
            benchmark::DoNotOptimize(fixture.catalog->artURL(charm));
    // One iteration resolves the whole list, so the printed time covers all the charms: 500
    // microseconds for 1000 charms would be 0.5 each. The item rate gives the figure per charm.
    state.SetItemsProcessed(state.iterations() * charms.size());
}
BENCHMARK(BM_ResolveExistingArt)->Unit(benchmark::kMicrosecond);

} // namespace
