#pragma once

#include "app/DesktopOverlay.hpp"
#include "app/UrlCommand.hpp"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace velmora {

class AppModel;
class GlobalHotKeyManager;
class AlertPresenter;
class NotificationBus;
class SingleInstance;

// The application's life: what comes up in which order at launch, the tray icon with its popover and menu,
// the settings window, the URL commands and the two notifications that show, hide and bless the charm.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Setup {
        std::function<std::unique_ptr<CharmOverlay>(AppModel&)> makeOverlay = makeDesktopOverlay;
        std::function<QWidget*(AppModel&, std::function<void()>)> makeMenuBarPanel;
        std::function<QWidget*(AppModel&)> makeSettingsView;
        // The catalog refresh and the updater; tests leave them off so nothing reaches the network.
        bool startServices = true;
        // The move into ~/Applications: the running app folder (empty: this process's own), the question
        // (true: move), the error alerts (null: message boxes) and the relaunch of the copy. Tests replace them.
        QString appFolder;
        std::function<bool()> askToMove;
        AlertPresenter* alerts = nullptr;
        std::function<void(const QString& folder)> relaunch;
        // What interrupted installs and moves left beside the app folder before this time (seconds since the
        // epoch; 0: this process's start) is removed at launch.
        qint64 startedAt = 0;
        // Whether the desktop shows tray icons; without one, launching says how to reach the app.
        std::function<bool()> trayAvailable;
    };

    AppDelegate(AppModel& model, NotificationBus& bus, QObject* parent = nullptr);
    AppDelegate(AppModel& model, NotificationBus& bus, Setup setup, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launch callbacks, in the order the entry point calls them. `urls` delivers later launches' messages.
    void applicationWillFinishLaunching(SingleInstance* urls);
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // A URL (or the empty message of a plain second launch). Before launching has finished it is kept and run
    // once the overlay exists.
    void handleGetUrl(const QString& text);

    // Menu actions.
    void toggleCharm();
    void performRitual();
    void quit();
    void openSettings();
    void toggleBehindWindows();
    // The tray icon's left click (or Ctrl+click, which opens the menu); `pointer` is where it happened.
    void statusItemClicked(bool control, QPoint pointer);

    // Where the popover goes: centred below the icon (above it when there is no room below), or at the pointer
    // where the tray gives no geometry; always inside the available area.
    static QPoint popoverOrigin(const QRect& iconGeometry, QPoint pointer, QSize size, const QRect& available);
    // Where the settings window opens (its client geometry, inside a frame of `frame` margins): no larger than
    // the available area, centred in it unless the hung charm would be under it, then beside the charm or below
    // it, the place nearest the centre where the whole window fits clear of the charm; centred where none does.
    static QRect settingsGeometry(QSize wanted, QMargins frame, const QRect& available,
                                  const std::optional<QRect>& charm);
    // The line printed at launch where there is no tray: the ways in that remain.
    static QString noTrayHint(const AppModel& model);

    bool hasFinishedLaunching() const { return overlay_ != nullptr; }
    CharmOverlay* overlay() const { return overlay_.get(); }
    GlobalHotKeyManager* hotKeyManager() const { return hotKeyManager_.get(); }
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    bool statusIconDimmed() const { return statusIconDimmed_; }
    QMenu* statusMenu() const { return statusMenu_; }
    QWidget* popover() const { return panel_; }
    QWidget* settingsWindow() const { return settingsWindow_; }

    static constexpr int settingsMinWidth = 900;
    static constexpr int settingsMinHeight = 600;
    static constexpr int blessDelayMs = 550;
    static constexpr int maxPendingCommands = 16;
    static inline const QString declinedMoveKey = QStringLiteral("declinedMoveToApplications");
    static inline const QString moveFailedTitle = QStringLiteral("Velmora could not be moved to Applications.");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void configureStatusItem();
    void installObservers();
    void updateStatusIcon();
    void run(const QString& text);
    void showPopover(QPoint pointer);
    void showStatusMenu(QPoint pointer);
    void refreshBehindWindowsCheck();
    void refreshMenuKeys();
    QSize storedSettingsSize() const;
    void storeSettingsSize(QSize size);
    // Keeps the settings window inside the available area of a screen that exists: placed afresh when
    // `fresh` or when no screen's area holds it whole; its minimum follows the area (the panes scroll below it).
    void fitSettingsWindow(bool fresh);

    // Offers once to copy the app into ~/Applications: true when the copy was made and is relaunching.
    bool offerMoveToApplications();
    void removeLeftovers();
    // The app folder this process runs from (empty: none), and the icon theme folder that comes with it.
    QString runningAppFolder() const;
    QString iconFolder() const;
    void startUpdateService();

    AppModel& model_;
    NotificationBus& bus_;
    Setup setup_;
    QSystemTrayIcon* statusItem_ = nullptr;
    std::unique_ptr<CharmOverlay> overlay_;
    std::unique_ptr<GlobalHotKeyManager> hotKeyManager_;
    QWidget* settingsWindow_ = nullptr;
    QMargins settingsFrame_; // the frame the settings window was last fitted with
    QMenu* statusMenu_ = nullptr;
    QWidget* panel_ = nullptr;
    QAction* behindWindowsItem_ = nullptr;
    QAction* toggleItem_ = nullptr;
    QAction* ritualItem_ = nullptr;
    SingleInstance* urls_ = nullptr;
    QList<QString> pending_;
    bool statusIconDimmed_ = false;
    qint64 panelClosedAt_ = -1; // ms; a click that closed the popover must not reopen it
    bool stopped_ = false;
};

} // namespace velmora
