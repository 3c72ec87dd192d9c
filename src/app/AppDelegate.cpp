#include "app/AppDelegate.hpp"

#include "app/RootViews.hpp"
#include "models/AppModel.hpp"
#include "platform/AlertPresenter.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppIcon.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/MonotonicClock.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/QuietLog.hpp"
#include "platform/QuitReason.hpp"
#include "platform/SingleInstance.hpp"
#include "platform/TrayColors.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "services/GlobalHotKeyManager.hpp"
#include "services/UpdateService.hpp"
#include "services/ShortcutModels.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QJsonObject>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>

namespace velmora {

namespace {

// Holds a dictionary with "width" and "height"; storeSettingsSize writes it and storedSettingsSize
// checks it on reading.
const QString settingsSizeKey = QStringLiteral("settingsWindowSize");
constexpr QSize settingsDefaultSize(1040, 700);
constexpr int popoverGap = 4;
// How long after the popover hides a click on the icon still counts as the click that closed it.
// With the popover hidden at 10000 ms, a click at 10120 is ignored and one at 10300 opens it
// again.
constexpr qint64 reopenGuardMs = 250;

// Times from here are only compared with each other: panelClosedAt_ and the reopen guard must both
// use this clock, or their difference means nothing.
qint64 nowMs()
{
    return static_cast<qint64>(monotonicSeconds() * 1000.0);
}

QRect availableAreaAt(QPoint point)
{
    // screenAt gives null for a point in a gap between screens, and there may be no primary screen
    // either; the fixed rectangle keeps the placement arithmetic working even then.
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

bool askToMoveToApplications()
{
    QMessageBox box;
    box.setIconPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Move Velmora to Applications?"));
    box.setInformativeText(QStringLiteral(
        "Then your charm is there every time you start this computer, and you can remove the downloaded copy."));
    QPushButton* move = box.addButton(QStringLiteral("Move to Applications"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box.setDefaultButton(move);
    box.activateWindow();
    box.exec();
    return box.clickedButton() == move;
}

} // namespace

AppDelegate::AppDelegate(AppModel& model, NotificationBus& bus, QObject* parent)
    : AppDelegate(model, bus, Setup{}, parent)
{}

AppDelegate::AppDelegate(AppModel& model, NotificationBus& bus, Setup setup, QObject* parent)
    : QObject(parent), model_(model), bus_(bus), setup_(std::move(setup))
{
    if (!setup_.makeOverlay)
        setup_.makeOverlay = makeDesktopOverlay;
    if (!setup_.makeMenuBarPanel)
        setup_.makeMenuBarPanel = makeMenuBarPanel;
    if (!setup_.makeSettingsView)
        setup_.makeSettingsView = makeSettingsView;
    if (!setup_.askToMove)
        setup_.askToMove = askToMoveToApplications;
    if (!setup_.alerts)
        setup_.alerts = &AlertPresenter::standard();
    if (setup_.startedAt == 0)
        setup_.startedAt = AppBundle::processStartTime();
    if (!setup_.relaunch)
        setup_.relaunch = &UpdateService::relaunch;
    if (!setup_.trayAvailable)
        setup_.trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
}

AppDelegate::~AppDelegate()
{
    // The windows have no parent object: they are ours. The pointer goes first: the window's own teardown still
    // reaches our event filter, which must not see it half destroyed.
    delete std::exchange(settingsWindow_, nullptr);
    delete panel_;
    delete statusItem_;
    delete statusMenu_;
}

bool AppDelegate::offerMoveToApplications()
{
    const QString source = runningAppFolder();
    if (!AppBundle::isAppFolder(source))
        return false;
    const QString applications = AppBundle::applicationsFolder();
    const QString resolved = QFileInfo(applications).canonicalFilePath();
    for (const QString& folder : {applications, resolved}) {
        if (!folder.isEmpty() && source.startsWith(folder + u'/'))
            return false;
    }
    if (model_.defaults().boolValue(declinedMoveKey).value_or(false))
        return false;
    if (!setup_.askToMove()) {
        model_.defaults().setBool(declinedMoveKey, true);
        return false;
    }
    const QString destination = applications + QStringLiteral("/Velmora.app");
    QString error;
    if (!AppBundle::installCopy(source, destination, &error)) {
        // Not stored as declined: the offer comes again at the next start.
        logQuietly(QStringLiteral("install"), QStringLiteral("the move to %1 failed: %2").arg(destination, error));
        setup_.alerts->showError(moveFailedTitle, error);
        return false;
    }
    setup_.relaunch(destination);
    return true;
}

QString AppDelegate::runningAppFolder() const
{
    const QString given = setup_.appFolder.isEmpty() ? AppBundle::runningFolder() : setup_.appFolder;
    return QFileInfo(given).canonicalFilePath();
}

QString AppDelegate::iconFolder() const
{
    const QString folder = runningAppFolder();
    return folder.isEmpty() ? AppIcon::themeFolder() : folder + QStringLiteral("/share/icons/hicolor");
}

void AppDelegate::removeLeftovers()
{
    // A process killed during an install or a move cleans nothing up; the old app a swap set aside goes too,
    // now that the new one runs.
    const QString folder = runningAppFolder();
    AppBundle::removeLeftovers(folder, setup_.startedAt);
    const QString moved = AppBundle::applicationsFolder() + QStringLiteral("/Velmora.app");
    if (QFileInfo(moved).canonicalFilePath() != folder)
        AppBundle::removeLeftovers(moved, setup_.startedAt);
}

void AppDelegate::startUpdateService()
{
    UpdateService::shared().start();
}

void AppDelegate::applicationWillFinishLaunching(SingleInstance* urls)
{
    // Every window and alert, the move's question first, carries the app's icon.
    QGuiApplication::setWindowIcon(AppIcon::icon(iconFolder()));
    urls_ = urls;
    if (urls_)
        connect(urls_, &SingleInstance::messageReceived, this, &AppDelegate::handleGetUrl);
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (overlay_ || stopped_)
        return;
    if (offerMoveToApplications()) {
        // This copy is about to quit: nothing of it comes up, and what it was asked to do goes with it.
        stopped_ = true;
        pending_.clear();
        return;
    }
    removeLeftovers();
    // Run from its own folder, the app's icon is nowhere a notification server or the desktop looks: put there.
    if (const QString folder = runningAppFolder(); AppBundle::isAppFolder(folder))
        AppIcon::installIcons(iconFolder(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // An accessory: no main window, and closing the settings window does not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    configureStatusItem();
    // No tray, no icon to click: say once how to reach the app, and open its window now as the way in.
    const bool noTray = !setup_.trayAvailable();
    if (noTray)
        std::fprintf(stderr, "velmora: %s\n", noTrayHint(model_).toLocal8Bit().constData());
    overlay_ = setup_.makeOverlay(model_);
    hotKeyManager_ = std::make_unique<GlobalHotKeyManager>(
        [&model = model_] {
            return ShortcutChoices{model.toggleShortcutKey(), model.ritualShortcutKey(), model.shortcutModifier()};
        },
        bus_);
    installObservers();
    // The signal carries the new value before the store holds it.
    connect(&model_, &AppModel::charmVisibleChanged, this, [this](bool visible) {
        statusIconDimmed_ = !visible;
        updateStatusIcon();
    });
    statusIconDimmed_ = !model_.charmVisible();
    updateStatusIcon();
    if (setup_.startServices) {
        startUpdateService();
        CharmCatalog::shared().start();
        CharmCatalog::shared().prefetchCords();
    }
    // What arrived while launching is run now that the overlay exists.
    const QList<QString> pending = std::exchange(pending_, {});
    for (const QString& text : pending)
        run(text);
    if (noTray)
        openSettings();
}

QString AppDelegate::noTrayHint(const AppModel& model)
{
    return QStringLiteral("no system tray on this desktop; %1 shows or hides the charm, %2 performs its ritual, "
                          "and \"velmora velmora://settings\" opens the settings window")
        .arg(keyLabel(model.toggleShortcutKey(), model.shortcutModifier()),
             keyLabel(model.ritualShortcutKey(), model.shortcutModifier()));
}

void AppDelegate::applicationWillTerminate()
{
    if (urls_)
        disconnect(urls_, &SingleInstance::messageReceived, this, &AppDelegate::handleGetUrl);
    urls_ = nullptr;
}

void AppDelegate::installObservers()
{
    // Queued: the work runs after the code that posted has returned.
    connect(&bus_, &NotificationBus::toggleCharmVisibility, this, &AppDelegate::toggleCharm, Qt::QueuedConnection);
    connect(&bus_, &NotificationBus::performCharmRitual, this, &AppDelegate::performRitual, Qt::QueuedConnection);
}

// A command meets one of three states: after a move it is dropped, before the overlay exists it is
// queued, and otherwise it runs. A full queue keeps the earliest commands and drops the newcomer.
void AppDelegate::handleGetUrl(const QString& text)
{
    if (stopped_)
        return;
    if (!overlay_) {
        if (pending_.size() < maxPendingCommands)
            pending_.append(text);
        return;
    }
    run(text);
}

void AppDelegate::run(const QString& text)
{
    // A launch with no argument asks for the application itself: where there is no tray, this is the way in.
    if (text.isEmpty()) {
        openSettings();
        return;
    }
    const std::optional<UrlCommand> command = urlCommand(text);
    if (!command) {
        logQuietly(QStringLiteral("command"),
                   QStringLiteral("ignored %1: it names no command").arg(printableArgument(text)));
        return;
    }
    switch (*command) {
    case UrlCommand::bless:
        overlay_->show(true);
        QTimer::singleShot(blessDelayMs, this, [this] {
            if (overlay_)
                overlay_->performRitual();
        });
        break;
    case UrlCommand::show:
        overlay_->show(true);
        break;
    case UrlCommand::hide:
        overlay_->hide();
        break;
    case UrlCommand::settings:
    case UrlCommand::gallery:
        openSettings();
        break;
    }
}

void AppDelegate::toggleCharm()
{
    if (!overlay_)
        return;
    // The model decides the direction, so the menu entry and the bus signal agree whichever of
    // them made the last change.
    if (model_.charmVisible())
        overlay_->hide();
    else
        overlay_->show(true);
}

void AppDelegate::performRitual()
{
    if (overlay_)
        overlay_->performRitual();
}

void AppDelegate::quit()
{
    QuitReason::note(QStringLiteral("quitting: Quit was chosen"));
    QCoreApplication::quit();
}

void AppDelegate::configureStatusItem()
{
    statusItem_ = new QSystemTrayIcon;
    statusItem_->setToolTip(QStringLiteral("Velmora"));
    updateStatusIcon();
    connect(&DesktopAppearance::shared(), &DesktopAppearance::colorSchemeChanged, this, &AppDelegate::updateStatusIcon);

    // The popover: a frameless popup hosting the charm panel, at the panel's preferred size. The panel itself
    // (its live charm, pictures and strip) is made when the popover first opens.
    panel_ = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    panel_->setObjectName(QStringLiteral("statusPopover"));
    panel_->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The popover follows its content's preferred size as that changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    panel_->installEventFilter(this);

    statusMenu_ = new QMenu;
    statusMenu_->setObjectName(QStringLiteral("statusMenu"));
    toggleItem_ = statusMenu_->addAction(QString(), this, &AppDelegate::toggleCharm);
    ritualItem_ = statusMenu_->addAction(QString(), this, &AppDelegate::performRitual);
    refreshMenuKeys();
    statusMenu_->addSeparator();
    // No key beside the rest: the window's own keys do nothing in this menu.
    statusMenu_->addAction(QStringLiteral("Open Velmora…"), this, &AppDelegate::openSettings);
    behindWindowsItem_ =
        statusMenu_->addAction(QStringLiteral("Keep Behind Windows"), this, &AppDelegate::toggleBehindWindows);
    behindWindowsItem_->setCheckable(true);
    behindWindowsItem_->setChecked(model_.behindWindows());
    statusMenu_->addSeparator();
    statusMenu_->addAction(QStringLiteral("Quit Velmora"), this, &AppDelegate::quit);
    // A change made elsewhere shows the next time the menu opens.
    connect(statusMenu_, &QMenu::aboutToShow, this, &AppDelegate::refreshBehindWindowsCheck);
    connect(statusMenu_, &QMenu::aboutToShow, this, &AppDelegate::refreshMenuKeys);
    // The tray's own right click opens this menu.
    statusItem_->setContextMenu(statusMenu_);
    // Palette changes (a light or dark desktop) pick the icon's tint anew.
    statusMenu_->installEventFilter(this);

    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            const bool control = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
            statusItemClicked(control, QCursor::pos());
        }
    });
    statusItem_->show();
}

// Control opens the menu whatever the popover's state; otherwise a click closes a visible popover
// or opens a hidden one, unless it was hidden within the guard time. A negative panelClosedAt_
// means it has not been hidden yet.
void AppDelegate::statusItemClicked(bool control, QPoint pointer)
{
    if (!statusItem_)
        return;
    if (control) {
        showStatusMenu(pointer);
        return;
    }
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    // The press on the icon already closed the popover (a popup closes on any press outside it).
    if (panelClosedAt_ >= 0 && nowMs() - panelClosedAt_ < reopenGuardMs)
        return;
    showPopover(pointer);
}

void AppDelegate::showPopover(QPoint pointer)
{
    // An empty layout means the first opening; later ones reuse the panel. Its callback hides the
    // popover before opening settings, so the popup does not stay over the new window.
    if (panel_->layout()->count() == 0) {
        panel_->layout()->addWidget(setup_.makeMenuBarPanel(model_, [this] {
            panel_->hide();
            openSettings();
        }));
    }
    // Must precede the placement below, which centres and clamps using the popover's current size.
    panel_->adjustSize();
    // Some desktops do not report where the tray icon is. The pointer then picks the screen, and
    // popoverOrigin makes the same choice for its anchor.
    const QRect icon = statusItem_->geometry();
    const QPoint at = icon.isValid() && !icon.isEmpty() ? icon.center() : pointer;
    panel_->move(popoverOrigin(icon, pointer, panel_->size(), availableAreaAt(at)));
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void AppDelegate::showStatusMenu(QPoint pointer)
{
    refreshBehindWindowsCheck();
    statusMenu_->popup(pointer);
}

void AppDelegate::refreshMenuKeys()
{
    // The global hot keys as the settings have them, in the menu's key column (text only: the keys work
    // everywhere already, so the menu must not take them as its own).
    if (toggleItem_)
        toggleItem_->setText(QStringLiteral("Show or Hide Charm\t")
                             + keyLabel(model_.toggleShortcutKey(), model_.shortcutModifier()));
    if (ritualItem_)
        ritualItem_->setText(QStringLiteral("Perform Ritual\t")
                             + keyLabel(model_.ritualShortcutKey(), model_.shortcutModifier()));
}

void AppDelegate::refreshBehindWindowsCheck()
{
    if (behindWindowsItem_)
        behindWindowsItem_->setChecked(model_.behindWindows());
}

// Centres the popover under the icon, or above it when there is no room below, then keeps it
// within the available area. For an icon at (1300, 0) of 24 x 24, a 320 x 400 popover and an area
// of 1440 x 876 starting at (0, 24), x is 1311 - 160 = 1151, clamped to 1120, and y is 23 + 1 + 4
// = 28.
QPoint AppDelegate::popoverOrigin(const QRect& iconGeometry, QPoint pointer, QSize size, const QRect& available)
{
    const QRect anchor = iconGeometry.isValid() && !iconGeometry.isEmpty() ? iconGeometry : QRect(pointer, QSize(1, 1));
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.bottom() + 1 + popoverGap;
    // Flips above only if the popover fits there; if neither side has room, the clamp below
    // decides. With a bottom panel at y 876 and an area 876 high from 0, a popover 400 high would
    // end at 1304, so it moves to 876 - 4 - 400 = 472.
    if (y + size.height() > available.bottom() + 1 && anchor.top() - popoverGap - size.height() >= available.top())
        y = anchor.top() - popoverGap - size.height();
    // QRect::right() is left + width - 1, hence the + 1. The inner max keeps the upper bound from
    // falling below the lower, which std::clamp does not allow; a popover wider than the area
    // starts at its left edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}

QRect AppDelegate::settingsGeometry(QSize wanted, QMargins frame, const QRect& available,
                                    const std::optional<QRect>& charm)
{
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize client = wanted.boundedTo(available.size() - extra).expandedTo(QSize(1, 1));
    const QSize whole = client + extra;
    QRect centred(QPoint(), whole);
    centred.moveCenter(available.center());
    // A small screen: the window fills the area from its top left.
    centred.moveTopLeft(QPoint(std::max(centred.left(), available.left()), std::max(centred.top(), available.top())));
    const auto clientAt = [&](QPoint frameTopLeft) {
        return QRect(frameTopLeft + QPoint(frame.left(), frame.top()), client);
    };
    if (!charm || !charm->intersects(centred))
        return clientAt(centred.topLeft());
    // Beside the charm on either side at the centred height, or below it at the centred x: only a place where
    // the whole window is on the area and clear of the charm counts; the one nearest the centre wins.
    const QPoint candidates[] = {
        {charm->left() - whole.width(), centred.top()},
        {charm->right() + 1, centred.top()},
        {centred.left(), charm->bottom() + 1},
    };
    std::optional<QPoint> best;
    for (const QPoint& p : candidates) {
        const QRect r(p, whole);
        if (!available.contains(r) || r.intersects(*charm))
            continue;
        if (!best || (p - centred.topLeft()).manhattanLength() < (*best - centred.topLeft()).manhattanLength())
            best = p;
    }
    return clientAt(best.value_or(centred.topLeft()));
}

void AppDelegate::fitSettingsWindow(bool fresh)
{
    QWidget* window = settingsWindow_;
    const QWindow* handle = window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    settingsFrame_ = frame;
    const QRect whole = window->geometry().marginsAdded(frame);
    QScreen* held = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(whole))
            held = screen;
    const QRect area = held && !fresh ? held->availableGeometry() : availableAreaAt(QCursor::pos());
    const QSize minimum =
        QSize(settingsMinWidth, settingsMinHeight)
            .boundedTo(area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    window->setMinimumSize(minimum);
    if (held && !fresh)
        return;
    const QSize wanted = fresh && !window->isVisible() ? storedSettingsSize() : window->size();
    window->setGeometry(settingsGeometry(wanted, frame, area, overlay_ ? overlay_->charmArea() : std::nullopt));
}

void AppDelegate::toggleBehindWindows()
{
    // Negates the model's value, not the check mark, which Qt has already flipped when the menu
    // entry was clicked.
    const bool behind = !model_.behindWindows();
    model_.setBehindWindows(behind);
    if (behindWindowsItem_)
        behindWindowsItem_->setChecked(behind);
}

namespace {

// Shows and raises a window, also one minimised (not every window manager brings one back for a raise or a
// request to activate it, so it is first mapped again as it was before, maximised say), and gives it the keys.
void bringBack(QWidget* window, bool focus = true)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    if (focus)
        window->activateWindow();
}

} // namespace

void AppDelegate::openSettings()
{
    if (settingsWindow_) {
        // Its screen may have gone, or shrunk, since it was last open.
        fitSettingsWindow(false);
        // A sheet over the window comes back with it and takes the keys, which the window beneath cannot use:
        // asked for the window too, the window manager may give them to whichever is mapped last.
        QDialog* sheet = nullptr;
        for (auto* child : settingsWindow_->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->isModal())
                sheet = child;
        bringBack(settingsWindow_, sheet == nullptr);
        if (sheet)
            bringBack(sheet);
        return;
    }
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(QStringLiteral("Velmora"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Below its minimum size, on a small or magnified screen, the panes scroll inside the window.
    auto* scroller = new QScrollArea(window);
    scroller->setObjectName(QStringLiteral("settingsScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    QWidget* view = setup_.makeSettingsView(model_);
    view->setMinimumSize(settingsMinWidth, settingsMinHeight);
    scroller->setWidget(view);
    layout->addWidget(scroller);

    // The application's own commands, for the window that has the keyboard.
    auto* settings = new QAction(QStringLiteral("Settings…"), window);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &AppDelegate::openSettings);
    auto* quitAction = new QAction(QStringLiteral("Quit Velmora"), window);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction, &QAction::triggered, this, &AppDelegate::quit);
    window->addActions({settings, quitAction});

    settingsWindow_ = window;
    fitSettingsWindow(true);
    window->installEventFilter(this);
    window->winId();
    window->windowHandle()->installEventFilter(this);
    // A monitor unplugged under the open window: Qt keeps its position, which may now be on no screen.
    connect(qApp, &QGuiApplication::screenRemoved, window, [this] {
        QTimer::singleShot(0, settingsWindow_, [this] {
            if (settingsWindow_->isVisible())
                fitSettingsWindow(false);
        });
    });
    window->show();
    window->raise();
    window->activateWindow();
}

QSize AppDelegate::storedSettingsSize() const
{
    const std::optional<QJsonObject> stored = model_.defaults().dictionaryValue(settingsSizeKey);
    if (!stored)
        return settingsDefaultSize;
    // A missing or non-numeric entry becomes -1 and so fails the minimum check below.
    const double w = stored->value(QStringLiteral("width")).toDouble(-1);
    const double h = stored->value(QStringLiteral("height")).toDouble(-1);
    // Stored values are outside input: anything odd gives the default size.
    if (!std::isfinite(w) || !std::isfinite(h) || w < settingsMinWidth || h < settingsMinHeight || w > 16384
        || h > 16384)
        return settingsDefaultSize;
    // The range check above keeps these casts within int; a fraction is cut off, so 1040.7 gives
    // 1040.
    return {static_cast<int>(w), static_cast<int>(h)};
}

void AppDelegate::storeSettingsSize(QSize size)
{
    if (size == storedSettingsSize())
        return;
    model_.defaults().setDictionary(settingsSizeKey, QJsonObject{{QStringLiteral("width"), size.width()},
                                                                 {QStringLiteral("height"), size.height()}});
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == settingsWindow_ && event->type() == QEvent::Close) {
        storeSettingsSize(settingsWindow_->size());
    } else if (settingsWindow_ && watched == settingsWindow_->windowHandle() && event->type() == QEvent::Expose) {
        // The window manager's frame is known only once the window is up: fit again with it.
        if (settingsWindow_->windowHandle()->frameMargins() != settingsFrame_)
            QTimer::singleShot(0, settingsWindow_, [this] { fitSettingsWindow(false); });
    } else if (watched == panel_ && event->type() == QEvent::Hide) {
        panelClosedAt_ = nowMs();
    } else if (watched == statusMenu_ && event->type() == QEvent::ApplicationPaletteChange) {
        updateStatusIcon();
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::updateStatusIcon()
{
    if (!statusItem_)
        return;
    const auto tint = CharmAssetProvider::statusTintFor(trayIconColor(),
                                                        DesktopAppearance::shared().colorScheme() == ColorScheme::dark);
    statusItem_->setIcon(CharmAssetProvider::statusImage(tint, statusIconDimmed_));
}

} // namespace velmora
