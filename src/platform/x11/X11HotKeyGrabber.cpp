#include "platform/x11/X11HotKeyGrabber.hpp"

#include "platform/x11/X11Window.hpp"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace velmora {

namespace x11 {

uint8_t keycode(Qt::Key key)
{
    // evdev keycodes: the Linux key code plus 8. The letter rows of a US keyboard start at Q, A and Z.
    if (key == Qt::Key_Space)
        return 65;
    for (const auto& [row, first] :
         {std::pair{"QWERTYUIOP", 24}, std::pair{"ASDFGHJKL", 38}, std::pair{"ZXCVBNM", 52}}) {
        for (int i = 0; row[i] != '\0'; ++i) {
            if (key == Qt::Key_A + (row[i] - 'A'))
                return uint8_t(first + i);
        }
    }
    return 0;
}

uint16_t modifierMask(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

QList<KeyGrab> grabsFor(const HotKey& hotKey)
{
    const uint8_t code = keycode(hotKey.key);
    const uint16_t mask = modifierMask(hotKey.modifiers);
    QList<KeyGrab> grabs;
    for (uint16_t locks : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(XCB_MOD_MASK_2),
                           uint16_t(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        grabs.append(KeyGrab{code, uint16_t(mask | locks)});
    return grabs;
}

uint16_t significantModifiers(uint16_t state)
{
    return state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
}

} // namespace x11

namespace {

QString noServer()
{
    return QStringLiteral("no X server to take keys from");
}

} // namespace

std::unique_ptr<HotKeyGrabber> makeDesktopHotKeyGrabber()
{
    if (!x11::isAvailable())
        return std::make_unique<NoHotKeyGrabber>(noServer());
    return std::make_unique<X11HotKeyGrabber>();
}

X11HotKeyGrabber::X11HotKeyGrabber()
{
    if (x11::connection() && QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    while (!held_.empty())
        ungrab(held_.begin()->first);
    if (filterInstalled_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

HotKeyGrabber::Outcome X11HotKeyGrabber::grab(uint32_t id, const HotKey& hotKey)
{
    ungrab(id);
    const QList<x11::KeyGrab> wanted = x11::grabsFor(hotKey);
    if (wanted.first().keycode == 0)
        return {false, QStringLiteral("no key position for this key")};
    xcb_connection_t* c = x11::connection();
    if (!c)
        return {false, noServer()};
    const xcb_window_t root = x11::rootWindow();
    QList<x11::KeyGrab> taken;
    for (const x11::KeyGrab& g : wanted) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(c, 1, root, g.modifiers, g.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            continue;
        }
        taken.append(g);
    }
    // The plain combination is what counts; without it the hot key has no effect.
    if (taken.isEmpty() || !(taken.first() == wanted.first())) {
        release(taken);
        return {false, QStringLiteral("another program holds this combination")};
    }
    held_[id] = taken;
    return {true, {}};
}

void X11HotKeyGrabber::ungrab(uint32_t id)
{
    const auto it = held_.find(id);
    if (it == held_.end())
        return;
    const QList<x11::KeyGrab> grabs = it->second;
    held_.erase(it);
    release(grabs);
}

void X11HotKeyGrabber::release(const QList<x11::KeyGrab>& grabs)
{
    xcb_connection_t* c = x11::connection();
    if (!c)
        return;
    const xcb_window_t root = x11::rootWindow();
    for (const x11::KeyGrab& g : grabs) {
        // The server keeps one grab per combination: leave it while another identifier holds it too.
        const bool shared =
            std::any_of(held_.begin(), held_.end(), [&](const auto& other) { return other.second.contains(g); });
        if (!shared)
            xcb_ungrab_key(c, g.keycode, root, g.modifiers);
    }
    xcb_flush(c);
}

bool X11HotKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // The lowest identifier whose plain combination this is.
    const auto match = std::find_if(held_.begin(), held_.end(), [&](const auto& entry) {
        const x11::KeyGrab plain = entry.second.first();
        return plain.keycode == key->detail && x11::significantModifiers(key->state) == plain.modifiers;
    });
    if (type == XCB_KEY_RELEASE) {
        // Modifiers may be let go first: any release of the key ends its press.
        if (!down_.remove(key->detail))
            return false;
        releasedAt_.insert(key->detail, key->time);
        return true;
    }
    if (match == held_.end())
        return false;
    if (down_.contains(key->detail))
        return true; // autorepeat
    // The server repeats a held key as a release and a press with the same time stamp.
    const auto released = releasedAt_.constFind(key->detail);
    const bool repeat = released != releasedAt_.constEnd() && key->time - *released <= 1;
    down_.insert(key->detail);
    if (repeat)
        return true;
    pressed(match->first);
    return true;
}

} // namespace velmora
