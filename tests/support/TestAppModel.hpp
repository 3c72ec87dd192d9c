#pragma once

#include "models/AppModel.hpp"
#include "platform/AlertPresenter.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"

#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <QTemporaryDir>

#include <memory>

namespace velmora::test {

// Login at start-up off; every change is accepted.
class NoLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return false; }
    bool setEnabled(bool, QString*) override { return true; }
};

// Errors go nowhere.
class QuietAlerts final : public AlertPresenter {
public:
    void showError(const QString&, const QString&) override {}
};

// A settings store over in-memory defaults and a test catalog in a temporary folder, with its own notification
// bus: nothing of the user's and no network.
class TestAppModel {
public:
    struct Setup {
        QJsonObject stored;         // the defaults it starts with
        QJsonObject catalog;        // empty: the one charm "nazar"
        QMap<QString, QImage> art;  // saved as the catalog's art, by asset name
        QString folder;             // empty: a temporary folder of its own
        LoginItem* login = nullptr; // null: a quiet one that is always off
        AlertPresenter* alerts = nullptr;
        NotificationBus* bus = nullptr; // null: its own
        QUrl server;                    // the catalog host; empty: an address nothing listens on
    };

    // The catalog the application carries (the build's resource bundle) with its art, the defaults `stored` and
    // the shared notification bus; with `drop`, that drop instead of the catalog's own (none when empty).
    static Setup bundledCatalog(QJsonObject stored, const QJsonObject& drop = {});

    explicit TestAppModel(QJsonObject stored = {});
    explicit TestAppModel(Setup setup);

    // False with error() when the catalog could not be built; then there is no model.
    bool isValid() const { return model_ != nullptr; }
    QString error() const { return error_; }

    AppModel& model() { return *model_; }
    DefaultsStore& defaults() { return *defaults_; }
    MemoryDefaultsBackend& memory() { return *memory_; }
    CharmCatalog& catalog() { return *catalog_; }
    NotificationBus& bus() { return *bus_; }

private:
    QTemporaryDir dir_;
    QNetworkAccessManager network_;
    NoLoginItem login_;
    QuietAlerts alerts_;
    NotificationBus ownBus_;
    NotificationBus* bus_ = &ownBus_;
    QString error_;
    MemoryDefaultsBackend* memory_ = nullptr;
    std::unique_ptr<DefaultsStore> defaults_;
    std::unique_ptr<CharmCatalog> catalog_;
    std::unique_ptr<AppModel> model_;
};

// The charm "nazar" with a drop ("winter") that brings it and that the user has seen (`seen`) or not; the charm
// is not on the desktop.
TestAppModel::Setup withNazarDrop(bool seen);

} // namespace velmora::test
