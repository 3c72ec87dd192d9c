#include "app/AppDelegate.hpp"
#include "services/CharmAssetProvider.hpp"
#include "support/RecordingOverlay.hpp"
#include "support/TestAppModel.hpp"
#include "support/XvfbFixture.hpp"
#include "ui/MenuBarPanel.hpp"
#include "ui/PanelButton.hpp"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::RecordingOverlay;
using velmora::test::settle;
using velmora::test::TestAppModel;
using velmora::test::waitUntil;

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    // The stored values become the model's saved settings before a delegate exists, so a subclass
    // can choose the state the application wakes up in.
    explicit AppDelegateTest(QJsonObject stored = {}) : env(std::move(stored)) {}

    // The delegate is not launched yet, which lets a test send commands in the time before the
    // overlay exists. It works on env and calls, which belong to the fixture and so outlive a
    // delegate held in a test body.
    std::unique_ptr<AppDelegate> make() { return velmora::test::makeRecordingDelegate(env, calls, &recording); }

    // Goes through both launch steps in their order, then empties the list so that nothing
    // recorded during launch is counted. Tests that care about launch itself use make() instead.
    std::unique_ptr<AppDelegate> launched()
    {
        auto delegate = make();
        delegate->applicationWillFinishLaunching(nullptr);
        delegate->applicationDidFinishLaunching();
        calls.clear();
        return delegate;
    }

    // Tells whether the tray shows a dimmed image by comparing cache keys, which are equal for
    // copies of one QIcon. This needs statusImage() to hand out the same icon for the same
    // arguments; an icon drawn afresh would have a new key. Both tints are tried, so the answer
    // does not depend on which one the delegate picked.
    static bool dimmedIcon(AppDelegate& delegate)
    {
        const QIcon icon = delegate.statusItem()->icon();
        for (auto tint : {CharmAssetProvider::StatusTint::dark, CharmAssetProvider::StatusTint::light}) {
            if (icon.cacheKey() == CharmAssetProvider::statusImage(tint, true).cacheKey())
                return true;
        }
        return false;
    }

    TestAppModel env;
    QStringList calls;
    RecordingOverlay* recording = nullptr;
};

// Starts from a stored charmVisible of false, for behaviour that must be right from launch and not
// just after a change.
class AppDelegateHiddenAtLaunchTest : public AppDelegateTest {
protected:
    AppDelegateHiddenAtLaunchTest() : AppDelegateTest(QJsonObject{{"charmVisible", false}}) {}
};

} // namespace

TEST_F(AppDelegateTest, UrlCommandsActOnTheCharm)
{
    const struct {
        const char* url;
        bool visibleBefore;
        QStringList expected;
    } table[] = {
        {"velmora://hide", true, {"hide"}},
        {"velmora://show", false, {"show(dropIn)"}},
        {"velmora:SHOW", false, {"show(dropIn)"}},
        {"velmora://show", true, {"show(dropIn)"}},
        {"http://hide", true, {}},
        {"velmora://unknown", true, {}},
        {"velmora://settings", true, {}},
    };
    auto delegate = launched();
    for (const auto& row : table) {
        env.model().setCharmVisible(row.visibleBefore);
        calls.clear();
        delegate->handleGetUrl(QString::fromUtf8(row.url));
        if (row.expected.isEmpty())
            settle(20); // an ignored command: nothing may come on a later turn either
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return calls == row.expected; }, 2000)) << row.url;
        EXPECT_EQ(calls, row.expected) << row.url;
        const bool visibleAfter = row.expected.isEmpty() ? row.visibleBefore : row.expected.first() != "hide";
        EXPECT_EQ(env.model().charmVisible(), visibleAfter) << row.url;
    }
}

TEST_F(AppDelegateTest, BlessShowsTheCharmAndPerformsTheRitualAfterADelay)
{
    for (bool visible : {false, true}) {
        auto delegate = launched();
        env.model().setCharmVisible(visible);
        calls.clear();
        delegate->handleGetUrl(QStringLiteral("velmora:BLESS"));
        EXPECT_EQ(calls, QStringList{"show(dropIn)"});
        EXPECT_TRUE(env.model().charmVisible());
        QElapsedTimer since;
        since.start();
        settle(450); // a span in which the ritual must not come yet
        EXPECT_EQ(calls, QStringList{"show(dropIn)"}) << "the ritual waits";
        ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }, 2000));
        EXPECT_EQ(calls.last(), "ritual");
        EXPECT_GE(since.elapsed(), AppDelegate::blessDelayMs - 5);
    }
}

TEST_F(AppDelegateTest, ADelegateGoneBeforeTheDelayPerformsNoRitual)
{
    auto delegate = launched();
    delegate->handleGetUrl(QStringLiteral("velmora://bless"));
    delegate.reset();
    settle(AppDelegate::blessDelayMs + 150); // past the delay: the ritual must never come
    EXPECT_EQ(calls, QStringList{"show(dropIn)"});
}

// Commands are held back until the overlay exists and then run in the order they came. The unknown
// one in the middle leaves no trace and does not stop the one behind it.
TEST_F(AppDelegateTest, CommandsBeforeLaunchingFinishedRunOnceTheOverlayExists)
{
    auto delegate = make();
    delegate->applicationWillFinishLaunching(nullptr);
    delegate->handleGetUrl(QStringLiteral("velmora://hide"));
    delegate->handleGetUrl(QStringLiteral("velmora://nothing"));
    delegate->handleGetUrl(QStringLiteral("velmora://show"));
    EXPECT_EQ(delegate->overlay(), nullptr);
    EXPECT_TRUE(calls.isEmpty());
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(calls, (QStringList{"hide", "show(dropIn)"}));
}

// Sends 1000 commands to a delegate that cannot run them yet; exactly maxPendingCommands of them
// are replayed and the rest are dropped. The count also shows that launching adds no overlay call
// of its own.
TEST_F(AppDelegateTest, AFloodBeforeLaunchingIsBounded)
{
    auto delegate = make();
    for (int i = 0; i < 1000; ++i)
        delegate->handleGetUrl(QStringLiteral("velmora://hide"));
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(calls.size(), AppDelegate::maxPendingCommands);
}

TEST_F(AppDelegateTest, NotificationsToggleAndBlessAfterThePosterReturns)
{
    auto delegate = launched();
    env.bus().post(Notification::toggleCharmVisibility);
    EXPECT_TRUE(calls.isEmpty()) << "the work runs on a later turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 2000));
    EXPECT_EQ(calls, QStringList{"hide"});
    env.bus().post(Notification::toggleCharmVisibility);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, 2000));
    EXPECT_EQ(calls, (QStringList{"hide", "show(dropIn)"}));
    env.bus().post(Notification::performCharmRitual);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 3; }, 2000));
    EXPECT_EQ(calls.last(), "ritual");
}

TEST_F(AppDelegateTest, MenuActionsForwardToTheOverlay)
{
    auto delegate = launched();
    QMenu* menu = delegate->statusMenu();
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The global keys show beside their items, as the settings have them; no item has a key of its own.
    EXPECT_EQ(titles, (QStringList{"Show or Hide Charm\tShift+Ctrl+D", "Perform Ritual\tShift+Ctrl+S", "-",
                                   "Open Velmora…", "Keep Behind Windows", "-", "Quit Velmora"}));
    for (QAction* a : menu->actions())
        EXPECT_TRUE(a->shortcut().isEmpty()) << qPrintable(a->text());
    env.model().setShortcutModifier(ShortcutModifier::option);
    env.model().setRitualShortcutKey(ShortcutKey::b);
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions()[0]->text(), "Show or Hide Charm\tAlt+D");
    EXPECT_EQ(menu->actions()[1]->text(), "Perform Ritual\tAlt+B");
    menu->actions()[0]->trigger();
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(calls, (QStringList{"hide", "show(dropIn)", "ritual"}));
}

// Triggering a checkable action flips its check mark, and the model has to follow.
TEST_F(AppDelegateTest, KeepBehindWindowsFlipsTheSettingAndShowsItsState)
{
    auto delegate = launched();
    QAction* behind = delegate->statusMenu()->actions()[4];
    ASSERT_TRUE(behind->isCheckable());
    EXPECT_FALSE(behind->isChecked());
    behind->trigger();
    EXPECT_TRUE(env.model().behindWindows());
    EXPECT_TRUE(behind->isChecked());
    // A change made elsewhere shows the next time the menu opens.
    env.model().setBehindWindows(false);
    // Emitted by hand to stand for opening the menu, which is when the check mark is read again
    // from the model.
    emit delegate->statusMenu()->aboutToShow();
    EXPECT_FALSE(behind->isChecked());
}

TEST_F(AppDelegateTest, TheIconDimsWhileTheCharmIsHidden)
{
    auto delegate = launched();
    EXPECT_FALSE(delegate->statusIconDimmed());
    EXPECT_FALSE(dimmedIcon(*delegate));
    delegate->handleGetUrl(QStringLiteral("velmora://hide"));
    EXPECT_TRUE(delegate->statusIconDimmed());
    EXPECT_TRUE(dimmedIcon(*delegate));
    env.bus().post(Notification::toggleCharmVisibility);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dimmedIcon(*delegate); }, 2000));
    env.model().setCharmVisible(false); // by any road
    EXPECT_TRUE(dimmedIcon(*delegate));
}

TEST_F(AppDelegateHiddenAtLaunchTest, TheIconIsDimmedRightAtLaunch)
{
    auto delegate = launched();
    EXPECT_TRUE(delegate->statusIconDimmed());
    EXPECT_TRUE(dimmedIcon(*delegate));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(AppDelegateTest, ALeftClickTogglesThePopoverAndControlClickOpensTheMenu)
{
    auto delegate = launched();
    QWidget* popover = delegate->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    delegate->statusItemClicked(false, QPoint(400, 10));
    EXPECT_TRUE(popover->isVisible());
    delegate->statusItemClicked(false, QPoint(400, 10));
    EXPECT_FALSE(popover->isVisible());
    settle(300); // the reopen guard is a span of time: a click inside it is the one that closed the popover
    delegate->statusItemClicked(false, QPoint(400, 10));
    EXPECT_TRUE(popover->isVisible());
    popover->hide();
    settle(300); // past the reopen guard
    delegate->statusItemClicked(true, QPoint(400, 10));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(delegate->statusMenu()->isVisible());
    delegate->statusMenu()->hide();
}

// The popover widget exists from launch but its panel does not. Opening the popover creates the
// panel and gives the popover the panel's preferred size; the panel's button closes the popover
// and brings up the settings window.
TEST_F(AppDelegateTest, ThePopoverHostsTheCharmPanelWhoseOpenButtonOpensTheSettings)
{
    auto delegate = launched();
    // Made when the popover first opens, not at launch.
    EXPECT_EQ(delegate->popover()->findChild<MenuBarPanel*>(), nullptr);
    delegate->statusItemClicked(false, QPoint(400, 10));
    ASSERT_TRUE(delegate->popover()->isVisible());
    auto* panel = delegate->popover()->findChild<MenuBarPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(delegate->popover()->size(), panel->sizeHint());
    EXPECT_TRUE(delegate->popover()->grab().save(velmora::test::screenshotArtefact("tray-panel.png")));
    panel->openButton()->click();
    EXPECT_FALSE(delegate->popover()->isVisible());
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
    // Opened again (past the reopen guard, a span of time), it shows the same panel.
    settle(300);
    delegate->statusItemClicked(false, QPoint(400, 10));
    EXPECT_TRUE(delegate->popover()->isVisible());
    // Comparing with a list of one pointer proves both that no second panel was added and that the
    // first was not replaced.
    EXPECT_EQ(delegate->popover()->findChildren<MenuBarPanel*>(), QList<MenuBarPanel*>{panel});
}

TEST_F(AppDelegateTest, ThePopoverKeepsInsideTheAvailableArea)
{
    const QRect area(0, 30, 1280, 770);
    const QSize size(320, 400);
    const struct {
        QRect icon;
        QPoint pointer;
        QPoint expected;
    } table[] = {
        {QRect(600, 4, 22, 22), {}, {450, 30}},     // below the icon, centred, under the top bar
        {QRect(600, 100, 22, 22), {}, {450, 126}},  // below, with the gap
        {QRect(1270, 100, 22, 22), {}, {960, 126}}, // pushed in from the right edge
        {QRect(-5, 100, 22, 22), {}, {0, 126}},     // and from the left
        {QRect(600, 776, 22, 22), {}, {450, 372}},  // a tray at the bottom: above the icon
        {QRect(), {700, 500}, {540, 96}},           // no geometry: at the pointer, above it for room
        {QRect(), {20, 60}, {0, 65}},
    };
    for (const auto& row : table)
        EXPECT_EQ(AppDelegate::popoverOrigin(row.icon, row.pointer, size, area), row.expected)
            << row.icon.x() << "," << row.icon.y() << " pointer " << row.pointer.x() << "," << row.pointer.y();
}

TEST_F(AppDelegateTest, TheSettingsWindowOpensWhereTheCharmDoesNotCoverIt)
{
    const QRect area(0, 0, 1440, 900);
    const QSize size(1040, 700);
    const QMargins titled(1, 24, 1, 1);
    const struct {
        const char* label;
        std::optional<QRect> charm;
        QMargins frame;
        QRect expected;
    } table[] = {
        {"no charm shown: centred", std::nullopt, {}, {200, 100, 1040, 700}},
        {"a charm clear of the centred window", QRect(1300, 0, 100, 90), {}, {200, 100, 1040, 700}},
        {"a charm on the right: left of it", QRect(1200, 0, 180, 500), {}, {160, 100, 1040, 700}},
        {"on the left: right of it", QRect(60, 0, 180, 500), {}, {240, 100, 1040, 700}},
        {"near the top centre, no room beside or below: centred", QRect(620, 0, 200, 300), {}, {200, 100, 1040, 700}},
        {"the same with a title bar: centred, frame and all on the area",
         QRect(620, 0, 200, 300),
         titled,
         {200, 87 + 24, 1040, 700}},
        {"a short charm at the top centre: below it", QRect(620, 0, 200, 150), {}, {200, 150, 1040, 700}},
        {"below it, title bar included", QRect(620, 0, 200, 150), titled, {200, 150 + 24, 1040, 700}},
        {"nowhere it does not cover: centred", QRect(0, 0, 1440, 900), {}, {200, 100, 1040, 700}},
    };
    for (const auto& row : table)
        EXPECT_EQ(AppDelegate::settingsGeometry(size, row.frame, area, row.charm), row.expected) << row.label;
}

// A screen smaller than the window, or than its minimum (1440 x 900 at twice the scale is 720 x 450): the
// window takes the area, frame included, and no more; it never starts above or left of it.
TEST_F(AppDelegateTest, TheSettingsWindowIsNeverLargerThanTheAvailableArea)
{
    const struct {
        QRect area;
        QMargins frame;
        QRect expected;
    } table[] = {
        {QRect(0, 0, 720, 450), {}, {0, 0, 720, 450}},
        {QRect(0, 28, 720, 422), {2, 24, 2, 2}, {2, 52, 716, 396}},
        {QRect(1280, 0, 1024, 768), {}, {1280, 34, 1024, 700}},
    };
    for (const auto& row : table) {
        const QRect got = AppDelegate::settingsGeometry(QSize(1040, 700), row.frame, row.area, std::nullopt);
        EXPECT_EQ(got, row.expected) << row.area.width() << "x" << row.area.height();
        EXPECT_TRUE(row.area.contains(got.marginsAdded(row.frame)));
    }
}

TEST_F(AppDelegateTest, QuittingIsOnlyOnRequest)
{
    auto delegate = launched();
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    delegate->openSettings();
    delegate->settingsWindow()->close();
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    settle(20); // a later turn in which no quit may come
    EXPECT_FALSE(quit);
}

TEST_F(AppDelegateTest, WithoutATrayTheSettingsWindowOpensOnceAndTheHintNamesTheWaysIn)
{
    auto withTray = launched();
    EXPECT_EQ(withTray->settingsWindow(), nullptr);

    // The last argument says there is no tray. The delegate must then open the settings window by
    // itself while launching, which the one with a tray did not do.
    auto delegate = velmora::test::makeRecordingDelegate(env, calls, &recording, false);
    delegate->applicationWillFinishLaunching(nullptr);
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
    // Closed, it stays closed: launching finishes only once.
    delegate->settingsWindow()->close();
    delegate->applicationDidFinishLaunching();
    EXPECT_FALSE(delegate->settingsWindow()->isVisible());

    EXPECT_EQ(AppDelegate::noTrayHint(env.model()),
              "no system tray on this desktop; Shift+Ctrl+D shows or hides the charm, Shift+Ctrl+S performs its "
              "ritual, and \"velmora velmora://settings\" opens the settings window");
    // The hint is built from the current shortcuts and not from fixed text: the chosen modifier
    // takes the place of the whole Shift+Ctrl pair, giving Alt+B.
    env.model().setToggleShortcutKey(ShortcutKey::b);
    env.model().setShortcutModifier(ShortcutModifier::option);
    EXPECT_TRUE(AppDelegate::noTrayHint(env.model()).startsWith("no system tray on this desktop; Alt+B shows"))
        << AppDelegate::noTrayHint(env.model()).toStdString();
}
