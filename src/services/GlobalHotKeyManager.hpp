#pragma once

#include "services/ShortcutModels.hpp"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <cstdint>
#include <optional>

namespace velmora {

class AppModel;
class NotificationBus;

// One X key grab: a key position (X keycode of the US layout on an evdev server) and exact modifiers.
struct HotKeyGrab {
    uint8_t keycode = 0;
    uint16_t modifiers = 0;
    friend bool operator==(const HotKeyGrab&, const HotKeyGrab&) = default;
};

namespace HotKeys {
// X keycodes of the key positions, as on a US keyboard.
uint8_t keycode(ShortcutKey key);
// X modifier mask: Control, Alt (Mod1) for Option, Super (Mod4) for Command, Shift.
uint16_t modifierMask(ShortcutModifier modifier);
// The grabs for one hot key: the modifiers alone and with Caps Lock and Num Lock, so either lock leaves it working.
QList<HotKeyGrab> grabsFor(ShortcutKey key, ShortcutModifier modifier);
// The modifiers of a key event without the lock bits.
uint16_t significantModifiers(uint16_t state);
} // namespace HotKeys

// The two system-wide hot keys: show or hide the charm, and perform its ritual. A press becomes
// "toggleCharmVisibility" or "performCharmRitual" on a later turn of the main loop.
class GlobalHotKeyManager : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    GlobalHotKeyManager(AppModel& model, NotificationBus& bus, QObject* parent = nullptr);
    ~GlobalHotKeyManager() override;

    void registerCurrentShortcuts();

    // Which hot keys took (a combination another application holds is refused and has no effect).
    bool toggleRegistered() const { return toggleRef_.has_value(); }
    bool ritualRegistered() const { return ritualRef_.has_value(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // A press of the hot key with this identifier number: 1 toggles, any other performs the ritual.
    void handlePress(uint32_t number);

private:
    struct Registration {
        uint32_t number;
        QList<HotKeyGrab> grabs; // those the server accepted
    };

    std::optional<Registration> grab(uint32_t number, ShortcutKey key, ShortcutModifier modifier);
    void ungrab(std::optional<Registration>& ref);

    AppModel& model_;
    NotificationBus& bus_;
    std::optional<Registration> toggleRef_;
    std::optional<Registration> ritualRef_;
    QSet<uint8_t> down_; // keys held: autorepeat presses are ignored
    QHash<uint8_t, uint32_t> releasedAt_; // server time of each key's last release
    bool handlerInstalled_ = false;
};

} // namespace velmora
