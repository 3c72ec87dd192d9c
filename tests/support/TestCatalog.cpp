#include "support/TestCatalog.hpp"

#include "platform/DefaultsStore.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace velmora::test {

QJsonObject testCharm(const QString& id, bool withArt)
{
    QJsonObject o{{"id", id},
                  {"name", id},
                  {"origin", "o"},
                  {"story", "s"},
                  {"systemSymbol", "eye"},
                  {"ritualTitle", "Bless"},
                  {"collection", "World"}};
    if (withArt)
        o.insert("assetName", id);
    return o;
}

QJsonObject worldCatalog(const QJsonArray& charms, bool withCord)
{
    QJsonObject doc{{"collections", QJsonArray{QJsonValue(QJsonArray{"World", "World"})}}, {"charms", charms}};
    if (withCord)
        doc.insert("cords", QJsonArray{QJsonObject{{"id", "jadeBeads"},
                                                   {"name", "Jade"},
                                                   {"bead", 8},
                                                   {"gap", 3},
                                                   {"thread", "#224422"},
                                                   {"fallback", "#33aa55"}}});
    return doc;
}

std::unique_ptr<CharmCatalog> makeTestCatalog(const QString& folder, const QJsonObject& document,
                                              DefaultsStore& defaults, QNetworkAccessManager& network,
                                              const QMap<QString, QImage>& art, QString* error, const QUrl& server)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const QString res = folder + QStringLiteral("/res");
    QDir().mkpath(res + QStringLiteral("/Charms"));
    for (auto it = art.cbegin(); it != art.cend(); ++it)
        if (!it.value().save(res + QStringLiteral("/Charms/") + it.key() + QStringLiteral(".png")))
            return fail(QStringLiteral("the charm art could not be written"));
    QFile f(res + QStringLiteral("/catalog.json"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QJsonDocument(document).toJson()) <= 0)
        return fail(QStringLiteral("the catalog could not be written"));
    f.close();
    CharmCatalog::Setup setup;
    setup.resourceFolder = res;
    setup.applicationFolder = folder + QStringLiteral("/app");
    setup.defaults = &defaults;
    setup.server = server.isEmpty() ? QUrl(QStringLiteral("http://127.0.0.1:9/")) : server;
    setup.clock = Clock::system();
    setup.network = &network;
    return CharmCatalog::create(setup, error);
}

} // namespace velmora::test
