#pragma once

#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "support/TestAppModel.hpp"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora::test {

// Everything a desktop overlay needs around it, away from the user's files and the network: a catalog of two
// charms ("nazar", "daruma") with opaque disc art in a temporary folder, settings in memory, and the model.
class OverlayScene {
public:
    // False with `error` set when the catalog could not be built.
    bool build(QString* error);
    // The same, with effect descriptions ("fx") for the charms with these ids.
    bool build(QString* error, const QHash<QString, QJsonObject>& effects);
    // The same over this catalog, folder and stored settings; the two disc charms' art is added.
    bool build(QString* error, TestAppModel::Setup setup);
    // The same with the locket charm "photo" as a third charm.
    bool buildWithLocket(QString* error);

    // The controller's collaborators: this scene's bus, full motion, and sounds written to `sounds` (chimes by
    // name, rituals as "ritual:<id>") instead of played.
    OverlayController::Setup setup(QStringList* sounds);

    // Opaque art: a ring at the top centre and a solid disc below it.
    static QImage discArt();

    AppModel& model() { return env_->model(); }
    NotificationBus& bus() { return env_->bus(); }

private:
    std::unique_ptr<TestAppModel> env_;
};

} // namespace velmora::test
