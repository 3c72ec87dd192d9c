#include "support/TestCatalog.hpp"

#include "platform/DefaultsStore.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace velmora::test {

std::unique_ptr<CharmCatalog> makeTestCatalog(const QString& folder, const QJsonObject& document,
                                              DefaultsStore& defaults, QNetworkAccessManager& network)
{
    const QString res = folder + QStringLiteral("/res");
    QDir().mkpath(res + QStringLiteral("/Charms"));
    QFile f(res + QStringLiteral("/catalog.json"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    f.write(QJsonDocument(document).toJson());
    f.close();
    CharmCatalog::Setup setup;
    setup.resourceFolder = res;
    setup.applicationFolder = folder + QStringLiteral("/app");
    setup.defaults = &defaults;
    setup.server = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    setup.clock = Clock::system();
    setup.network = &network;
    return CharmCatalog::create(setup);
}

} // namespace velmora::test
