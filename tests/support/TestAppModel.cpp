#include "support/TestAppModel.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::test {

TestAppModel::TestAppModel(QJsonObject stored)
{
    const QJsonObject charm{{"id", "nazar"},       {"name", "Nazar"},       {"origin", "o"},
                            {"story", "s"},        {"systemSymbol", "eye"}, {"ritualTitle", "Bless"},
                            {"collection", "World"}};
    QDir().mkpath(dir_.filePath("res"));
    QFile file(dir_.filePath("res/catalog.json"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(QJsonObject{{"collections", QJsonArray{QJsonArray{"World", "World"}}},
                                             {"charms", QJsonArray{charm}}})
                       .toJson());
        file.close();
    }
    defaults_ = std::make_unique<DefaultsStore>(std::make_unique<MemoryDefaultsBackend>(std::move(stored)));
    CharmCatalog::Setup setup;
    setup.resourceFolder = dir_.filePath("res");
    setup.applicationFolder = dir_.filePath("app");
    setup.defaults = defaults_.get();
    setup.server = QUrl("http://127.0.0.1:9/");
    setup.clock = Clock::system();
    setup.network = &network_;
    catalog_ = CharmCatalog::create(setup);
    model_ = std::make_unique<AppModel>(*defaults_, *catalog_, login_, alerts_, bus_);
}

} // namespace velmora::test
