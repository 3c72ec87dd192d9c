#pragma once

#include "platform/HotKeyGrabber.hpp"
#include "services/ShortcutModels.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

class NotificationBus;

// The choices both hot keys are made of, as the settings hold them.
struct ShortcutChoices {
    ShortcutKey toggle = ShortcutKey::d;
    ShortcutKey ritual = ShortcutKey::s;
    ShortcutModifier modifier = ShortcutModifier::shiftControl;
};

namespace HotKeys {
// The combination of a key choice and the modifier choice: Option is Alt, Command is Super (Meta).
HotKey combination(ShortcutKey key, ShortcutModifier modifier);
} // namespace HotKeys

// The two system-wide hot keys: show or hide the charm, and perform its ritual. A press becomes
// "toggleCharmVisibility" or "performCharmRitual" on a later turn of the main loop.
class GlobalHotKeyManager : public QObject {
    Q_OBJECT
public:
    // `choices` is read at construction and again after each "shortcutPreferenceDidChange" of `bus`.
    // `grabber` takes the keys and outlives the manager; null: the application's own, kept by the manager.
    GlobalHotKeyManager(std::function<ShortcutChoices()> choices, NotificationBus& bus,
                        HotKeyGrabber* grabber = nullptr, QObject* parent = nullptr);
    ~GlobalHotKeyManager() override;

    void registerCurrentShortcuts();

    // Which hot keys took (a combination another application holds is refused and has no effect).
    bool toggleRegistered() const { return toggleRef_; }
    bool ritualRegistered() const { return ritualRef_; }

    // A press of the hot key with this identifier number: 1 toggles, any other performs the ritual.
    void handlePress(uint32_t number);

private:
    bool grab(uint32_t number, ShortcutKey key, ShortcutModifier modifier);
    void ungrab(uint32_t number, bool& ref);

    std::function<ShortcutChoices()> choices_;
    NotificationBus& bus_;
    std::unique_ptr<HotKeyGrabber> ownGrabber_;
    HotKeyGrabber* grabber_;
    bool toggleRef_ = false;
    bool ritualRef_ = false;
};

} // namespace velmora
