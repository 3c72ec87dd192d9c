/*
 * Times CatalogDocument::read on a generated JSON catalog held in memory. The document is built
 * once before the timed loop, so only the reading counts, and its size is reported both as
 * throughput and as a counter.
 */
#include "services/CatalogDocument.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// A catalog of about 1 MB: many charms with stories and effect descriptions, a few cords and a drop.
QByteArray megabyteDocument()
{
    QJsonArray charms;
    const QString story = QString("A charm carried for luck and protection. ").repeated(8);
    // The loop ends on the array's size; each pass appends one charm, so the ids run from charm0
    // to charm1239.
    for (int i = 0; charms.size() < 1240; ++i) {
        const QString id = QStringLiteral("charm%1").arg(i);
        charms.append(QJsonObject{{"id", id},
                                  {"name", id},
                                  {"origin", "Somewhere"},
                                  {"story", story},
                                  {"assetName", id},
                                  {"systemSymbol", "eye"},
                                  {"ritualTitle", "Bless"},
                                  {"collection", "World"},
                                  {"loopY", 0.03},
                                  {"massY", 0.55},
                                  {"art", id + ".0123456789abcdef.png"},
                                  {"fx", QJsonObject{{"v", 1}, {"push", true}}}});
    }
    // The QJsonValue wrapper keeps the pair as one element. Some compilers may take a bare
    // QJsonArray in these braces as a copy, which would flatten the list of pairs.
    QJsonObject doc{{"collections", QJsonArray{QJsonValue(QJsonArray{"World", "World"})}}, {"charms", charms}};
    return QJsonDocument(doc).toJson();
}

void BM_ReadMegabyteCatalog(benchmark::State& state)
{
    const QByteArray bytes = megabyteDocument();
    for (auto _ : state) {
        auto doc = CatalogDocument::read(bytes);
        benchmark::DoNotOptimize(doc);
        // Without this check a refused document would be reported as an ordinary reading time.
        if (!doc)
            state.SkipWithError("document refused");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

} // namespace

BENCHMARK(BM_ReadMegabyteCatalog)->Unit(benchmark::kMillisecond);
