#include "platform/x11/X11HotKeyGrabber.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace velmora;

TEST(X11HotKeyGrabberTest, GrabsCoverTheLockVariants)
{
    const auto grabs = x11::grabsFor({Qt::Key_D, Qt::ShiftModifier | Qt::ControlModifier});
    ASSERT_EQ(grabs.size(), 4);
    const uint16_t mask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL;
    EXPECT_EQ(grabs.at(0), (x11::KeyGrab{40, mask}));
    EXPECT_EQ(grabs.at(1), (x11::KeyGrab{40, uint16_t(mask | XCB_MOD_MASK_LOCK)}));
    EXPECT_EQ(grabs.at(2), (x11::KeyGrab{40, uint16_t(mask | XCB_MOD_MASK_2)}));
    EXPECT_EQ(grabs.at(3), (x11::KeyGrab{40, uint16_t(mask | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}));
    EXPECT_EQ(x11::significantModifiers(mask | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), mask);
}

TEST(X11HotKeyGrabberTest, KeyPositionsAndModifiers)
{
    const struct {
        Qt::Key key;
        uint8_t code;
    } keys[] = {{Qt::Key_D, 40}, {Qt::Key_S, 39},     {Qt::Key_B, 56}, {Qt::Key_L, 46},
                {Qt::Key_K, 45}, {Qt::Key_Space, 65}, {Qt::Key_Q, 24}, {Qt::Key_P, 33},
                {Qt::Key_Z, 52}, {Qt::Key_M, 58},     {Qt::Key_1, 0},  {Qt::Key_unknown, 0}};
    for (const auto& row : keys)
        EXPECT_EQ(x11::keycode(row.key), row.code) << std::hex << row.key;
    const struct {
        Qt::KeyboardModifiers modifiers;
        uint16_t mask;
    } modifiers[] = {
        {Qt::ControlModifier, XCB_MOD_MASK_CONTROL},
        {Qt::AltModifier, XCB_MOD_MASK_1},
        {Qt::MetaModifier, XCB_MOD_MASK_4},
        {Qt::ShiftModifier | Qt::ControlModifier, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL},
    };
    for (const auto& row : modifiers)
        EXPECT_EQ(x11::modifierMask(row.modifiers), row.mask) << row.modifiers.toInt();
}

TEST(X11HotKeyGrabberTest, ARefusalSaysWhy)
{
    // This binary runs on the offscreen platform: no X server.
    X11HotKeyGrabber grabber;
    EXPECT_EQ(grabber.grab(1, {Qt::Key_1, Qt::ControlModifier}).reason, "no key position for this key");
    EXPECT_EQ(grabber.grab(1, {Qt::Key_D, Qt::ControlModifier}).reason, "no X server to take keys from");
}
