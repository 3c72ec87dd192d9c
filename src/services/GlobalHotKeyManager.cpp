#include "services/GlobalHotKeyManager.hpp"

#include "platform/MainQueue.hpp"
#include "platform/NotificationBus.hpp"

#include <QPointer>

namespace velmora {

namespace HotKeys {

HotKey combination(ShortcutKey key, ShortcutModifier modifier)
{
    HotKey hotKey;
    switch (key) {
    case ShortcutKey::d: hotKey.key = Qt::Key_D; break;
    case ShortcutKey::s: hotKey.key = Qt::Key_S; break;
    case ShortcutKey::b: hotKey.key = Qt::Key_B; break;
    case ShortcutKey::l: hotKey.key = Qt::Key_L; break;
    case ShortcutKey::k: hotKey.key = Qt::Key_K; break;
    case ShortcutKey::space: hotKey.key = Qt::Key_Space; break;
    }
    switch (modifier) {
    case ShortcutModifier::control: hotKey.modifiers = Qt::ControlModifier; break;
    case ShortcutModifier::option: hotKey.modifiers = Qt::AltModifier; break;
    case ShortcutModifier::command: hotKey.modifiers = Qt::MetaModifier; break;
    case ShortcutModifier::shiftControl: hotKey.modifiers = Qt::ShiftModifier | Qt::ControlModifier; break;
    }
    return hotKey;
}

} // namespace HotKeys

GlobalHotKeyManager::GlobalHotKeyManager(std::function<ShortcutChoices()> choices, NotificationBus& bus,
                                         HotKeyGrabber* grabber, QObject* parent)
    : QObject(parent), choices_(std::move(choices)), bus_(bus), grabber_(grabber)
{
    if (!grabber_) {
        ownGrabber_ = makeDesktopHotKeyGrabber();
        grabber_ = ownGrabber_.get();
    }
    grabber_->setPressedHandler([this](uint32_t number) { handlePress(number); });
    registerCurrentShortcuts();
    // Re-register after the assignment that changed the choice has returned.
    connect(&bus_, &NotificationBus::shortcutPreferenceDidChange, this,
            [this] { runLater(this, [this] { registerCurrentShortcuts(); }); });
}

GlobalHotKeyManager::~GlobalHotKeyManager()
{
    ungrab(1, toggleRef_);
    ungrab(2, ritualRef_);
    grabber_->setPressedHandler({});
}

void GlobalHotKeyManager::registerCurrentShortcuts()
{
    ungrab(1, toggleRef_);
    ungrab(2, ritualRef_);
    const ShortcutChoices choices = choices_();
    toggleRef_ = grab(1, choices.toggle, choices.modifier);
    ritualRef_ = grab(2, choices.ritual, choices.modifier);
}

bool GlobalHotKeyManager::grab(uint32_t number, ShortcutKey key, ShortcutModifier modifier)
{
    // A refused combination leaves its hot key without effect, and nothing is reported.
    return grabber_->grab(number, HotKeys::combination(key, modifier)).ok;
}

void GlobalHotKeyManager::ungrab(uint32_t number, bool& ref)
{
    if (ref)
        grabber_->ungrab(number);
    ref = false;
}

void GlobalHotKeyManager::handlePress(uint32_t number)
{
    QPointer<NotificationBus> bus(&bus_);
    runLater(this, [bus, number] {
        if (bus)
            bus->post(number == 1 ? Notification::toggleCharmVisibility : Notification::performCharmRitual);
    });
}

} // namespace velmora
