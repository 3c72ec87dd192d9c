#pragma once

#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "support/TestAppModel.hpp"

#include <QImage>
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
    bool buildOf(const QJsonArray& charms, QString* error);

    std::unique_ptr<TestAppModel> env_;
};

} // namespace velmora::test
