#include "services/GlobalHotKeyManager.hpp"

#include "platform/MainQueue.hpp"
#include "platform/NotificationBus.hpp"

#include <QPointer>

namespace velmora {

namespace {

Qt::Key keyFor(ShortcutKey key)
{
    switch (key) {
    case ShortcutKey::d:
        return Qt::Key_D;
    case ShortcutKey::s:
        return Qt::Key_S;
    case ShortcutKey::b:
        return Qt::Key_B;
    case ShortcutKey::l:
        return Qt::Key_L;
    case ShortcutKey::k:
        return Qt::Key_K;
    case ShortcutKey::space:
        return Qt::Key_Space;
    }
    return Qt::Key_unknown;
}

Qt::KeyboardModifiers modifiersFor(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::control:
        return Qt::ControlModifier;
    case ShortcutModifier::option:
        return Qt::AltModifier;
    case ShortcutModifier::command:
        return Qt::MetaModifier;
    case ShortcutModifier::shiftControl:
        return Qt::ShiftModifier | Qt::ControlModifier;
    }
    return {};
}

} // namespace

namespace HotKeys {

HotKey combination(ShortcutKey key, ShortcutModifier modifier)
{
    return HotKey{keyFor(key), modifiersFor(modifier)};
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
    // The bus may be destroyed before the posted call runs; the pointer is then null and nothing
    // is posted.
    QPointer<NotificationBus> bus(&bus_);
    runLater(this, [bus, number] {
        if (bus)
            bus->post(number == 1 ? Notification::toggleCharmVisibility : Notification::performCharmRitual);
    });
}

} // namespace velmora
