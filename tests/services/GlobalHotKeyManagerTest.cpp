#include "services/GlobalHotKeyManager.hpp"
#include "platform/NotificationBus.hpp"
#include "support/RecordingHotKeyGrabber.hpp"
#include "support/XvfbFixture.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::RecordingHotKeyGrabber;
using velmora::test::waitUntil;

namespace {

class GlobalHotKeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&bus, &NotificationBus::posted, [this](Notification n) { posted << notificationName(n); });
    }

    std::unique_ptr<GlobalHotKeyManager> make()
    {
        return std::make_unique<GlobalHotKeyManager>([this] { return choices; }, bus, &grabber);
    }

    NotificationBus bus;
    ShortcutChoices choices;
    RecordingHotKeyGrabber grabber;
    QStringList posted;
};

} // namespace

TEST_F(GlobalHotKeyManagerTest, EachChoiceGrabsItsCombination)
{
    const struct {
        ShortcutChoices choices;
        QStringList grabs;
    } table[] = {
        {{}, {"grab 1 Ctrl+Shift+D", "grab 2 Ctrl+Shift+S"}},
        {{ShortcutKey::space, ShortcutKey::k, ShortcutModifier::command}, {"grab 1 Meta+Space", "grab 2 Meta+K"}},
        {{ShortcutKey::b, ShortcutKey::l, ShortcutModifier::option}, {"grab 1 Alt+B", "grab 2 Alt+L"}},
        // The same key twice is grabbed as asked.
        {{ShortcutKey::k, ShortcutKey::k, ShortcutModifier::control}, {"grab 1 Ctrl+K", "grab 2 Ctrl+K"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.grabs.join(", ").toStdString());
        choices = row.choices;
        grabber.calls.clear();
        const auto manager = make();
        EXPECT_EQ(grabber.calls, row.grabs);
        EXPECT_TRUE(manager->toggleRegistered());
        EXPECT_TRUE(manager->ritualRegistered());
    }
}

TEST_F(GlobalHotKeyManagerTest, AChangeRegistersBothAnewAfterThePosterReturns)
{
    const auto manager = make();
    grabber.calls.clear();
    choices = {ShortcutKey::l, ShortcutKey::b, ShortcutModifier::option};
    bus.post(Notification::shortcutPreferenceDidChange);
    EXPECT_TRUE(grabber.calls.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return grabber.calls.size() >= 4; }));
    EXPECT_EQ(grabber.calls, (QStringList{"ungrab 1", "ungrab 2", "grab 1 Alt+L", "grab 2 Alt+B"}));
}

TEST_F(GlobalHotKeyManagerTest, ACombinationAnotherProgramHoldsLeavesOnlyThatHotKeyWithoutEffect)
{
    const struct {
        const char* heldElsewhere;
        uint32_t stillWorking;
        const char* itsNotification;
    } table[] = {
        {"Ctrl+Shift+D", 2, "performCharmRitual"},
        {"Ctrl+Shift+S", 1, "toggleCharmVisibility"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.heldElsewhere);
        grabber.heldElsewhere = {row.heldElsewhere};
        posted.clear();
        const auto manager = make();
        EXPECT_EQ(manager->toggleRegistered(), row.stillWorking == 1);
        EXPECT_EQ(manager->ritualRegistered(), row.stillWorking == 2);
        // Nothing is said about the refusal, and the other hot key works.
        ASSERT_TRUE(grabber.press(row.stillWorking));
        ASSERT_TRUE(waitUntil([&] { return !posted.isEmpty(); }));
        EXPECT_EQ(posted, QStringList{row.itsNotification});
        // Once the other program lets go, the next change takes it.
        grabber.heldElsewhere.clear();
        bus.post(Notification::shortcutPreferenceDidChange);
        ASSERT_TRUE(waitUntil([&] { return manager->toggleRegistered() && manager->ritualRegistered(); }));
    }
}

TEST_F(GlobalHotKeyManagerTest, APressPostsItsNotificationOnALaterTurn)
{
    const auto manager = make();
    const struct {
        uint32_t id;
        const char* notification;
    } table[] = {{1, "toggleCharmVisibility"}, {2, "performCharmRitual"}};
    for (const auto& row : table) {
        posted.clear();
        ASSERT_TRUE(grabber.press(row.id));
        EXPECT_TRUE(posted.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !posted.isEmpty(); }));
        EXPECT_EQ(posted, QStringList{row.notification}) << row.id;
    }
    // Any number but 1 performs the ritual.
    posted.clear();
    manager->handlePress(7);
    ASSERT_TRUE(waitUntil([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(posted, QStringList{"performCharmRitual"});
}

TEST_F(GlobalHotKeyManagerTest, TheManagerGoneHoldsNothing)
{
    {
        const auto manager = make();
    }
    EXPECT_TRUE(grabber.held.isEmpty());
    EXPECT_EQ(grabber.calls.mid(2), (QStringList{"ungrab 1", "ungrab 2"}));
}

TEST_F(GlobalHotKeyManagerTest, WithoutAnXServerNoHotKeyTakes)
{
    // This binary runs on the offscreen platform: the application's own grabber takes nothing, and says why.
    const std::unique_ptr<HotKeyGrabber> own = makeDesktopHotKeyGrabber();
    const HotKeyGrabber::Outcome outcome =
        own->grab(1, HotKeys::combination(ShortcutKey::d, ShortcutModifier::control));
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.reason.isEmpty());
    GlobalHotKeyManager manager([this] { return choices; }, bus);
    EXPECT_FALSE(manager.toggleRegistered());
    EXPECT_FALSE(manager.ritualRegistered());
}

TEST_F(GlobalHotKeyManagerTest, ChoiceNamesAndLabels)
{
    EXPECT_EQ(shortcutKeyFromRaw("Space"), ShortcutKey::space);
    EXPECT_FALSE(shortcutKeyFromRaw("space"));
    EXPECT_EQ(shortcutModifierFromRaw("Shift + Control"), ShortcutModifier::shiftControl);
    EXPECT_FALSE(shortcutModifierFromRaw("Shift+Control"));
    EXPECT_EQ(keyLabel(ShortcutKey::d, ShortcutModifier::shiftControl), "Shift+Ctrl+D");
    EXPECT_EQ(keyLabel(ShortcutKey::space, ShortcutModifier::command), "Super+Space");
    EXPECT_EQ(displayName(ShortcutModifier::option), "Alt");
}
