#pragma once

#include "models/AppModel.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "platform/AlertPresenter.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"

#include <QImage>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace velmora::test {

// Everything a desktop overlay needs around it, away from the user's files and the network: a catalog of two
// charms ("nazar", "daruma") with opaque disc art in a temporary folder, settings in memory, and the model.
class OverlayScene {
public:
    // False with `error` set when the catalog could not be built.
    bool build(QString* error);

    // The controller's collaborators: this scene's bus, full motion, and sounds written to `sounds` (chimes by
    // name, rituals as "ritual:<id>") instead of played.
    OverlayController::Setup setup(QStringList* sounds);

    // Opaque art: a ring at the top centre and a solid disc below it.
    static QImage discArt();

    AppModel& model() { return *model_; }
    NotificationBus& bus() { return bus_; }

private:
    class NoLoginItem final : public LoginItem {
    public:
        bool isEnabled() const override { return false; }
        bool setEnabled(bool, QString*) override { return true; }
    };
    class QuietAlerts final : public AlertPresenter {
    public:
        void showError(const QString&, const QString&) override {}
    };

    QTemporaryDir dir_;
    QNetworkAccessManager network_;
    NotificationBus bus_;
    NoLoginItem login_;
    QuietAlerts alerts_;
    std::unique_ptr<DefaultsStore> defaults_;
    std::unique_ptr<CharmCatalog> catalog_;
    std::unique_ptr<AppModel> model_;
};

} // namespace velmora::test
