/*
 * Checks the lookups behind the hot keys without building a manager: a shortcut choice becomes a
 * keycode, a modifier mask and a list of grabs, and choices are also read from text and turned
 * into labels.
 */
#include "services/GlobalHotKeyManager.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace velmora;

TEST(GlobalHotKeyManagerTest, GrabsCoverTheLockVariants)
{
    const auto grabs = HotKeys::grabsFor(ShortcutKey::d, ShortcutModifier::shiftControl);
    // An X grab matches the exact modifier state, so Caps Lock (LOCK) and Num Lock (usually MOD_2)
    // each double the combinations: 2 x 2 = 4.
    ASSERT_EQ(grabs.size(), 4);
    const uint16_t mask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL;
    EXPECT_EQ(grabs.at(0), (HotKeyGrab{40, mask}));
    EXPECT_EQ(grabs.at(1), (HotKeyGrab{40, uint16_t(mask | XCB_MOD_MASK_LOCK)}));
    EXPECT_EQ(grabs.at(2), (HotKeyGrab{40, uint16_t(mask | XCB_MOD_MASK_2)}));
    EXPECT_EQ(grabs.at(3), (HotKeyGrab{40, uint16_t(mask | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}));
    // The reverse step: dropping the lock bits brings all four variants back to one mask.
    EXPECT_EQ(HotKeys::significantModifiers(mask | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), mask);
}

TEST(GlobalHotKeyManagerTest, KeyPositionsAndModifiers)
{
    struct Row {
        ShortcutKey key;
        uint8_t code;
    };
    // These are X keycodes, which name key positions; under evdev they are the kernel code plus 8,
    // so d is 32 + 8 = 40.
    const Row keys[] = {{ShortcutKey::d, 40}, {ShortcutKey::s, 39}, {ShortcutKey::b, 56},
                        {ShortcutKey::l, 46}, {ShortcutKey::k, 45}, {ShortcutKey::space, 65}};
    for (const Row& row : keys)
        EXPECT_EQ(HotKeys::keycode(row.key), row.code) << rawValue(row.key).toStdString();
    EXPECT_EQ(HotKeys::modifierMask(ShortcutModifier::control), XCB_MOD_MASK_CONTROL);
    EXPECT_EQ(HotKeys::modifierMask(ShortcutModifier::option), XCB_MOD_MASK_1);
    EXPECT_EQ(HotKeys::modifierMask(ShortcutModifier::command), XCB_MOD_MASK_4);
}

TEST(GlobalHotKeyManagerTest, ChoiceNamesAndLabels)
{
    EXPECT_EQ(shortcutKeyFromRaw("Space"), ShortcutKey::space);
    // Reading is exact in letter case and, as the modifier below shows, in spacing.
    EXPECT_FALSE(shortcutKeyFromRaw("space"));
    EXPECT_EQ(shortcutModifierFromRaw("Shift + Control"), ShortcutModifier::shiftControl);
    EXPECT_FALSE(shortcutModifierFromRaw("Shift+Control"));
    EXPECT_EQ(keyLabel(ShortcutKey::d, ShortcutModifier::shiftControl), "Shift+Ctrl+D");
    EXPECT_EQ(keyLabel(ShortcutKey::space, ShortcutModifier::command), "Super+Space");
    EXPECT_EQ(displayName(ShortcutModifier::option), "Alt");
}
