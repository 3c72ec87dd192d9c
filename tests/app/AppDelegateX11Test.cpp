#include "app/AppDelegate.hpp"
#include "platform/x11/X11Window.hpp"
#include "services/GlobalHotKeyManager.hpp"
#include "support/RecordingOverlay.hpp"
#include "support/TestCatalog.hpp"
#include "support/TestAppModel.hpp"
#include "support/XvfbFixture.hpp"
#include "ui/Brand.hpp"
#include "ui/DropSheet.hpp"
#include "ui/PanelButton.hpp"
#include "ui/SettingsView.hpp"
#include "ui/SuggestSheet.hpp"

#include <QAction>
#include <QDialog>
#include <QWindow>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

using namespace velmora;
using velmora::test::frameOf;
using velmora::test::hasKeys;
using velmora::test::settle;
using velmora::test::TestAppModel;
using velmora::test::waitUntil;
using velmora::test::xdotool;

namespace {

// An in-process delegate with real hot keys on the test server and a stand-in overlay.
class AppDelegateX11Test : public ::testing::Test {
protected:
    // Launches in the order the application does, then drops what launch recorded, so each test
    // starts from an empty list with the hot keys in place.
    void SetUp() override
    {
        delegate = velmora::test::makeRecordingDelegate(env, calls);
        delegate->applicationWillFinishLaunching(nullptr);
        delegate->applicationDidFinishLaunching();
        calls.clear();
    }

    QStringList press(const QString& combination)
    {
        calls.clear();
        EXPECT_TRUE(xdotool({"key", "--clearmodifiers", combination}));
        settle(300); // some combinations must do nothing: the span is the check
        return calls;
    }

    TestAppModel env;
    QStringList calls;
    // Declared last and so destroyed first, while the model and the list it works on still exist.
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

// Follows a key press all the way to the overlay, the model and the icon. The closing press
// without Ctrl shows that a part of the combination is not enough.
TEST_F(AppDelegateX11Test, TheHotKeysToggleTheCharmAndPerformTheRitual)
{
    ASSERT_NE(delegate->hotKeyManager(), nullptr);
    ASSERT_TRUE(delegate->hotKeyManager()->toggleRegistered());
    EXPECT_EQ(press("ctrl+shift+d"), QStringList{"hide"});
    EXPECT_FALSE(env.model().charmVisible());
    EXPECT_TRUE(delegate->statusIconDimmed());
    EXPECT_EQ(press("ctrl+shift+d"), QStringList{"show(dropIn)"});
    EXPECT_EQ(press("ctrl+shift+s"), QStringList{"ritual"});
    EXPECT_TRUE(press("shift+d").isEmpty());
}

// Num Lock counts as a modifier in X, and a key grab matches only the exact set of modifiers. A
// grab for Ctrl+Shift+D alone would therefore miss the key while the lock is on.
TEST_F(AppDelegateX11Test, TheHotKeysWorkWithNumLockOn)
{
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    settle(100);
    const QStringList toggled = press("ctrl+shift+d");
    const QStringList blessed = press("ctrl+shift+s");
    // Switched off before the results are judged, because the lock is state of the server and
    // would carry over into the tests that follow.
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    settle(100);
    EXPECT_EQ(toggled, QStringList{"hide"});
    EXPECT_EQ(blessed, QStringList{"ritual"});
}

// The change takes effect without a restart: the old grabs are given up and the new ones made, for
// both keys. Pressing the old combinations first shows that they are not merely joined by the new
// ones.
TEST_F(AppDelegateX11Test, AfterAModifierChangeOnlyTheNewCombinationWorks)
{
    env.model().setShortcutModifier(ShortcutModifier::control);
    settle(100);
    EXPECT_TRUE(press("ctrl+shift+d").isEmpty());
    EXPECT_TRUE(press("ctrl+shift+s").isEmpty());
    EXPECT_EQ(press("ctrl+d"), QStringList{"hide"});
    EXPECT_EQ(press("ctrl+s"), QStringList{"ritual"});
}

// The window is created on the first request and afterwards only hidden and shown, so its address
// stays the same however it is reopened.
TEST_F(AppDelegateX11Test, TheSettingsWindowIsOneWindowCentredAndKeptWhenClosed)
{
    EXPECT_EQ(delegate->settingsWindow(), nullptr) << "made on the first request";
    delegate->handleGetUrl(QStringLiteral("velmora://settings"));
    QWidget* window = delegate->settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Velmora");
    EXPECT_EQ(window->size(), QSize(1040, 700));
    EXPECT_EQ(window->minimumSize(), QSize(AppDelegate::settingsMinWidth, AppDelegate::settingsMinHeight));
    const QRect area = window->screen()->availableGeometry();
    // Rounding of odd sizes and the integer centre of a rectangle can shift the result a little,
    // so a distance of 2 is accepted.
    EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 2);
    window->close();
    EXPECT_FALSE(window->isVisible());
    // An empty URL counts as a request for the window too, just like gallery and any spelling of
    // settings.
    for (const char* road : {"velmora://gallery", "velmora:Settings", ""}) {
        delegate->handleGetUrl(QString::fromUtf8(road));
        EXPECT_EQ(delegate->settingsWindow(), window) << road;
        EXPECT_TRUE(window->isVisible()) << road;
        window->close();
    }
    delegate->statusMenu()->actions()[3]->trigger();
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(AppDelegateX11Test, TheSettingsWindowOpensBesideTheHungCharm)
{
    velmora::test::RecordingOverlay* recording = nullptr;
    delegate = velmora::test::makeRecordingDelegate(env, calls, &recording);
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(recording, nullptr);
    // A charm over the right part of where the window would be centred.
    recording->area = QRect(1080, 0, 160, 400);
    delegate->openSettings();
    QWidget* window = delegate->settingsWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->size(), QSize(1040, 700));
    EXPECT_FALSE(window->geometry().intersects(*recording->area))
        << window->geometry().x() << "," << window->geometry().y();
}

namespace {

// The window with its frame lies on the available area of one of the screens there are.
bool onAScreen(const QWidget* window)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(window->frameGeometry()))
            return true;
    return false;
}

// Up and framed: exposed, with the window manager's frame round it when one runs, and whole on a screen.
bool upAndWhole(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    const bool managed = !qEnvironmentVariableIsEmpty("VELMORA_TEST_DESKTOP");
    return window->isVisible() && handle && handle->isExposed()
           && (!managed || window->frameGeometry() != window->geometry()) && onAScreen(window);
}

QString placeOf(const QWidget* window)
{
    const auto text = [](QRect r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("frame %1, window %2, area %3, exposed %4")
        .arg(text(window->frameGeometry()), text(window->geometry()), text(window->screen()->availableGeometry()))
        .arg(window->windowHandle() && window->windowHandle()->isExposed());
}

// Keeps a picture of the screen once the window is painted there.
void keepPicture(const QString& name, const QWidget* window)
{
    const qreal ratio = window->devicePixelRatioF();
    const QPoint inside = (QPointF(window->geometry().center()) * ratio).toPoint();
    EXPECT_TRUE(waitUntil([&] { return velmora::test::grabScreen().pixelColor(inside) != QColor(Qt::black); }));
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    EXPECT_TRUE(velmora::test::grabScreen().save(velmora::test::screenshotArtefact(name + "-" + scale + "x.png")));
}

} // namespace

// Near the centre of the top edge no place beside or below the charm holds the window: it is centred on the
// available area, frame and all, instead of being pushed down over the charm and off the screen.
TEST_F(AppDelegateX11Test, TheSettingsWindowIsCentredWhereNoPlaceBesideTheCharmFits)
{
    velmora::test::RecordingOverlay* recording = nullptr;
    delegate = velmora::test::makeRecordingDelegate(env, calls, &recording);
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(recording, nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    recording->area = QRect(area.center().x() - 80, area.top(), 160, area.height() / 2);
    delegate->openSettings();
    QWidget* window = delegate->settingsWindow();
    ASSERT_TRUE(waitUntil([&] { return upAndWhole(window); })) << qPrintable(placeOf(window));
    EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 2)
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    keepPicture("settings-centred-under-the-charm", window);
}

// The window's monitor went away while it was closed (its place is on no screen now): it comes back inside the
// available area of a screen there is, and no larger than it.
TEST_F(AppDelegateX11Test, TheSettingsWindowComesBackOnAScreenThatExists)
{
    delegate->openSettings();
    QWidget* window = delegate->settingsWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window->move(screen.right() + 200, 30);
    ASSERT_TRUE(waitUntil([&] { return window->frameGeometry().left() > screen.right(); }));
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    delegate->openSettings();
    ASSERT_TRUE(waitUntil([&] { return upAndWhole(window); })) << qPrintable(placeOf(window));
    keepPicture("settings-back-on-a-screen", window);
}

// On a screen smaller than the window's minimum (the small-screen run: 1440 x 900 at twice the scale) the
// window, frame and all, stays on the available area, and the panes scroll inside it.
TEST_F(AppDelegateX11Test, TheSettingsWindowIsNeverLargerThanItsScreen)
{
    delegate->openSettings();
    QWidget* window = delegate->settingsWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    // Once the window manager's frame is there, the whole window is on the area.
    ASSERT_TRUE(waitUntil([&] { return upAndWhole(window); })) << qPrintable(placeOf(window));
    const QRect area = window->screen()->availableGeometry();
    auto* scroller = window->findChild<QScrollArea*>("settingsScroller");
    ASSERT_NE(scroller, nullptr);
    const bool small = area.width() < AppDelegate::settingsMinWidth || area.height() < AppDelegate::settingsMinHeight;
    ASSERT_TRUE(waitUntil([&] {
        return (scroller->verticalScrollBar()->maximum() > 0 || scroller->horizontalScrollBar()->maximum() > 0)
               == small;
    }));
    // It opens at the top left of its panes.
    EXPECT_EQ(scroller->verticalScrollBar()->value(), 0);
    EXPECT_EQ(scroller->horizontalScrollBar()->value(), 0);
    EXPECT_GE(scroller->widget()->width(), AppDelegate::settingsMinWidth);
    EXPECT_GE(scroller->widget()->height(), AppDelegate::settingsMinHeight);
    keepPicture("settings-on-a-small-screen", window);
}

// The size travels through the stored settings: both delegates share env, so the second one finds
// what the first one left there.
TEST_F(AppDelegateX11Test, TheSettingsWindowRemembersItsSize)
{
    delegate->openSettings();
    delegate->settingsWindow()->resize(900, 640);
    // Lets the resize reach the window before it is closed.
    settle(50);
    delegate->settingsWindow()->close();
    // The old delegate has to go first. Assigning over it would build the new one while the old
    // one was still alive.
    delegate.reset();
    delegate = velmora::test::makeRecordingDelegate(env, calls);
    delegate->applicationDidFinishLaunching();
    delegate->openSettings();
    EXPECT_EQ(delegate->settingsWindow()->size(), QSize(900, 640));
}

TEST_F(AppDelegateX11Test, AnOddStoredSizeGivesTheDefault)
{
    for (const QJsonObject& stored :
         {QJsonObject{{"width", 10}, {"height", 10}}, QJsonObject{{"width", "wide"}, {"height", 700}},
          QJsonObject{{"width", 1e12}, {"height", 700}}}) {
        delegate.reset();
        env.defaults().setDictionary("settingsWindowSize", stored);
        delegate = velmora::test::makeRecordingDelegate(env, calls);
        delegate->applicationDidFinishLaunching();
        delegate->openSettings();
        EXPECT_EQ(delegate->settingsWindow()->size(), QSize(1040, 700));
    }
}

namespace {

// Where the frame of `window` lies in the root's stacking order, bottom first; -1 when it is not there.
int stackingIndex(QWidget* window)
{
    xcb_connection_t* c = x11::connection();
    const xcb_window_t frame = frameOf(static_cast<xcb_window_t>(window->winId()));
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, x11::rootWindow()), nullptr);
    if (!tree)
        return -1;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    int index = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        if (children[i] == frame)
            index = i;
    std::free(tree);
    return index;
}

// Sends the window manager's close request (WM_DELETE_WINDOW), as a title bar's close button does.
bool askToClose(xcb_window_t window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // A reply first, so the request is through before the connection goes.
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool sent = focus != nullptr;
    std::free(focus);
    xcb_disconnect(connection);
    return sent;
}

} // namespace

// Under a window manager the sheets come over the settings window the delegate opens and raises, with the
// keys; Escape and the window manager's close leave it, Return is its hang button.
TEST(SettingsSheetX11Test, TheSheetsAreAboveTheirWindowWithTheKeys)
{
    test::XvfbFixture* server = test::XvfbFixture::current();
    ASSERT_NE(server, nullptr);
    QString error;
    ASSERT_TRUE(server->startWindowManager(QStringLiteral("openbox"), false, &error)) << qPrintable(error);
    TestAppModel env(test::withNazarDrop(false));
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    ASSERT_TRUE(env.catalog().dropUnseen());
    QStringList calls;
    auto delegate = velmora::test::makeRecordingDelegate(env, calls);
    delegate->applicationDidFinishLaunching();
    delegate->openSettings();
    QWidget* window = delegate->settingsWindow();
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->showingDrop(); }));
    QDialog* sheet = view->dropSheet();
    EXPECT_TRUE(waitUntil([&] {
        return stackingIndex(sheet) > stackingIndex(window) && stackingIndex(window) >= 0 && hasKeys(sheet);
    })) << "sheet at "
        << stackingIndex(sheet) << ", window at " << stackingIndex(window);
    // The picture for people to look at, once the server shows the sheet: its hang button's own fill on the
    // screen, where the window beneath has only paper.
    ASSERT_TRUE(waitUntil([&] { return sheet->windowHandle()->isExposed(); }));
    QAbstractButton* hang = sheet->findChild<DropSheet*>()->hangButton();
    const QImage own = hang->grab().toImage();
    const QPoint inFill(6, hang->height() / 2);
    ASSERT_NE(own.pixelColor(inFill).rgb(), Brand::paper().rgb());
    QImage screen;
    EXPECT_TRUE(waitUntil([&] {
        screen = test::grabScreen();
        return screen.pixelColor(hang->mapToGlobal(inFill)).rgb() == own.pixelColor(inFill).rgb();
    })) << "the sheet is not on the screen";
    EXPECT_TRUE(screen.save(test::screenshotArtefact("settings-drop-sheet-openbox.png")));

    // Escape and the close of the title bar, then Return: only Return, the hang button, closes it.
    QSignalSpy hung(sheet->findChild<DropSheet*>()->hangButton(), &QAbstractButton::clicked);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(askToClose(static_cast<xcb_window_t>(sheet->winId())));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return !view->showingDrop(); }));
    EXPECT_EQ(hung.count(), 1);
    EXPECT_TRUE(waitUntil([&] { return !env.catalog().dropUnseen(); }));

    // The suggestion sheet, typed into as a user does: Return in the name field sends once and shows the
    // confirmation; Return again closes it.
    QList<QUrl> handedOff;
    Feedback::Services services;
    services.handler = [](const QString&) { return std::optional<QString>(QStringLiteral("mail.desktop")); };
    services.open = [&](const QUrl& url) {
        handedOff << url;
        return true;
    };
    view->setFeedbackServices(services);
    view->presentSuggestion();
    QPointer<QDialog> suggestion = view->suggestSheet();
    ASSERT_TRUE(suggestion);
    auto* form = suggestion->findChild<SuggestSheet*>();
    ASSERT_TRUE(waitUntil([&] { return stackingIndex(suggestion) > stackingIndex(window) && hasKeys(suggestion); }));
    form->nameField()->setFocus();
    ASSERT_TRUE(xdotool({"type", "Dreamcatcher"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return form->sent().has_value(); }));
    EXPECT_EQ(form->nameField()->text(), "Dreamcatcher");
    EXPECT_TRUE(form->confirmation()->isVisible());
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(waitUntil([&] { return !suggestion || !suggestion->isVisible(); }));
    EXPECT_EQ(handedOff.size(), 1);
}

namespace {

// The visible windows whose name matches `name` and of which the tool `ask` (given the window's id last) says
// `answer`.
QList<xcb_window_t> visibleWindows(const QString& name, const QStringList& ask, const QByteArray& answer)
{
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", name});
    search.waitForFinished(3000);
    QList<xcb_window_t> windows;
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QProcess tool;
        tool.start(ask.first(), ask.mid(1) << QString::fromLatin1(id.trimmed()));
        tool.waitForFinished(3000);
        if (tool.readAllStandardOutput().contains(answer))
            windows << static_cast<xcb_window_t>(id.trimmed().toULong());
    }
    return windows;
}

// The visible windows that stand over another (a sheet over its window), by the window manager's hint.
QList<xcb_window_t> transientWindows()
{
    return visibleWindows(".", {"xprop", "WM_TRANSIENT_FOR", "-id"}, "window id #");
}

// The built application, run twice: the first instance stays, later ones hand over their URL and end. Its
// folders are temporary, so the user's settings are never touched.
class VelmoraProcessX11Test : public ::testing::Test {
protected:
    // Builds a private home for the program and points the XDG folders and HOME into it.
    void SetUp() override
    {
        for (const char* sub : {"config", "data", "cache", "home", "run"})
            QDir().mkpath(home.filePath(sub));
        // The XDG rules ask for a runtime folder that only its owner can enter.
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Starts from this process's own environment, so the child inherits the test server's
        // DISPLAY and the session bus address that leads nowhere.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        environment.insert("HOME", home.filePath("home"));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("ALSOFT_DRIVERS", "null"); // no sound card here
        binary = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/bin/velmora";
        ASSERT_TRUE(QFile::exists(binary)) << qPrintable(binary);
    }

    // Asks politely first and kills after 3 seconds, so that no instance stays on the server to
    // take the hot keys of the next test.
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            if (!first.waitForFinished(3000))
                first.kill();
            first.waitForFinished(1000);
        }
    }

    void startFirst(const QStringList& arguments = {})
    {
        first.setProcessEnvironment(environment);
        first.setProgram(binary);
        first.setArguments(arguments);
        first.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QObject::connect(&first, &QProcess::readyReadStandardError,
                         [this] { firstSaid += QString::fromLocal8Bit(first.readAllStandardError()); });
        first.start();
        ASSERT_TRUE(first.waitForStarted(3000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.filePath("run/velmora/instance.socket")); }, 5000));
        settle(500); // launching finishes on the first turn of its loop
    }

    // A later launch; answers its exit status.
    int launch(const QStringList& arguments)
    {
        // A launch that hangs for 10 seconds or crashes gives -1, which cannot be mistaken for the
        // 0 and 2 that the tests expect.
        QProcess later;
        later.setProcessEnvironment(environment);
        later.setProcessChannelMode(QProcess::ForwardedChannels);
        later.start(binary, arguments);
        if (!later.waitForFinished(10000)) {
            later.kill();
            later.waitForFinished(1000);
            return -1;
        }
        return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    }

    // The stored visibility, as the running instance wrote it; absent while nothing was stored.
    std::optional<bool> storedVisibility()
    {
        QFile file(home.filePath("config/Velmora/defaults.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // Text that does not parse gives an empty object, so a broken file reads as no value and a
        // polling caller simply tries again.
        const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value("charmVisible");
        if (!value.isBool())
            return std::nullopt;
        return value.toBool();
    }

    // Visible windows of the settings window's size (the overlay's panels have other sizes).
    static QList<xcb_window_t> settingsSizedWindows()
    {
        return visibleWindows("^Velmora$", {"xdotool", "getwindowgeometry"}, "Geometry: 1040x700");
    }

    // Closes the settings window as a window manager would; true once it is gone.
    static bool closeSettingsWindow()
    {
        const xcb_window_t window = settingsSizedWindows().value(0);
        // Asked again while it stays, as a user clicks again: a request that meets the window still starting
        // up may go unanswered.
        return window != 0
               && waitUntil(
                   [&] {
                       return askToClose(window) && waitUntil([] { return settingsSizedWindows().isEmpty(); }, 500);
                   },
                   4000);
    }

    // An empty optional equals neither true nor false, so a value that was never stored keeps the
    // wait going and cannot pass for "hidden".
    bool waitForVisibility(bool visible)
    {
        return waitUntil([&] { return storedVisibility() == visible; }, 3000);
    }

    // Declared first and so removed last, after the process that writes into it.
    QTemporaryDir home;
    QProcessEnvironment environment;
    QString binary;
    QProcess first;
    QString firstSaid; // what the first instance wrote on its standard error
};

} // namespace

TEST_F(VelmoraProcessX11Test, ASecondLaunchHandsItsUrlToTheRunningInstance)
{
    startFirst();
    EXPECT_EQ(launch({"velmora://hide"}), 0);
    EXPECT_TRUE(waitForVisibility(false));
    EXPECT_EQ(launch({"velmora://show"}), 0);
    EXPECT_TRUE(waitForVisibility(true));
    EXPECT_EQ(launch({"velmora://hide"}), 0);
    EXPECT_TRUE(waitForVisibility(false));
    EXPECT_EQ(launch({"velmora:BLESS"}), 0);
    EXPECT_TRUE(waitForVisibility(true));
    settle(AppDelegate::blessDelayMs + 300); // its ritual, which would show a hidden charm again
    // The charm alone on the desktop, for people to look at: the window opened at launch (no tray) closed.
    EXPECT_TRUE(closeSettingsWindow());
    EXPECT_TRUE(velmora::test::grabScreen().save(velmora::test::screenshotArtefact("charm-on-desktop.png")));

    // Another scheme or no link at all is refused; a velmora: link that names no command is handed over and
    // ignored there with one line. Neither changes anything.
    EXPECT_EQ(launch({"velmora://hide"}), 0);
    ASSERT_TRUE(waitForVisibility(false));
    for (const char* refused : {"other://show", "show"}) {
        EXPECT_EQ(launch({refused}), 2) << refused;
        settle(300);
        EXPECT_EQ(storedVisibility(), false) << refused;
    }
    for (const char* ignored : {"velmora://unhide", "velmora:///show", "velmora:nothing"}) {
        EXPECT_EQ(launch({ignored}), 0) << ignored;
        const QString line = QStringLiteral("velmora: ignored %1: it names no command\n").arg(ignored);
        EXPECT_TRUE(waitUntil([&] { return firstSaid.contains(line); }, 3000)) << qPrintable(firstSaid);
        EXPECT_EQ(firstSaid.count(line), 1) << ignored;
        EXPECT_EQ(storedVisibility(), false) << ignored;
    }
    EXPECT_TRUE(settingsSizedWindows().isEmpty()) << "an ignored link opens nothing";
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A link naming no command, with no instance running: the app starts as a plain launch does and says once
// that it ignored the link; a later launch reaches it.
TEST_F(VelmoraProcessX11Test, AnUnknownLinkStartsTheAppAndIsIgnored)
{
    startFirst({"velmora:nothing"});
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(
        waitUntil([&] { return firstSaid.contains("velmora: ignored velmora:nothing: it names no command\n"); }, 3000))
        << qPrintable(firstSaid);
    EXPECT_EQ(firstSaid.count("velmora: ignored"), 1);
    // As a plain launch here, with no tray: the window is the way in.
    EXPECT_TRUE(waitUntil([&] { return settingsSizedWindows().size() == 1; }, 3000));
    EXPECT_EQ(launch({"velmora://hide"}), 0);
    EXPECT_TRUE(waitForVisibility(false));
}

// Covers the same keys as the in-process test, but through the real program, from the key press to
// the settings file.
TEST_F(VelmoraProcessX11Test, TheHotKeysReachTheRunningInstance)
{
    startFirst();
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+d"}));
    EXPECT_TRUE(waitForVisibility(false));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+d"}));
    EXPECT_TRUE(waitForVisibility(true));
}

TEST_F(VelmoraProcessX11Test, WithoutATrayTheSettingsWindowIsTheWayInAndAPlainSecondLaunchReopensIt)
{
    // This X server has no tray: the first instance says how to reach it and opens its window at once.
    startFirst();
    ASSERT_TRUE(waitUntil([&] { return settingsSizedWindows().size() == 1; }, 3000));
    EXPECT_TRUE(firstSaid.contains("velmora: no system tray on this desktop; Shift+Ctrl+D shows or hides the charm"))
        << firstSaid.toStdString();
    // Closed as a window manager closes it, it comes back on a plain second launch.
    ASSERT_TRUE(closeSettingsWindow());
    // A launch without arguments is a success and not an error: it asks the running instance for
    // its window.
    EXPECT_EQ(launch({}), 0);
    EXPECT_TRUE(waitUntil([&] { return settingsSizedWindows().size() == 1; }, 3000));
    EXPECT_EQ(first.state(), QProcess::Running);
    // The hint belongs to launching, so asking for the window again must not print it a second
    // time.
    EXPECT_EQ(firstSaid.count("no system tray"), 1);
}

// The gallery opens on the hung charm's drawer ("World": nazar, daruma, scarab); a double click on the second
// card hangs that charm, which the running instance stores and the desktop charm follows.
TEST_F(VelmoraProcessX11Test, AGalleryDoubleClickHangsTheCharm)
{
    startFirst();
    EXPECT_EQ(launch({"velmora://gallery"}), 0);
    QByteArray window;
    ASSERT_TRUE(waitUntil(
        [&] {
            QProcess search;
            search.start("xdotool", {"search", "--onlyvisible", "--name", "^Velmora$"});
            search.waitForFinished(3000);
            for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
                QProcess geometry;
                geometry.start("xdotool", {"getwindowgeometry", QString::fromLatin1(id.trimmed())});
                geometry.waitForFinished(3000);
                if (!id.trimmed().isEmpty() && geometry.readAllStandardOutput().contains("Geometry: 1040x700"))
                    window = id.trimmed();
            }
            return !window.isEmpty();
        },
        5000));
    settle(800);
    // The second card's picture: sidebar 210, grid inset 20, cards a third of what is left beside the 310-point
    // detail pane, 12 apart, under the page title.
    const int gridWidth = 1040 - 210 - 1 - 310;
    const int card = (gridWidth - 2 * 20 - 2 * 12) / 3;
    const int x = 210 + 20 + card + 12 + card / 2;
    const int y = 110;
    ASSERT_TRUE(
        xdotool({"mousemove", "--window", QString::fromLatin1(window), QString::number(x), QString::number(y)}));
    settle(200);
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "90", "1"}));
    EXPECT_TRUE(waitUntil(
        [&] {
            QFile file(home.filePath("config/Velmora/defaults.json"));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            return QJsonDocument::fromJson(file.readAll()).object().value("selectedCharm").toString() == "daruma";
        },
        3000));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// terminate() sends SIGTERM, which would count as a crash if it simply killed the process. A
// normal exit with 0 shows that the signal is turned into an orderly end, one that also removes
// the socket and the lock.
TEST_F(VelmoraProcessX11Test, TerminationTakesTheInstanceAway)
{
    startFirst();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(home.filePath("run/velmora/instance.socket")));
    EXPECT_FALSE(QFile::exists(home.filePath("run/velmora/instance.lock")));
}

TEST_F(VelmoraProcessX11Test, EveryEndSaysWhyInOneLine)
{
    const struct {
        const char* label;
        int signal; // 0: the X server goes away
        const char* named;
    } cases[] = {
        {"kill -TERM", SIGTERM, "SIGTERM"},
        {"Ctrl+C", SIGINT, "SIGINT"},
        {"hang-up", SIGHUP, "SIGHUP"},
        {"the X server killed", 0, "X server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        firstSaid.clear();
        // A server of its own that can go away under it; this process stays on its server.
        test::XvfbFixture own;
        const QByteArray display = qgetenv("DISPLAY");
        QString error;
        const bool started = c.signal != 0 || own.start(false, &error);
        qputenv("DISPLAY", display);
        ASSERT_TRUE(started) << qPrintable(error);
        environment.insert("DISPLAY", c.signal != 0 ? QString::fromLocal8Bit(display) : own.displayName());
        startFirst();
        ASSERT_EQ(first.state(), QProcess::Running);
        if (c.signal != 0)
            ::kill(static_cast<pid_t>(first.processId()), c.signal);
        else
            own.stop();
        ASSERT_TRUE(first.waitForFinished(10000));
        firstSaid += QString::fromLocal8Bit(first.readAllStandardError());
        const QStringList lines = firstSaid.split('\n').filter(QRegularExpression("^velmora: quitting"));
        ASSERT_EQ(lines.size(), 1) << qPrintable(firstSaid);
        EXPECT_TRUE(lines.first().contains(c.named)) << qPrintable(lines.first());
        first.disconnect();
    }
}

// With the drop sheet open over the settings window, every way to end the app still ends it, saying why once.
TEST_F(VelmoraProcessX11Test, AQuitEndsTheAppUnderASheet)
{
    const struct {
        const char* label;
        int signal;
        const char* named;
    } cases[] = {
        {"kill -TERM", SIGTERM, "SIGTERM"},
        {"Ctrl+C", SIGINT, "SIGINT"},
        {"hang-up", SIGHUP, "SIGHUP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        firstSaid.clear();
        // A drop the user has not seen yet: the window the first launch opens (no tray here) presents it.
        QDir().mkpath(home.filePath("config/Velmora"));
        QFile defaults(home.filePath("config/Velmora/defaults.json"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly | QIODevice::Truncate));
        defaults.write(R"({"dropSeen": "an-older-drop", "charmVisible": false})");
        defaults.close();
        startFirst();
        ASSERT_TRUE(waitUntil([] { return transientWindows().size() == 1; }, 5000)) << "no sheet";
        ::kill(static_cast<pid_t>(first.processId()), c.signal);
        ASSERT_TRUE(first.waitForFinished(5000)) << "the quit was lost under the sheet";
        firstSaid += QString::fromLocal8Bit(first.readAllStandardError());
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);
        const QStringList lines = firstSaid.split('\n').filter(QRegularExpression("^velmora: quitting"));
        ASSERT_EQ(lines.size(), 1) << qPrintable(firstSaid);
        EXPECT_TRUE(lines.first().contains(c.named)) << qPrintable(lines.first());
        EXPECT_FALSE(QFile::exists(home.filePath("run/velmora/instance.lock")));
        // What was stored is still there for the next start.
        EXPECT_EQ(storedVisibility(), false);
        first.disconnect();
    }
}

// Runs without a first instance; the missing lock file shows that the version is printed before
// the program tries to become one.
TEST_F(VelmoraProcessX11Test, VersionPrintsAndEnds)
{
    QProcess version;
    version.setProcessEnvironment(environment);
    version.start(binary, {"--version"});
    ASSERT_TRUE(version.waitForFinished(3000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_TRUE(version.readAllStandardOutput().startsWith("Velmora "));
    EXPECT_FALSE(QFile::exists(home.filePath("run/velmora/instance.lock"))) << "no instance was started";
}
