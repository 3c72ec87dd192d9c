#pragma once

#include "ui/PanelButton.hpp"

#include "services/ShortcutModels.hpp"
#include "services/UpdateService.hpp"

#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace velmora {

class AppModel;
class NotificationBus;
class ToggleSwitch;

// The state of the general page's update button as the updater's state decides it.
struct GeneralUpdateButton {
    QString title;
    bool enabled = true;
    bool installs = false; // a press installs; otherwise it checks
};
GeneralUpdateButton generalUpdateButton(const std::optional<QString>& availableVersion, bool installing);

// The rows of a key picker: every key but the one the other hot key holds, in their order, each as the
// modifier's prefix followed by the key's name.
QList<ShortcutKey> offeredKeys(ShortcutKey otherKey);

// The General page: showing the charm and where it hangs, sounds, the two hot keys, launch at login, the
// version and the updater. It owns nothing: every control shows the store's value and writes through it.
class GeneralPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString latestText = QStringLiteral("You have the latest version.");
    // A check that could not be made says so; it never passes for "latest".
    static inline const QString failedText =
        QStringLiteral("Couldn't check for updates. Check your internet connection and try again.");
    static QString statusText(UpdateService::CheckResult result);
    // Why the last install did not happen, shown until the next check; empty for none.
    static QString problemText(InstallProblem problem);

    GeneralPage(AppModel& model, UpdateService& updates, NotificationBus& bus, QWidget* parent = nullptr);

    ToggleSwitch* showCharmSwitch() const { return show_; }
    ToggleSwitch* besideClockSwitch() const { return besideClock_; }
    ToggleSwitch* behindWindowsSwitch() const { return behind_; }
    ToggleSwitch* soundSwitch() const { return sound_; }
    ToggleSwitch* launchSwitch() const { return launch_; }
    QPushButton* ritualButton() const { return ritual_; }
    QComboBox* modifierPicker() const { return modifier_; }
    QComboBox* togglePicker() const { return toggle_; }
    QComboBox* ritualPicker() const { return ritualKey_; }
    QLabel* versionLabel() const { return version_; }
    QPushButton* updateButton() const { return update_; }
    QLabel* statusLabel() const { return status_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void pressUpdate();
    void showStatus();

    AppModel& model_;
    UpdateService& updates_;
    NotificationBus& bus_;
    bool refreshQueued_ = false;
    int generation_ = 0;  // a new one each time the page is shown; a check of an older one writes nothing
    QString checkStatus_; // how the last check from this page ended

    ToggleSwitch* show_;
    ToggleSwitch* besideClock_;
    ToggleSwitch* behind_;
    ToggleSwitch* sound_;
    QPushButton* ritual_;
    QComboBox* modifier_;
    QComboBox* toggle_;
    QComboBox* ritualKey_;
    ToggleSwitch* launch_;
    QLabel* version_;
    PanelButton* update_;
    QLabel* status_;
};

} // namespace velmora
