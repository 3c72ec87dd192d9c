/*
 * Sends real key presses to an X server with xdotool and records the names of the notifications
 * that reach the bus. Each test builds its own manager on the fixture's model and bus; press()
 * clears the record, sends a combination, runs the main loop for a fixed time and returns what
 * arrived. An empty list therefore means that nothing was posted within that time.
 */
#include "services/GlobalHotKeyManager.hpp"
#include "support/TestAppModel.hpp"
#include "support/XvfbFixture.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::TestAppModel;
using velmora::test::waitUntil;
using velmora::test::xdotool;

namespace {

class GlobalHotKeyManagerX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&bus, &NotificationBus::posted, [this](Notification n) { posted << notificationName(n); });
    }

    // Presses a combination and lets the main loop run long enough for a post to arrive.
    QStringList press(const QString& combination)
    {
        posted.clear();
        EXPECT_TRUE(xdotool({"key", "--clearmodifiers", combination}));
        settle(300);
        return posted;
    }

    // The condition never holds, so this runs the event loop for the whole time given.
    static void settle(int ms) { waitUntil([] { return false; }, ms); }

    // Must stay the first member: the model pointer and the bus reference below are initialised
    // from it.
    TestAppModel env;
    AppModel* model = &env.model();
    NotificationBus& bus = env.bus();
    QStringList posted;
};

} // namespace

TEST_F(GlobalHotKeyManagerX11Test, DefaultCombinationsPostTheirNotifications)
{
    GlobalHotKeyManager manager(*model, bus);
    ASSERT_TRUE(manager.toggleRegistered());
    ASSERT_TRUE(manager.ritualRegistered());
    // Comparing whole lists also proves that one press posts exactly once.
    EXPECT_EQ(press("ctrl+shift+d"), QStringList{"toggleCharmVisibility"});
    EXPECT_EQ(press("ctrl+shift+s"), QStringList{"performCharmRitual"});
    EXPECT_TRUE(press("ctrl+d").isEmpty());
    EXPECT_TRUE(press("d").isEmpty());
}

TEST_F(GlobalHotKeyManagerX11Test, NumLockDoesNotStopTheHotKeys)
{
    GlobalHotKeyManager manager(*model, bus);
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    settle(100);
    const QStringList withNumLock = press("ctrl+shift+d");
    // The lock state belongs to the X server, not to this test, so it is switched back before the
    // result is judged.
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    settle(100);
    EXPECT_EQ(withNumLock, QStringList{"toggleCharmVisibility"});
}

TEST_F(GlobalHotKeyManagerX11Test, ChangingTheModifierMovesBothHotKeys)
{
    GlobalHotKeyManager manager(*model, bus);
    model->setShortcutModifier(ShortcutModifier::option);
    settle(100); // re-registration runs after the assignment has returned
    // The old combination must be released, not just joined by the new one.
    EXPECT_TRUE(press("ctrl+shift+d").isEmpty());
    EXPECT_EQ(press("alt+d"), QStringList{"toggleCharmVisibility"});
    EXPECT_EQ(press("alt+s"), QStringList{"performCharmRitual"});
}

TEST_F(GlobalHotKeyManagerX11Test, NothingAfterTheManagerIsGone)
{
    {
        GlobalHotKeyManager manager(*model, bus);
    }
    EXPECT_TRUE(press("ctrl+shift+d").isEmpty());
    // A model change after the manager's destruction must not bring any grab back, neither the old
    // combination nor the new one.
    model->setShortcutModifier(ShortcutModifier::control);
    settle(100);
    EXPECT_TRUE(press("ctrl+d").isEmpty());
}

TEST_F(GlobalHotKeyManagerX11Test, AHeldKeyPostsOnce)
{
    GlobalHotKeyManager manager(*model, bus);
    posted.clear();
    ASSERT_TRUE(xdotool({"keydown", "ctrl+shift+d"}));
    // The server repeats a held key, so a single entry in the list shows that the repeats post
    // nothing.
    settle(700); // longer than the autorepeat delay
    ASSERT_TRUE(xdotool({"keyup", "ctrl+shift+d"}));
    settle(200);
    EXPECT_EQ(posted, QStringList{"toggleCharmVisibility"});
}
