#include "support/TestAppModel.hpp"

#include "support/TestCatalog.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::test {

namespace {

TestAppModel::Setup withStored(QJsonObject stored)
{
    TestAppModel::Setup setup;
    setup.stored = std::move(stored);
    return setup;
}

} // namespace

TestAppModel::Setup TestAppModel::bundledCatalog(QJsonObject stored, const QJsonObject& drop)
{
    const QString bundle = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/share/velmora/Velmora_Velmora.bundle";
    QFile file(bundle + "/catalog.json");
    QJsonObject doc;
    if (file.open(QIODevice::ReadOnly))
        doc = QJsonDocument::fromJson(file.readAll()).object();
    Setup setup;
    for (const QJsonValue& v : doc.value("charms").toArray()) {
        const QString asset = v.toObject().value("assetName").toString();
        if (!asset.isEmpty())
            setup.art.insert(asset, QImage(bundle + "/Charms/" + asset + ".png"));
    }
    if (drop.isEmpty())
        doc.remove("drop");
    else
        doc.insert("drop", drop);
    setup.catalog = doc;
    setup.stored = std::move(stored);
    setup.bus = &NotificationBus::shared();
    return setup;
}

TestAppModel::TestAppModel(QJsonObject stored) : TestAppModel(withStored(std::move(stored))) {}

TestAppModel::TestAppModel(Setup setup)
{
    if (setup.bus)
        bus_ = setup.bus;
    auto backend = std::make_unique<MemoryDefaultsBackend>(std::move(setup.stored));
    memory_ = backend.get();
    defaults_ = std::make_unique<DefaultsStore>(std::move(backend));
    if (setup.folder.isEmpty() && !dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    if (setup.catalog.isEmpty()) {
        QJsonObject nazar = testCharm(QStringLiteral("nazar"));
        nazar.insert("name", "Nazar");
        setup.catalog = worldCatalog(QJsonArray{nazar});
    }
    catalog_ = makeTestCatalog(setup.folder.isEmpty() ? dir_.path() : setup.folder, setup.catalog, *defaults_, network_,
                               setup.art, &error_, setup.server);
    if (!catalog_)
        return;
    model_ = std::make_unique<AppModel>(*defaults_, *catalog_, setup.login ? *setup.login : login_,
                                        setup.alerts ? *setup.alerts : alerts_, *bus_);
}

TestAppModel::Setup withNazarDrop(bool seen)
{
    QJsonObject nazar = testCharm("nazar");
    nazar.insert("name", "Nazar");
    QJsonObject doc = worldCatalog(QJsonArray{nazar});
    doc.insert("drop", QJsonObject{{"id", "winter"},
                                   {"title", "Winter Sky"},
                                   {"text", "New charms."},
                                   {"featured", QJsonArray{"nazar"}},
                                   {"charms", QJsonArray{"nazar"}}});
    TestAppModel::Setup setup;
    setup.catalog = doc;
    setup.stored = QJsonObject{{"dropSeen", seen ? "winter" : "autumn"}, {"charmVisible", false}};
    return setup;
}

} // namespace velmora::test
