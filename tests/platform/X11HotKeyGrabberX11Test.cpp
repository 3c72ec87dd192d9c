#include "platform/x11/X11HotKeyGrabber.hpp"
#include "platform/x11/X11Window.hpp"
#include "support/XvfbFixture.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velmora;
using velmora::test::waitUntil;
using velmora::test::xdotool;

namespace {

constexpr uint8_t keyD = 40;
constexpr uint16_t shiftControl = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL;
const HotKey ctrlShiftD{Qt::Key_D, Qt::ShiftModifier | Qt::ControlModifier};

// Waits until the server has done every request of the connection so far.
void roundTrip(xcb_connection_t* c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Another program on the same server, grabbing keys on the root window.
class OtherProgram {
public:
    OtherProgram() : c_(xcb_connect(nullptr, nullptr)) {}
    ~OtherProgram()
    {
        roundTrip(c_);
        xcb_disconnect(c_);
    }

    // True when the server gave it the combination, false when some other client holds it.
    bool grab(uint8_t keycode, uint16_t modifiers)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* c_;
};

// Every key event the application receives, before the grabber sees it.
class KeyEvents final : public QAbstractNativeEventFilter {
public:
    KeyEvents() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~KeyEvents() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (eventType == "xcb_generic_event_t" && (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)) {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            (type == XCB_KEY_PRESS ? presses : releases) << key->state;
        }
        return false;
    }

    QList<uint16_t> presses; // the state of each
    QList<uint16_t> releases;
};

class X11HotKeyGrabberX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x11::isAvailable());
        grabber.setPressedHandler([this](uint32_t id) { pressed << id; });
    }

    X11HotKeyGrabber grabber;
    QList<uint32_t> pressed;
};

} // namespace

TEST_F(X11HotKeyGrabberX11Test, TheServerHoldsTheGrabUntilItIsGivenBack)
{
    ASSERT_TRUE(grabber.grab(1, ctrlShiftD).ok);
    OtherProgram other;
    // The plain combination and its lock variants are ours on the server.
    for (const int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2})
        EXPECT_FALSE(other.grab(keyD, shiftControl | locks)) << locks;
    grabber.ungrab(1);
    roundTrip(x11::connection());
    EXPECT_TRUE(other.grab(keyD, shiftControl));

    // Going away gives back what it holds.
    OtherProgram later;
    {
        X11HotKeyGrabber gone;
        ASSERT_TRUE(gone.grab(2, {Qt::Key_S, Qt::AltModifier}).ok);
        EXPECT_FALSE(later.grab(39, XCB_MOD_MASK_1));
    }
    roundTrip(x11::connection());
    EXPECT_TRUE(later.grab(39, XCB_MOD_MASK_1));
}

TEST_F(X11HotKeyGrabberX11Test, ACombinationTwoIdentifiersHoldIsKeptUntilBothGiveItBack)
{
    ASSERT_TRUE(grabber.grab(1, ctrlShiftD).ok);
    ASSERT_TRUE(grabber.grab(2, ctrlShiftD).ok);
    // Its presses go to the lower identifier while both hold it.
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+d"}));
    ASSERT_TRUE(waitUntil([&] { return pressed.size() == 1; }));
    grabber.ungrab(1);
    roundTrip(x11::connection());
    OtherProgram other;
    EXPECT_FALSE(other.grab(keyD, shiftControl));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+d"}));
    ASSERT_TRUE(waitUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (QList<uint32_t>{1, 2}));
}

TEST_F(X11HotKeyGrabberX11Test, ACombinationAnotherProgramHoldsIsRefusedWhole)
{
    OtherProgram other;
    ASSERT_TRUE(other.grab(keyD, shiftControl));
    const HotKeyGrabber::Outcome refused = grabber.grab(1, ctrlShiftD);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, "another program holds this combination");
    // The lock variants it did get are given back, and another combination is still taken.
    roundTrip(x11::connection());
    EXPECT_TRUE(other.grab(keyD, shiftControl | XCB_MOD_MASK_LOCK));
    EXPECT_TRUE(grabber.grab(2, {Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier}).ok);
}

TEST_F(X11HotKeyGrabberX11Test, APressArrivesAsTheIdentifierOfItsExactModifiersWhateverTheLocks)
{
    ASSERT_TRUE(grabber.grab(1, {Qt::Key_D, Qt::ControlModifier}).ok);
    ASSERT_TRUE(grabber.grab(2, ctrlShiftD).ok);
    KeyEvents events;
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+shift+d"}));
    ASSERT_TRUE(waitUntil([&] { return pressed.size() == 1; }));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+d"}));
    ASSERT_TRUE(waitUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (QList<uint32_t>{2, 1}));

    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    events.presses.clear();
    const bool arrived = xdotool({"key", "ctrl+shift+d"}) && waitUntil([&] { return pressed.size() == 3; });
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    ASSERT_TRUE(arrived);
    EXPECT_EQ(pressed.last(), 2u);
    ASSERT_FALSE(events.presses.isEmpty());
    EXPECT_TRUE(events.presses.last() & XCB_MOD_MASK_2) << "the press came with Num Lock on";
}

TEST_F(X11HotKeyGrabberX11Test, AHeldKeyIsOnePress)
{
    ASSERT_TRUE(grabber.grab(1, ctrlShiftD).ok);
    KeyEvents events;
    ASSERT_TRUE(xdotool({"keydown", "--clearmodifiers", "ctrl+shift+d"}));
    // The server repeats the held key.
    const bool repeated = waitUntil([&] { return events.presses.size() >= 4; }, 5000);
    ASSERT_TRUE(xdotool({"keyup", "ctrl+shift+d"}));
    ASSERT_TRUE(repeated) << events.presses.size() << " presses";
    ASSERT_TRUE(waitUntil([&] { return events.releases.size() >= events.presses.size(); }));
    EXPECT_EQ(pressed, QList<uint32_t>{1});
}
