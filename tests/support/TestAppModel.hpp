#pragma once

#include "models/AppModel.hpp"
#include "platform/AlertPresenter.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

namespace velmora::test {

// A settings store over in-memory defaults and a one-charm catalog in a temporary folder, with its own
// notification bus: nothing of the user's and no network.
class TestAppModel {
public:
    explicit TestAppModel(QJsonObject stored = {});

    AppModel& model() { return *model_; }
    DefaultsStore& defaults() { return *defaults_; }
    NotificationBus& bus() { return bus_; }

private:
    class NoLoginItem final : public LoginItem {
    public:
        bool isEnabled() const override { return false; }
        bool setEnabled(bool, QString*) override { return true; }
    };
    class NoAlerts final : public AlertPresenter {
    public:
        void showError(const QString&, const QString&) override {}
    };

    QTemporaryDir dir_;
    QNetworkAccessManager network_;
    NoLoginItem login_;
    NoAlerts alerts_;
    NotificationBus bus_;
    std::unique_ptr<DefaultsStore> defaults_;
    std::unique_ptr<CharmCatalog> catalog_;
    std::unique_ptr<AppModel> model_;
};

} // namespace velmora::test
