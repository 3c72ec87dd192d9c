#pragma once

#include "services/CharmCatalog.hpp"

#include <QJsonObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;

namespace velmora {
class DefaultsStore;
}

namespace velmora::test {

// A catalog built from `document`, written as the resource copy into <folder>/res (art goes into
// <folder>/res/Charms), with its own files in <folder>/app and a catalog host address nothing listens on.
std::unique_ptr<CharmCatalog> makeTestCatalog(const QString& folder, const QJsonObject& document,
                                              DefaultsStore& defaults, QNetworkAccessManager& network);

} // namespace velmora::test
