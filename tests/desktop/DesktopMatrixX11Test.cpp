// The overlay on a real desktop: the binary runs once per setup (window manager and compositing manager),
// each on its own server, and every check of that setup is in one test.
#include "app/AppDelegate.hpp"
#include "models/AppModel.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "platform/x11/X11Window.hpp"
#include "platform/x11/X11WindowStack.hpp"
#include "support/OverlayScene.hpp"
#include "support/RecordingOverlay.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestCatalog.hpp"
#include "support/XvfbFixture.hpp"
#include "ui/DropSheet.hpp"
#include "ui/MenuBarPanel.hpp"
#include "ui/PanelButton.hpp"
#include "ui/SettingsView.hpp"

#include <QAction>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>

#include <QDir>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A plain managed window of one colour that counts the presses it gets.
class Plain : public QWidget {
public:
    explicit Plain(QColor colour) : colour_(colour) { setWindowFlags(Qt::Window | Qt::FramelessWindowHint); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// The test art is a blue disc (40, 70, 200): drawn in its own colours, never black or the window below.
bool isArt(QRgb p)
{
    return qBlue(p) > 120 && qBlue(p) > qRed(p) + 60 && qBlue(p) > qGreen(p) + 40;
}

bool isGreen(QRgb p)
{
    return qGreen(p) > 120 && qRed(p) < 60 && qBlue(p) < 60;
}

bool isRed(QRgb p)
{
    return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60;
}

// The names of a window's _NET_WM_STATE atoms, for a failure's message.
QString stateNames(QWindow* window)
{
    xcb_connection_t* c = x11::connection();
    QStringList names;
    for (const std::uint32_t a : x11::windowProperty32(window, "_NET_WM_STATE")) {
        if (auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr)) {
            names << QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
            std::free(reply);
        }
    }
    return names.join(' ');
}

QString describe(QRgb p)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

class DesktopMatrixX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = XvfbFixture::current();
        ASSERT_NE(server, nullptr);
        QString error;
        ASSERT_TRUE(scene.build(&error)) << qPrintable(error);
        model = &scene.model();
        ASSERT_TRUE(showExposed(below, QRect(0, 0, 1280, 800)));
        xdotool({"mousemove", "300", "650"});
    }

    QPoint charmCentre() const
    {
        const Vec2 c = controller->canvas().physics().c;
        return controller->screenGeometry().topLeft() + QPoint(qRound(c.x), qRound(c.y));
    }

    bool rest()
    {
        return waitUntil([&] { return !controller->isAnimating(); }, 30000);
    }

    // The charm shows in its own colours at its centre, and nothing of the overlay shows beside it.
    ::testing::AssertionResult charmInColour(const char* when, bool besideShowsBelow = true)
    {
        QImage screen;
        const auto ok = [&] {
            screen = grabScreen();
            const QPoint c = charmCentre();
            // The first-run tip may lie beside the charm: that is the tip, not the overlay.
            const QPoint beside = c + QPoint(-120, 0);
            const bool underTip = controller && controller->tip() && controller->tip()->isVisible()
                                  && controller->tip()->frameGeometry().contains(beside);
            return isArt(screen.pixel(c)) && isArt(screen.pixel(c + QPoint(0, 20)))
                   && (underTip
                       || (!isArt(screen.pixel(beside)) && (!besideShowsBelow || isGreen(screen.pixel(beside)))));
        };
        if (waitUntil(ok, 5000))
            return ::testing::AssertionSuccess();
        const QPoint c = charmCentre();
        return ::testing::AssertionFailure() << when << ": centre " << qPrintable(describe(screen.pixel(c)))
                                             << ", beside " << qPrintable(describe(screen.pixel(c + QPoint(-120, 0))));
    }

    // Override-redirect, so no window manager frames or lists them.
    void expectUnmanaged(const char* when)
    {
        for (QWidget* w : {controller->overlayWindow(), controller->interactionWindow()}) {
            EXPECT_TRUE(w->isVisible()) << when;
            EXPECT_TRUE(x11::isOverrideRedirect(w->windowHandle())) << when;
            // Not framed: still a child of the root, where it was put.
            EXPECT_EQ(w->windowHandle()->parent(), nullptr) << when;
        }
        EXPECT_EQ(controller->overlayWindow()->geometry(), QRect(0, 0, 1280, 800)) << when;
    }

    // Behind windows: override-redirect, desktop windows that the window manager left unframed, or below
    // windows whose frames take only the charm's clicks; kept on every workspace and off taskbars and pagers.
    void expectBehindHints(const char* when)
    {
        // A window manager that frames desktop windows gets below windows, or override-redirect ones again.
        const auto unframed = [](QWidget* w) {
            xcb_connection_t* c = x11::connection();
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(w->winId())), nullptr);
            const bool atRoot = tree && tree->parent == x11::rootWindow();
            std::free(tree);
            return atRoot;
        };
        // A restarted window manager manages the windows again and the app writes back the hints it dropped:
        // wait for that whole state, not only for the windows to be back at the root.
        const auto hinted = [](QWindow* window) {
            const QList<std::uint32_t> states = x11::windowProperty32(window, "_NET_WM_STATE");
            return states.contains(x11::atom("_NET_WM_STATE_BELOW"))
                   && states.contains(x11::atom("_NET_WM_STATE_SKIP_TASKBAR"))
                   && states.contains(x11::atom("_NET_WM_STATE_SKIP_PAGER"))
                   && x11::windowProperty32(window, "_NET_WM_DESKTOP") == QList<std::uint32_t>{0xFFFFFFFFu};
        };
        waitUntil(
            [&] {
                for (QWidget* w : {controller->overlayWindow(), controller->interactionWindow()}) {
                    if (x11::isOverrideRedirect(w->windowHandle()))
                        continue;
                    if ((!unframed(w) && !stack().asBelowWindows()) || !hinted(w->windowHandle()))
                        return false;
                }
                return true;
            },
            10000);
        const bool belowWindows = stack().asBelowWindows();
        for (QWidget* w : {controller->overlayWindow(), controller->interactionWindow()}) {
            QWindow* window = w->windowHandle();
            EXPECT_TRUE(w->isVisible()) << when;
            if (x11::isOverrideRedirect(window))
                continue;
            EXPECT_TRUE(stack().asDesktopWindows()) << when;
            const QList<std::uint32_t> states = x11::windowProperty32(window, "_NET_WM_STATE");
            EXPECT_TRUE(states.contains(x11::atom("_NET_WM_STATE_SKIP_TASKBAR"))) << when;
            EXPECT_TRUE(states.contains(x11::atom("_NET_WM_STATE_SKIP_PAGER"))) << when;
            EXPECT_EQ(x11::windowProperty32(window, "_NET_WM_DESKTOP"), QList<std::uint32_t>{0xFFFFFFFFu}) << when;
            EXPECT_TRUE(states.contains(x11::atom("_NET_WM_STATE_BELOW")))
                << when << ": " << qPrintable(stateNames(window));
            EXPECT_EQ(x11::windowProperty32(window, "_NET_WM_WINDOW_TYPE"),
                      QList<std::uint32_t>{
                          x11::atom(belowWindows ? "_NET_WM_WINDOW_TYPE_NORMAL" : "_NET_WM_WINDOW_TYPE_DESKTOP")})
                << when;
            if (!belowWindows) {
                EXPECT_TRUE(unframed(w)) << when;
            }
        }
        if (belowWindows) {
            // The frames pass clicks beside the charm on to the desktop: the root gets a press there.
            EXPECT_TRUE(passesThroughAt(QPoint(300, 300))) << when;
        }
        EXPECT_EQ(controller->overlayWindow()->geometry(), QRect(0, 0, 1280, 800)) << when;
    }

    // The pointer at `point` is over no top-level window holding one of ours (the server picks by input shape).
    bool passesThroughAt(QPoint point)
    {
        if (!xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())}))
            return false;
        xcb_connection_t* c = x11::connection();
        const xcb_window_t root = x11::rootWindow();
        QList<xcb_window_t> ours;
        for (QWidget* w : {controller->overlayWindow(), controller->interactionWindow()}) {
            xcb_window_t window = static_cast<xcb_window_t>(w->winId());
            for (int depth = 0; depth < 8; ++depth) {
                auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
                const xcb_window_t parent = tree ? tree->parent : root;
                std::free(tree);
                if (parent == root)
                    break;
                window = parent;
            }
            ours.append(window);
        }
        return waitUntil([&] {
            auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
            const bool there = pointer && pointer->root_x == point.x() && pointer->root_y == point.y()
                               && !ours.contains(pointer->child);
            std::free(pointer);
            return there;
        });
    }

    // Switches to workspace `n` and waits until the window manager says it has (compositing ones keep the
    // windows of other workspaces mapped, so that is all there is to wait for).
    bool switchWorkspace(int n)
    {
        xcb_connection_t* c = x11::connection();
        const auto rootValue = [c](const char* name) {
            auto* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, x11::rootWindow(), x11::atom(name), XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const std::int64_t value = reply && xcb_get_property_value_length(reply) == 4
                                           ? *static_cast<const std::uint32_t*>(xcb_get_property_value(reply))
                                           : -1;
            std::free(reply);
            return value;
        };
        // A window manager that starts with one workspace (kwin_x11 on a new account) is asked for more.
        if (rootValue("_NET_NUMBER_OF_DESKTOPS") <= n
            && (!xdotool({"set_num_desktops", QString::number(n + 1)})
                || !waitUntil([&] { return rootValue("_NET_NUMBER_OF_DESKTOPS") > n; })))
            return false;
        return xdotool({"set_desktop", QString::number(n)})
               && waitUntil([&] { return rootValue("_NET_CURRENT_DESKTOP") == n; });
    }

    void expectClickThrough(const char* when)
    {
        const int before = below.presses;
        ASSERT_TRUE(clickAt(QPoint(300, 300)));
        EXPECT_TRUE(waitUntil([&] { return below.presses == before + 1; })) << when;
    }

    void grab(const QString& suffix = QString())
    {
        const QString folder = QStringLiteral(VELMORA_TEST_ARTIFACTS);
        QDir().mkpath(folder);
        grabScreen().save(folder + "/desktop-" + server->desktop().name + suffix + ".png");
    }

    XvfbFixture* server = nullptr;
    OverlayScene scene;
    AppModel* model = nullptr;
    Plain below{QColor(0, 160, 0)};
    QStringList sounds;
    std::unique_ptr<OverlayController> controller;
    // The real server's stack, for how it keeps the windows behind.
    X11WindowStack& stack() const { return dynamic_cast<X11WindowStack&>(controller->windowStack()); }
};

} // namespace

TEST_F(DesktopMatrixX11Test, CharmOnThisDesktop)
{
    const TestDesktop desktop = server->desktop();
    const bool managed = !desktop.windowManager.isEmpty();
    const bool startsComposited = !desktop.compositor.isEmpty();
    controller = std::make_unique<OverlayController>(*model, scene.setup(&sounds));
    OverlayController& c = *controller;
    ASSERT_TRUE(rest());
    EXPECT_EQ(c.usesShapedWindows(), !startsComposited);

    // Hung from the top edge in colour, whatever the window manager reserves.
    EXPECT_DOUBLE_EQ(c.canvas().physics().anchor.y, -2);
    expectUnmanaged("at start");
    EXPECT_TRUE(charmInColour("at start"));
    grab();

    // The first-run tip, wholly on the screen, closes on a click elsewhere, and that click still reaches
    // the window below; beside the charm everything passes through.
    ASSERT_TRUE(waitUntil([&] { return c.tip() != nullptr && c.tip()->isVisible(); }));
    EXPECT_TRUE(c.screenGeometry().contains(c.tip()->frameGeometry()));
    expectClickThrough("with the tip open");
    EXPECT_TRUE(waitUntil([&] { return c.tip() == nullptr; }, 1500)) << "the tip closes on an outside click";
    expectClickThrough("at start");

    // The charm itself takes the drag and the double click.
    const int pressesBefore = below.presses;
    const QPoint centre = charmCentre();
    const double restX = c.canvas().physics().c.x;
    ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(waitUntil([&] { return c.canvas().physics().isDragging; })) << "the charm takes the press";
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x() - 30 * i), QString::number(centre.y())}));
        settle(20);
    }
    EXPECT_TRUE(waitUntil([&] { return c.canvas().physics().c.x < restX - 80; }));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(rest());
    EXPECT_TRUE(charmInColour("after a drag"));
    ASSERT_TRUE(clickAt(charmCentre(), 2));
    EXPECT_TRUE(waitUntil([&] { return sounds.contains("ritual:nazar"); })) << "the double click's ritual";
    EXPECT_EQ(below.presses, pressesBefore);

    // Hide and show: still unmanaged, in colour, passing clicks through.
    for (int i = 0; i < 3; ++i) {
        c.hide();
        settle(50);
        c.show(false);
    }
    ASSERT_TRUE(rest());
    expectUnmanaged("after hide and show");
    EXPECT_TRUE(charmInColour("after hide and show"));
    expectClickThrough("after hide and show");

    // A normal window raised over the charm's place: in front of it, then behind it when so set.
    Plain cover(QColor(220, 0, 0));
    ASSERT_TRUE(showExposed(cover, QRect(charmCentre() - QPoint(100, 100), QSize(200, 200))));
    cover.raise();
    if (managed)
        xdotool({"windowactivate", "--sync", QString::number(cover.winId())});
    settle(200);
    EXPECT_TRUE(charmInColour("with a window raised over it"));
    model->setBehindWindows(true);
    c.updateWindowLevel();
    EXPECT_TRUE(waitUntil([&] { return isRed(grabScreen().pixel(charmCentre())); }))
        << "behind: " << qPrintable(describe(grabScreen().pixel(charmCentre())));
    grab("-behind");
    expectBehindHints("behind");
    // With no window over it the charm shows, also after hide and show, on every workspace and through a
    // restart of a window manager that keeps it as a desktop window; a window shown again covers it.
    below.hide();
    cover.hide();
    EXPECT_TRUE(charmInColour("behind, with no window over it", false));
    grab("-behind-uncovered");
    c.hide();
    settle(50);
    c.show(false);
    ASSERT_TRUE(rest());
    EXPECT_TRUE(charmInColour("behind, after hide and show", false));
    expectBehindHints("behind, after hide and show");
    if (managed) {
        ASSERT_TRUE(switchWorkspace(1));
        EXPECT_TRUE(charmInColour("behind, on the second workspace", false));
        ASSERT_TRUE(switchWorkspace(0));
    }
    if (stack().asDesktopWindows()) {
        QString error;
        ASSERT_TRUE(server->startWindowManager(desktop.windowManager, true, &error,
                                               desktop.compositor == desktop.windowManager))
            << qPrintable(error);
        settle(300);
        EXPECT_TRUE(charmInColour("behind, after the window manager restarted", false));
        expectBehindHints("behind, after the window manager restarted");
    }
    ASSERT_TRUE(showExposed(below, QRect(0, 0, 1280, 800)));
    if (managed)
        xdotool({"windowactivate", "--sync", QString::number(below.winId())});
    EXPECT_TRUE(waitUntil([&] { return isGreen(grabScreen().pixel(charmCentre())); }))
        << "behind a window shown again: " << qPrintable(describe(grabScreen().pixel(charmCentre())));
    ASSERT_TRUE(showExposed(cover, cover.geometry()));
    cover.raise();
    if (managed)
        xdotool({"windowactivate", "--sync", QString::number(cover.winId())});
    model->setBehindWindows(false);
    c.updateWindowLevel();
    EXPECT_TRUE(charmInColour("in front again"));
    cover.hide();
    expectUnmanaged("in front again");
    expectClickThrough("in front again");

    if (managed) {
        // Another workspace: the overlay is on every one.
        ASSERT_TRUE(switchWorkspace(1));
        EXPECT_TRUE(charmInColour("on the second workspace", false)); // the window below is on the first
        ASSERT_TRUE(switchWorkspace(0));
        // Some window managers animate the switch: the window below is back once it shows again.
        EXPECT_TRUE(waitUntil([&] { return isGreen(grabScreen().pixel(300, 300)); })) << "back on the first workspace";
    }

    // The compositing manager changes under the running app: the form follows, the colours stay.
    QString error;
    // A window manager that always composites (mutter, kwin_x11) keeps its compositing manager.
    const bool compositorToggles = desktop.compositor != desktop.windowManager || desktop.windowManager == "xfwm4";
    if (!compositorToggles) {
        EXPECT_FALSE(c.usesShapedWindows());
    } else if (startsComposited) {
        server->stopCompositor();
        EXPECT_TRUE(waitUntil([&] { return c.usesShapedWindows(); })) << "compositor gone";
        EXPECT_TRUE(charmInColour("without the compositor"));
        grab("-stopped");
        ASSERT_TRUE(server->startCompositor(desktop.compositor, &error)) << qPrintable(error);
        EXPECT_TRUE(waitUntil([&] { return !c.usesShapedWindows(); })) << "compositor back";
        // Also a window manager that starts compositing with the overlay already mapped (xfwm4 replacing
        // itself), which draws only the windows it sees placed after it started.
        EXPECT_TRUE(charmInColour("with the compositor again"));
        grab("-again");
    } else {
        ASSERT_TRUE(server->startCompositor(QStringLiteral("picom"), &error)) << qPrintable(error);
        EXPECT_TRUE(waitUntil([&] { return !c.usesShapedWindows(); })) << "picom started";
        EXPECT_TRUE(charmInColour("with picom started"));
        grab("-picom-started");
        server->stopCompositor();
        EXPECT_TRUE(waitUntil([&] { return c.usesShapedWindows(); })) << "picom stopped";
        EXPECT_TRUE(charmInColour("with picom stopped"));
    }
    expectClickThrough("after the compositor changed");

    if (desktop.windowManager == "xfwm4" && startsComposited) {
        // xfwm4's own compositor switched in its settings, as its settings dialog does: off, then on again.
        for (const bool on : {false, true}) {
            const char* when = on ? "switched on in the settings" : "switched off in the settings";
            ASSERT_TRUE(server->windowManagerSetting(
                {"-c", "xfwm4", "-p", "/general/use_compositing", "-s", on ? "true" : "false"}))
                << when;
            EXPECT_TRUE(waitUntil([&] { return c.usesShapedWindows() == !on; })) << when;
            EXPECT_TRUE(charmInColour(when));
            expectClickThrough(when);
        }
        grab("-switched");
    }

    if (managed && (desktop.compositor != desktop.windowManager || !compositorToggles)) {
        // The window manager restarts: nothing of the overlay changes.
        ASSERT_TRUE(server->startWindowManager(desktop.windowManager, true, &error,
                                               desktop.compositor == desktop.windowManager))
            << qPrintable(error);
        settle(300);
        expectUnmanaged("after the window manager restarted");
        EXPECT_TRUE(charmInColour("after the window manager restarted"));
        expectClickThrough("after the window manager restarted");
    }
}

namespace {

// How each window paints itself, taken once while it is up: grabbing a widget while its window comes back
// would get in the way of its own painting.
QHash<const QWidget*, QImage>& looks()
{
    static QHash<const QWidget*, QImage> taken;
    return taken;
}

// Whether the window shows on the screen as it paints itself: its corners, away from anything that moves (a
// compositing manager may be off by a shade).
bool onScreen(QWidget* window)
{
    if (!looks().contains(window))
        looks().insert(window, window->grab().toImage());
    const QImage& own = looks()[window];
    const QImage screen = grabScreen();
    const QList<QPoint> corners{
        {4, 4}, {4, own.height() - 5}, {own.width() - 5, 4}, {own.width() - 5, own.height() - 5}};
    return std::all_of(corners.begin(), corners.end(), [&](QPoint p) {
        const QRgb a = screen.pixel(window->mapToGlobal(p));
        const QRgb b = own.pixel(p);
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))})
               <= 6;
    });
}

// Minimises `window` as its title bar's button does (the ICCCM request to the window manager) and waits for
// the window manager to say so.
::testing::AssertionResult minimise(QWidget* window)
{
    if (!xdotool({"windowminimize", QString::number(window->winId())}))
        return ::testing::AssertionFailure() << "xdotool windowminimize failed";
    // Done once the window manager has also moved the keys away and taken the window off the screen (some
    // animate that) and the app has seen it, as long before anyone could click.
    const auto down = [&] {
        return wmState(window) == 3 && activeWindow() != static_cast<std::uint32_t>(window->winId()) && !hasKeys(window)
               && window->isMinimized() && !onScreen(window);
    };
    if (!waitUntil(down))
        return ::testing::AssertionFailure()
               << "not iconic: WM_STATE " << wmState(window) << ", keys there " << hasKeys(window) << ", active 0x"
               << std::hex << activeWindow() << " (its 0x" << window->winId() << "), minimised for the app "
               << window->isMinimized() << ", on the screen " << onScreen(window);
    return ::testing::AssertionSuccess();
}

// Whether the window manager minimised `window` without the toolkit taking note: mutter keeps a minimised
// window mapped, and on this software server the toolkit now and then never sees its hidden state, so nothing
// in the app can tell the window is down. Only mutter is let off for it.
bool minimisedUnnoticed(QWidget* window)
{
    const bool mutter = XvfbFixture::current()->desktop().windowManager == "mutter";
    return mutter && wmState(window) == 3 && !onScreen(window) && !window->isMinimized();
}

// Whether this desktop's compositing shows a window it restores the way it draws it: mutter on this software
// server leaves a restored window faded or unpainted for as long as one waits, whichever way it came back.
bool drawsRestoredWindows()
{
    return XvfbFixture::current()->desktop().windowManager != "mutter";
}

// `window` is back: normal, the active window, with the keyboard (in `keys`, the sheet over it if one is open),
// and drawn on the screen.
::testing::AssertionResult restored(QWidget* window, QWidget* keys)
{
    // Exposed first: the app has seen its windows mapped and sent what it asks of the window manager then,
    // which the round trips after it put before anything the test does next.
    const auto back = [&] {
        return window->windowHandle()->isExposed() && keys->windowHandle()->isExposed() && wmState(window) == 1
               && wmState(keys) == 1 && activeWindow() == static_cast<std::uint32_t>(keys->winId()) && hasKeys(keys)
               && (onScreen(keys) || !drawsRestoredWindows());
    };
    if (waitUntil(back))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "WM_STATE " << wmState(window) << " (keys' " << wmState(keys)
                                         << "), active 0x" << std::hex << activeWindow() << " (keys' 0x"
                                         << keys->winId() << "), keyboard there: " << hasKeys(keys) << ", states "
                                         << qPrintable(stateNames(window->windowHandle())) << " (keys' "
                                         << qPrintable(stateNames(keys->windowHandle())) << "), on the screen "
                                         << onScreen(keys);
}

} // namespace

// Every road to the settings window brings it back from the taskbar with the keyboard, and a drop sheet over
// it, minimised with it, comes back with it and takes the keys again, also when the window manager restores.
TEST(SettingsWindowDesktopX11Test, AMinimisedWindowComesBackWithTheKeys)
{
    XvfbFixture* server = XvfbFixture::current();
    ASSERT_NE(server, nullptr);
    if (server->desktop().windowManager.isEmpty())
        GTEST_SKIP() << "no window manager here to minimise a window";
    const QString desktop = server->desktop().name;
    TestAppModel env(withNazarDrop(true));
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    QStringList calls;
    auto delegate = makeRecordingDelegate(env, calls);
    delegate->applicationDidFinishLaunching();
    delegate->openSettings();
    QWidget* window = delegate->settingsWindow();
    ASSERT_NE(window, nullptr);
    // A window manager that has just started may leave the first window without the keys: only the roads back
    // from the taskbar are the point here.
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle()->isExposed() && wmState(window) == 1; }));

    QAction* openItem = nullptr;
    for (QAction* item : delegate->statusMenu()->actions())
        if (item->text() == "Open Velmora…")
            openItem = item;
    ASSERT_NE(openItem, nullptr);
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"the menu's Open Velmora…", [&] { openItem->trigger(); }},
        {"the panel's open action",
         [&] {
             delegate->statusItemClicked(false, QPoint(640, 10));
             auto* panel = delegate->popover()->findChild<MenuBarPanel*>();
             ASSERT_NE(panel, nullptr);
             panel->openButton()->click();
         }},
        {"velmora:settings", [&] { delegate->handleGetUrl("velmora:settings"); }},
        {"a plain second launch", [&] { delegate->handleGetUrl(QString()); }},
    };
    for (const auto& [road, take] : roads) {
        SCOPED_TRACE(road);
        const auto down = minimise(window);
        if (!down && minimisedUnnoticed(window))
            GTEST_SKIP() << "mutter minimised the window unnoticed by the toolkit";
        ASSERT_TRUE(down);
        take();
        EXPECT_TRUE(restored(window, window));
    }
    grabScreen().save(screenshotArtefact("settings-restored-" + desktop + ".png"));

    // The drop sheet goes down with its window and comes back with it, with the keys: Return is its hang.
    auto* view = window->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    view->presentDrop();
    ASSERT_TRUE(waitUntil([&] { return view->showingDrop(); }));
    QDialog* sheet = view->dropSheet();
    ASSERT_TRUE(restored(window, sheet)) << "the sheet, at first";
    // Its hang button's own fill, on the screen while the sheet is.
    QAbstractButton* hang = sheet->findChild<DropSheet*>()->hangButton();
    const QPoint inFill(6, hang->height() / 2);
    const QRgb fill = hang->grab().toImage().pixelColor(inFill).rgb();
    const auto sheetOnScreen = [&] { return grabScreen().pixel(hang->mapToGlobal(inFill)) == fill; };
    ASSERT_TRUE(waitUntil(sheetOnScreen));
    const bool sheetStaysUp = server->desktop().windowManager == "kwin_x11";
    const std::pair<const char*, std::function<void()>> restores[] = {
        {"velmora:settings", [&] { delegate->handleGetUrl("velmora:settings"); }},
        // A taskbar's or pager's click: the window manager's own restore.
        {"the window manager",
         [&] {
             xdotool({"windowactivate", QString::number(window->winId())});
         }},
    };
    for (const auto& [road, take] : restores) {
        SCOPED_TRACE(road);
        // Minimised as this desktop lets the user: the window, which takes the sheet with it, or where a modal
        // dialog stays up without its window (KWin), the sheet, which takes its window with it.
        const auto down = minimise(sheetStaysUp ? sheet : window);
        if (!down && minimisedUnnoticed(window))
            GTEST_SKIP() << "mutter minimised the window unnoticed by the toolkit";
        ASSERT_TRUE(down);
        EXPECT_TRUE(waitUntil([&] { return wmState(window) == 3 && window->isMinimized() && !onScreen(window); }));
        EXPECT_TRUE(waitUntil([&] { return !sheetOnScreen(); })) << "the sheet stays up without its window";
        take();
        EXPECT_TRUE(restored(window, sheet));
        EXPECT_TRUE(waitUntil(sheetOnScreen));
    }
    grabScreen().save(screenshotArtefact("settings-drop-sheet-restored-" + desktop + ".png"));
    QSignalSpy hung(hang, &QAbstractButton::clicked);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(waitUntil([&] { return hung.count() == 1; })) << "the keys do not reach the sheet";
}
