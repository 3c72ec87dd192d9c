#include "support/TestAppModel.hpp"

#include "support/TestCatalog.hpp"

#include <QJsonArray>

namespace velmora::test {

TestAppModel::TestAppModel(QJsonObject stored)
{
    const QJsonObject charm{{"id", "nazar"},       {"name", "Nazar"},       {"origin", "o"},
                            {"story", "s"},        {"systemSymbol", "eye"}, {"ritualTitle", "Bless"},
                            {"collection", "World"}};
    defaults_ = std::make_unique<DefaultsStore>(std::make_unique<MemoryDefaultsBackend>(std::move(stored)));
    catalog_ = makeTestCatalog(dir_.path(),
                               QJsonObject{{"collections", QJsonArray{QJsonValue(QJsonArray{"World", "World"})}},
                                           {"charms", QJsonArray{charm}}},
                               *defaults_, network_);
    model_ = std::make_unique<AppModel>(*defaults_, *catalog_, login_, alerts_, bus_);
}

} // namespace velmora::test
