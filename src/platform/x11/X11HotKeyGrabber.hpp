#pragma once

#include "platform/HotKeyGrabber.hpp"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QSet>

#include <cstdint>
#include <map>

namespace velmora {

namespace x11 {

// One X key grab: a key position (X keycode of the US layout on an evdev server) and exact modifiers.
struct KeyGrab {
    uint8_t keycode = 0;
    uint16_t modifiers = 0;
    friend bool operator==(const KeyGrab&, const KeyGrab&) = default;
};

// The X keycode of a key position, as on a US keyboard; 0 for a key we know no position of.
uint8_t keycode(Qt::Key key);
// X modifier mask: Control, Alt (Mod1), Meta as Super (Mod4), Shift.
uint16_t modifierMask(Qt::KeyboardModifiers modifiers);
// The grabs for one hot key: the modifiers alone and with Caps Lock and Num Lock, so either lock leaves it working.
QList<KeyGrab> grabsFor(const HotKey& hotKey);
// The modifiers of a key event without the lock bits.
uint16_t significantModifiers(uint16_t state);

} // namespace x11

// Hot keys as passive key grabs on the root window of the application's X connection, read back from its
// event stream. Without an X connection it takes nothing.
class X11HotKeyGrabber final : public HotKeyGrabber, public QAbstractNativeEventFilter {
public:
    X11HotKeyGrabber();
    ~X11HotKeyGrabber() override;

    Outcome grab(uint32_t id, const HotKey& hotKey) override;
    void ungrab(uint32_t id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void release(const QList<x11::KeyGrab>& grabs);

    std::map<uint32_t, QList<x11::KeyGrab>> held_; // by identifier, those the server accepted, plain one first
    QSet<uint8_t> down_;                           // keys held: autorepeat presses are ignored
    QHash<uint8_t, uint32_t> releasedAt_;          // server time of each key's last release
    bool filterInstalled_ = false;
};

} // namespace velmora
