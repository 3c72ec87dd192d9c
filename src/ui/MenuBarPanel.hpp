#pragma once

#include "services/CharmDefinition.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace velmora {

class AppModel;
class ArtHang;
class CharmCatalog;
class CharmPicture;
class CharmStrip;
class DropBanner;
class PanelButton;
class ToggleSwitch;
class NotificationBus;
class UpdateService;
struct ViewServices;

// What the panel shows of the updater.
struct PanelUpdateStatus {
    std::optional<QString> availableVersion; // the newer release a check found
    bool installing = false;
};

// An updater as the panel sees it.
PanelUpdateStatus panelUpdateStatus(const UpdateService& updates);

struct UpdateButtonState {
    bool visible = false;
    QString title;
    bool enabled = false;
};
UpdateButtonState updateButtonState(const PanelUpdateStatus& status);

// The banner shows while the catalog has a drop the user has not seen.
bool dropBannerShown(const CharmCatalog& catalog);

// The content of the tray popover: a remote control for the hung charm. It never drives the charm itself:
// showing, hiding and the ritual are posted as notifications, and a picked charm is written to the model.
class MenuBarPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 320;

    // Showing, hiding and the ritual are posted on the services' bus; the update button follows their updater.
    MenuBarPanel(AppModel& model, const ViewServices& services, std::function<void()> openApp,
                 QWidget* parent = nullptr);

    // 320 wide, as tall as the content; the popover sizes itself by it.
    QSize sizeHint() const override;
    QSize preferredSize() const { return sizeHint(); }

    // The updater's side, replaceable once the updater exists (and by tests).
    void setUpdateSource(std::function<PanelUpdateStatus()> status, std::function<void()> install);
    // Follows this updater (the services' one from the start): the button shows its release and install state,
    // and a click installs.
    void followUpdates(UpdateService& service);
    // Reads the updater's state again.
    void updatesChanged();

    ToggleSwitch* showSwitch() const { return switch_; }
    CharmPicture* headerPicture() const { return picture_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* originLabel() const { return origin_; }
    CharmStrip* strip() const { return strip_; }
    // Why the charm chosen in the strip did not come to the desktop; hidden when it did.
    QLabel* hangNote() const { return hangNote_; }
    PanelButton* ritualButton() const { return ritual_; }
    DropBanner* dropBanner() const { return banner_; }
    PanelButton* updateButton() const { return update_; }
    PanelButton* openButton() const { return open_; }
    PanelButton* quitButton() const { return quit_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildStrip();
    void refresh();
    void refreshBanner();
    void refreshUpdate();
    void reloadArt();
    void applyScheme();

    AppModel& model_;
    CharmCatalog& catalog_;
    NotificationBus& bus_;
    std::function<void()> openApp_;
    std::function<PanelUpdateStatus()> updateStatus_;
    std::function<void()> installUpdate_;
    UpdateService* updates_ = nullptr;

    CharmPicture* picture_;
    QLabel* name_;
    QLabel* origin_;
    ToggleSwitch* switch_;
    CharmStrip* strip_;
    QLabel* hangNote_;
    ArtHang* artHang_;
    PanelButton* ritual_;
    DropBanner* banner_;
    PanelButton* update_;
    PanelButton* open_;
    PanelButton* quit_;
};

} // namespace velmora
