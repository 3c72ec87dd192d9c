#pragma once

#include "services/CharmCatalog.hpp"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace velmora {
class DefaultsStore;
}

namespace velmora::test {

// A charm of the "World" collection named after its id, with the art "<id>" when `withArt`.
QJsonObject testCharm(const QString& id, bool withArt = false);

// A catalog document of `charms` in the one collection "World", with the jade bead cord when `withCord`.
QJsonObject worldCatalog(const QJsonArray& charms, bool withCord = false);

// A catalog built from `document`, written as the resource copy into <folder>/res with each of `art` saved as
// <folder>/res/Charms/<name>.png, with its own files in <folder>/app and the catalog host `server` (empty: an
// address nothing listens on). Null with `error` set when any of it could not be written or the catalog could
// not be built.
std::unique_ptr<CharmCatalog> makeTestCatalog(const QString& folder, const QJsonObject& document,
                                              DefaultsStore& defaults, QNetworkAccessManager& network,
                                              const QMap<QString, QImage>& art = {}, QString* error = nullptr,
                                              const QUrl& server = {});

} // namespace velmora::test
