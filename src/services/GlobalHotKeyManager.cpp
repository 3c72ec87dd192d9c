/*
 * Grabs two hot keys on the X root window and turns their presses into bus notifications. The keys
 * and their shared modifier come from the model, at construction and again after a preference
 * change, and each combination is grabbed once per lock-key state. The native event filter
 * compares key events with the plain grab of each registration, uses down_ and releasedAt_ to drop
 * repeats, and passes a number to handlePress, which posts on a later turn. Without an X11
 * connection nothing is grabbed.
 */
#include "services/GlobalHotKeyManager.hpp"

#include "models/AppModel.hpp"
#include "platform/MainQueue.hpp"
#include "platform/NotificationBus.hpp"

#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>

#include <cstdlib>

namespace velmora {

namespace HotKeys {

uint8_t keycode(ShortcutKey key)
{
    // evdev keycodes: the Linux key code plus 8.
    switch (key) {
    case ShortcutKey::d: return 40;
    case ShortcutKey::s: return 39;
    case ShortcutKey::b: return 56;
    case ShortcutKey::l: return 46;
    case ShortcutKey::k: return 45;
    case ShortcutKey::space: return 65;
    }
    return 0;
}

uint16_t modifierMask(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::control: return XCB_MOD_MASK_CONTROL;
    case ShortcutModifier::option: return XCB_MOD_MASK_1;
    case ShortcutModifier::command: return XCB_MOD_MASK_4;
    case ShortcutModifier::shiftControl: return XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL;
    }
    return 0;
}

QList<HotKeyGrab> grabsFor(ShortcutKey key, ShortcutModifier modifier)
{
    const uint8_t code = keycode(key);
    const uint16_t mask = modifierMask(modifier);
    QList<HotKeyGrab> grabs;
    // X matches a grab's modifiers exactly, so each lock state needs its own. Control with d gives
    // masks 4, 6, 20 and 22 on keycode 40. The plain mask must stay first: grab() and
    // nativeEventFilter() rely on it.
    for (uint16_t locks : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(XCB_MOD_MASK_2),
                           uint16_t(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        grabs.append(HotKeyGrab{code, uint16_t(mask | locks)});
    return grabs;
}

uint16_t significantModifiers(uint16_t state)
{
    // Control with both locks on, 22, becomes 4 and so equals the plain grab's mask. Mod3, Mod5
    // and pointer button bits are dropped too.
    return state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
}

} // namespace HotKeys

namespace {

xcb_connection_t* connection()
{
    // Null without an application object or on a platform other than X11, such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : XCB_NONE;
}

} // namespace

GlobalHotKeyManager::GlobalHotKeyManager(AppModel& model, NotificationBus& bus, QObject* parent)
    : QObject(parent), model_(model), bus_(bus)
{
    if (connection() && QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        handlerInstalled_ = true;
    }
    registerCurrentShortcuts();
    // Re-register after the assignment that changed the choice has returned.
    connect(&bus_, &NotificationBus::shortcutPreferenceDidChange, this,
            [this] { runLater(this, [this] { registerCurrentShortcuts(); }); });
}

GlobalHotKeyManager::~GlobalHotKeyManager()
{
    ungrab(toggleRef_);
    ungrab(ritualRef_);
    if (handlerInstalled_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void GlobalHotKeyManager::registerCurrentShortcuts()
{
    // Both go before either is taken anew: an ungrab works by key and modifiers, so a late one
    // could remove a fresh grab when the two hot keys swap keys.
    ungrab(toggleRef_);
    ungrab(ritualRef_);
    toggleRef_ = grab(1, model_.toggleShortcutKey(), model_.shortcutModifier());
    ritualRef_ = grab(2, model_.ritualShortcutKey(), model_.shortcutModifier());
}

std::optional<GlobalHotKeyManager::Registration> GlobalHotKeyManager::grab(uint32_t number, ShortcutKey key,
                                                                            ShortcutModifier modifier)
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t root = rootWindow(c);
    Registration reg{number, {}};
    const QList<HotKeyGrab> wanted = HotKeys::grabsFor(key, modifier);
    for (const HotKeyGrab& g : wanted) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, root, g.modifiers, g.keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer, so a refusal is known here. The error belongs to the
        // caller, and a refused variant is left out.
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            continue;
        }
        reg.grabs.append(g);
    }
    // The plain combination is what counts; without it the hot key has no effect.
    if (reg.grabs.isEmpty() || !(reg.grabs.first() == wanted.first())) {
        // Gives back lock variants already taken, so none stays grabbed without a registration.
        std::optional<Registration> partial = reg;
        ungrab(partial);
        return std::nullopt;
    }
    // From here on the plain grab is at index 0, which nativeEventFilter() reads without checking
    // for an empty list.
    return reg;
}

void GlobalHotKeyManager::ungrab(std::optional<Registration>& ref)
{
    if (!ref)
        return;
    if (xcb_connection_t* c = connection()) {
        const xcb_window_t root = rootWindow(c);
        for (const HotKeyGrab& g : ref->grabs)
            xcb_ungrab_key(c, g.keycode, root, g.modifiers);
        // Ungrab requests are only buffered until this sends them.
        xcb_flush(c);
    }
    ref.reset();
}

bool GlobalHotKeyManager::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events made by SendEvent; the rest is the type.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    const auto matches = [&](const std::optional<Registration>& ref) {
        if (!ref)
            return false;
        const HotKeyGrab plain = ref->grabs.first();
        return plain.keycode == key->detail && HotKeys::significantModifiers(key->state) == plain.modifiers;
    };
    const bool toggle = matches(toggleRef_);
    // When both hot keys share one combination, the toggle wins.
    const bool ritual = !toggle && matches(ritualRef_);
    if (type == XCB_KEY_RELEASE) {
        // Modifiers may be let go first: any release of the key ends its press.
        if (!down_.remove(key->detail))
            return false;
        releasedAt_.insert(key->detail, key->time);
        return true;
    }
    if (!toggle && !ritual)
        return false;
    if (down_.contains(key->detail))
        return true; // autorepeat
    // The server repeats a held key as a release and a press with the same time stamp.
    const auto released = releasedAt_.constFind(key->detail);
    // Times are unsigned milliseconds, so the difference survives wraparound. After a release at
    // 5000, a press at 5001 is a repeat and one at 5080 is new.
    const bool repeat = released != releasedAt_.constEnd() && key->time - *released <= 1;
    // Marked even for a repeat, so the next release is recorded too and a long run of repeats
    // stays recognised.
    down_.insert(key->detail);
    if (repeat)
        return true;
    handlePress(toggle ? 1 : 2);
    return true;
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
