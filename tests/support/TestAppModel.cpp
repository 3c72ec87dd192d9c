#include "support/TestAppModel.hpp"

#include "support/TestCatalog.hpp"

#include <QJsonArray>

namespace velmora::test {

namespace {

TestAppModel::Setup withStored(QJsonObject stored)
{
    TestAppModel::Setup setup;
    setup.stored = std::move(stored);
    return setup;
}

} // namespace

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
    catalog_ = makeTestCatalog(setup.folder.isEmpty() ? dir_.path() : setup.folder, setup.catalog, *defaults_,
                               network_, setup.art, &error_, setup.server);
    if (!catalog_)
        return;
    model_ = std::make_unique<AppModel>(*defaults_, *catalog_, setup.login ? *setup.login : login_,
                                        setup.alerts ? *setup.alerts : alerts_, *bus_);
}

} // namespace velmora::test
