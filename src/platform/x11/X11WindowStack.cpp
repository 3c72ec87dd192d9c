#include "platform/x11/X11WindowStack.hpp"

#include "platform/x11/X11Window.hpp"

#include <QByteArray>
#include <QPointer>
#include <QCoreApplication>
#include <QRegion>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace {

std::uint32_t windowOf(QWindow* window)
{
    return window && window->handle() ? static_cast<std::uint32_t>(window->winId()) : 0u;
}

// The child of the root that holds `window` (its frame under a window manager); 0 when it cannot be read.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window, xcb_window_t root)
{
    for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
        auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!reply)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = reply->parent;
        std::free(reply);
        if (parent == root)
            return window;
        window = parent;
    }
    return XCB_WINDOW_NONE;
}

QList<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    QList<std::uint32_t> out;
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr);
    if (!reply)
        return out;
    if (reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < n; ++i)
            out.append(data[i]);
    }
    std::free(reply);
    return out;
}

QRegion inputRegion(xcb_connection_t* c, xcb_window_t window, QPoint offset)
{
    QRegion region;
    auto* reply = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_INPUT), nullptr);
    if (!reply)
        return region;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0, n = xcb_shape_get_rectangles_rectangles_length(reply); i < n; ++i)
        region += QRect(r[i].x + offset.x(), r[i].y + offset.y(), r[i].width, r[i].height);
    std::free(reply);
    return region;
}

std::uint32_t windowManager()
{
    return x11::selectionOwner(("WM_S" + QByteArray::number(x11::defaultScreen())).constData());
}

} // namespace

X11WindowStack::X11WindowStack(QObject* parent) : QObject(parent)
{
    xcb_connection_t* qt = x11::connection();
    if (!qt)
        return;
    root_ = x11::rootWindow();
    // The root's substructure events come on a connection of our own: on Qt's, every configure event of a root
    // child (our own moves each frame among them) makes the platform read all screens again, a dozen round trips.
    if (const QByteArray name = x11::displayName(); !name.isEmpty()) {
        events_ = xcb_connect(name.constData(), nullptr);
        if (xcb_connection_has_error(events_)) {
            xcb_disconnect(events_);
            events_ = nullptr;
        }
    }
    xcb_connection_t* c = events_ ? events_ : qt;
    std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (!events_) {
        // The mask is per client: what the platform already selected on the root is kept.
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr);
        mask |= attributes ? attributes->your_event_mask : 0u;
        std::free(attributes);
    }
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);

    selection_ = x11::atom(("_NET_WM_CM_S" + QByteArray::number(x11::defaultScreen())).constData());
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present && selection_ != XCB_ATOM_NONE) {
        xcb_discard_reply(c, xcb_xfixes_query_version(c, 5, 0).sequence);
        xfixesEvent_ = xfixes->first_event;
        xcb_xfixes_select_selection_input(c, root_, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        // The window manager too: whether the windows behind are its desktop windows depends on which runs.
        wmSelection_ = x11::atom(("WM_S" + QByteArray::number(x11::defaultScreen())).constData());
        if (wmSelection_ != XCB_ATOM_NONE)
            xcb_xfixes_select_selection_input(c, root_, wmSelection_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    xcb_flush(c);
    composited_ = x11::hasCompositingManager();
    watching_ = true;
    if (events_) {
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(events_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &X11WindowStack::readEvents);
        // Events read while the requests above waited would not wake the notifier.
        QTimer::singleShot(0, this, &X11WindowStack::readEvents);
    } else {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

X11WindowStack::~X11WindowStack()
{
    if (events_) {
        delete notifier_;
        xcb_disconnect(events_);
    } else if (watching_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void X11WindowStack::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(events_)) {
        handleEvent(event);
        std::free(event);
    }
    if (xcb_connection_has_error(events_))
        notifier_->setEnabled(false); // the server went away; nothing more will come
}

void X11WindowStack::setWindows(const QList<QWindow*>& bottomToTop)
{
    windows_.clear();
    for (const QMetaObject::Connection& c : shows_)
        disconnect(c);
    shows_.clear();
    for (QWindow* w : bottomToTop) {
        windows_.append(w);
        // Told before the window is mapped: the hints the window manager dropped when it was hidden go back.
        shows_.append(connect(w, &QWindow::visibleChanged, this, [this, w](bool visible) {
            if (!visible || !asDesktop_)
                return;
            x11::setDesktopWindowHints(w, true, below_);
            // Once mapped, the same states asked for again: a window manager that took the window before it
            // saw them (seen with mutter on a loaded machine) goes by its own.
            QPointer<QWindow> shown(w);
            QTimer::singleShot(0, this, [this, shown] {
                if (shown && shown->isVisible() && asDesktop_)
                    x11::requestDesktopWindowStates(shown, below_);
            });
        }));
    }
    restack();
}

void X11WindowStack::setLevel(WindowLevel level)
{
    level_ = level;
    setDesktopWindows(wantsDesktopWindows());
    restack();
}

bool X11WindowStack::wantsDesktopWindows()
{
    if (level_ != WindowLevel::behindWindows || !x11::connection())
        return false;
    const std::uint32_t manager = x11::selectionOwner(("WM_S" + QByteArray::number(x11::defaultScreen())).constData());
    // One whose frames would lay a full-screen frame over the desktop, taking its clicks: once seen, never
    // again under that window manager.
    if (manager == XCB_WINDOW_NONE || manager == refusingManager_)
        return false;
    // A separate compositing manager, or none, shows the X stack as it is, where our own stacking holds.
    return x11::sameClient(
        manager, x11::selectionOwner(("_NET_WM_CM_S" + QByteArray::number(x11::defaultScreen())).constData()));
}

void X11WindowStack::setDesktopWindows(bool desktop)
{
    if (desktop == asDesktop_)
        return;
    asDesktop_ = desktop;
    if (desktop)
        below_ = windowManager() == framingManager_;
    // Override-redirect is read by the window manager when a window is mapped: changed while unmapped.
    remap([this, desktop] {
        for (const auto& w : windows_) {
            if (!w)
                continue;
            x11::setOverrideRedirect(w, !desktop);
            x11::setDesktopWindowHints(w, desktop, below_);
        }
    });
}

void X11WindowStack::remap(const std::function<void()>& whileHidden)
{
    QList<QWindow*> shown;
    for (const auto& w : windows_)
        if (w && w->isVisible())
            shown.append(w);
    for (QWindow* w : shown)
        w->hide();
    awaitReleased();
    if (whileHidden)
        whileHidden();
    for (QWindow* w : shown)
        w->show(); // bottom first: the window manager stacks each new one on the last; the hints go back first
}

void X11WindowStack::awaitReleased()
{
    xcb_connection_t* c = x11::connection();
    if (!c)
        return;
    xcb_flush(c);
    // A window manager that framed them puts them back on the root once they are hidden; mapped again before
    // that, the late reparent unmaps and maps them behind everyone's back and the compositor loses them. Once
    // per change of kind, never per frame; a manager that keeps them framed costs at most half a second.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500) {
        bool released = true;
        for (const auto& w : windows_)
            if (w && w->handle() && topLevelOf(c, windowOf(w), root_) != windowOf(w))
                released = false;
        if (released)
            return;
        QThread::msleep(10);
    }
}

bool X11WindowStack::hintsKept()
{
    const std::uint32_t skip = x11::atom("_NET_WM_STATE_SKIP_TASKBAR");
    for (const auto& w : windows_)
        if (w && w->isVisible() && !x11::windowProperty32(w, "_NET_WM_STATE").contains(skip))
            return false;
    return true;
}

void X11WindowStack::checkFrames()
{
    framesPending_ = false;
    xcb_connection_t* c = x11::connection();
    if (!asDesktop_ || !c)
        return;
    if (!below_) {
        // Framed desktop windows: plain ones below all others from now on under this window manager.
        framingManager_ = windowManager();
        setDesktopWindows(false);
        setDesktopWindows(true);
        restack();
        return;
    }
    // Framed below windows: kept only where the frame passes on our input shape, so clicks beside the charm
    // still reach the desktop.
    for (const auto& w : windows_) {
        if (!w || !w->isVisible())
            continue;
        const xcb_window_t window = windowOf(w);
        const xcb_window_t frame = topLevelOf(c, window, root_);
        if (frame == XCB_WINDOW_NONE || frame == window)
            continue;
        QPoint offset;
        if (auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, frame, 0, 0), nullptr)) {
            offset = QPoint(t->dst_x, t->dst_y);
            std::free(t);
        }
        if (inputRegion(c, frame, QPoint()) != inputRegion(c, window, offset)) {
            refusingManager_ = windowManager();
            reconsiderDesktopWindows(0);
            return;
        }
    }
}

void X11WindowStack::reconsiderDesktopWindows(int delayMs)
{
    if (reconsiderPending_)
        return;
    reconsiderPending_ = true;
    // A window manager replacing another takes the selection and then the windows: once it has settled.
    QTimer::singleShot(delayMs, this, [this] {
        reconsiderPending_ = false;
        const bool wanted = wantsDesktopWindows();
        if (wanted != asDesktop_) {
            setDesktopWindows(wanted);
            restack();
        } else if (asDesktop_ && !hintsKept()) {
            // A window manager replacing another may find the states its predecessor dropped when it let go.
            remap();
            restack();
        }
    });
}

bool X11WindowStack::isOurs(std::uint32_t window) const
{
    for (const auto& w : windows_)
        if (window != 0 && windowOf(w) == window)
            return true;
    return false;
}

std::uint32_t X11WindowStack::desktopWindow()
{
    // Read when first needed and again when a window appears or goes; a few round trips, never per frame.
    if (desktopKnown_)
        return desktop_;
    desktopKnown_ = true;
    desktop_ = 0;
    xcb_connection_t* c = x11::connection();
    const xcb_atom_t type = x11::atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktopType = x11::atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    for (const std::uint32_t client : property32(c, root_, x11::atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        if (!isOurs(client) && property32(c, client, type, XCB_ATOM_ATOM).contains(desktopType)) {
            desktop_ = topLevelOf(c, client, root_);
            break;
        }
    }
    return desktop_;
}

QList<std::uint32_t> X11WindowStack::shownWindows() const
{
    QList<std::uint32_t> out;
    for (const auto& w : windows_)
        if (w && w->isVisible())
            if (const std::uint32_t id = windowOf(w))
                out.append(id);
    return out;
}

void X11WindowStack::scheduleCheck(int delayMs)
{
    if (checkPending_)
        return;
    checkPending_ = true;
    // At most a few mends a second, should another client keep fighting for the same place.
    const int delay = lastMend_.isValid() && lastMend_.elapsed() < 50 ? std::max(delayMs, 100) : delayMs;
    QTimer::singleShot(delay, this, [this] {
        checkPending_ = false;
        if (!isInPlace()) {
            lastMend_.start();
            restack();
        }
    });
}

bool X11WindowStack::isInPlace()
{
    xcb_connection_t* c = x11::connection();
    if (!c)
        return true;
    const QList<std::uint32_t> ours = shownWindows();
    if (ours.isEmpty())
        return true;
    auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr);
    if (!reply)
        return true;
    const xcb_window_t* children = xcb_query_tree_children(reply); // bottom first
    const int n = xcb_query_tree_children_length(reply);
    QList<xcb_window_t> stack(children, children + n);
    std::free(reply);
    const qsizetype first = stack.indexOf(ours.constFirst());
    if (first < 0 || first + ours.size() > stack.size() || stack.mid(first, ours.size()) != ours)
        return false; // apart, or out of order
    if (level_ == WindowLevel::aboveWindows) {
        // Above them only menus, tooltips and the like of other clients.
        for (qsizetype i = first + ours.size(); i < stack.size(); ++i)
            if (!overrideRedirect_.contains(stack[i]))
                return false;
        return true;
    }
    const xcb_window_t desktop = desktopWindow();
    // The window manager keeps its desktop windows under all others: ours need only lie above its own.
    if (asDesktop_)
        return desktop == XCB_WINDOW_NONE || stack.indexOf(desktop) < first;
    return desktop != XCB_WINDOW_NONE ? first > 0 && stack[first - 1] == desktop : first == 0;
}

void X11WindowStack::restack()
{
    xcb_connection_t* c = x11::connection();
    if (!c)
        return;
    const QList<std::uint32_t> ours = shownWindows();
    if (ours.isEmpty())
        return;
    ++restacks_;
    if (level_ == WindowLevel::aboveWindows) {
        // Each to the top in turn: the last ends topmost.
        for (const xcb_window_t w : ours) {
            const std::uint32_t mode = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        }
    } else if (asDesktop_) {
        // Requests to the window manager: each raised within the desktop layer, the last ends on top.
        for (const xcb_window_t w : ours) {
            const std::uint32_t mode = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        }
    } else {
        const xcb_window_t desktop = desktopWindow();
        if (desktop != XCB_WINDOW_NONE) {
            xcb_window_t below = desktop;
            for (const xcb_window_t w : ours) {
                const std::uint32_t values[] = {below, XCB_STACK_MODE_ABOVE};
                xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
                below = w;
            }
        } else {
            // Each to the bottom, topmost first: the first ends lowest.
            for (auto it = ours.crbegin(); it != ours.crend(); ++it) {
                const std::uint32_t mode = XCB_STACK_MODE_BELOW;
                xcb_configure_window(c, *it, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
            }
        }
        exposeScreen();
    }
    xcb_flush(c);
}

void X11WindowStack::exposeScreen()
{
    // A compositing manager that repaints only damage may clip the area our windows leave to the windows now
    // in front of them, and keep showing our old pixels there (xfwm4 painting without vsync does, as it does
    // on its first start in a new account). An expose of the root is repainted whole.
    xcb_connection_t* c = x11::connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) {
        if (it.data->root != root_)
            continue;
        char event[32] = {}; // every sent event is 32 bytes
        auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
        e->response_type = XCB_EXPOSE;
        e->window = root_;
        e->width = it.data->width_in_pixels;
        e->height = it.data->height_in_pixels;
        xcb_send_event(c, 0, root_, XCB_EVENT_MASK_EXPOSURE, event);
        return;
    }
}

bool X11WindowStack::compositedByWindowManager() const
{
    if (!x11::connection() || !composited_)
        return false;
    // One window owning both (xfwm4's way), not merely one client: a manager that keeps them apart is left alone.
    const QByteArray screen = QByteArray::number(x11::defaultScreen());
    const std::uint32_t manager = x11::selectionOwner(("WM_S" + screen).constData());
    return manager != XCB_WINDOW_NONE && manager == x11::selectionOwner(("_NET_WM_CM_S" + screen).constData());
}

void X11WindowStack::reintroduce()
{
    xcb_connection_t* c = x11::connection();
    if (!c)
        return;
    for (const xcb_window_t w : shownWindows()) {
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (!geometry)
            continue;
        // To the parent it has: unmapped, put back and mapped again by the server itself.
        xcb_reparent_window(c, w, root_, geometry->x, geometry->y);
        std::free(geometry);
    }
    restack();
}

bool X11WindowStack::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType == "xcb_generic_event_t" && message)
        handleEvent(static_cast<const xcb_generic_event_t*>(message));
    return false;
}

void X11WindowStack::handleEvent(const void* message)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;

    if (xfixesEvent_ != 0 && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (e->selection == wmSelection_ || e->selection == selection_)
            reconsiderDesktopWindows(300);
        if (e->selection == selection_) {
            const bool now = e->owner != XCB_WINDOW_NONE;
            if (now != composited_) {
                composited_ = now;
                if (compositingChanged)
                    compositingChanged(now);
            }
        }
        return;
    }

    // The events only say that something changed; the stack itself is read once per batch and mended only
    // when it is wrong.
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (e->parent == root_ && e->override_redirect)
            overrideRedirect_.insert(e->window);
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (e->event != root_ || isOurs(e->window))
            break;
        if (e->override_redirect)
            overrideRedirect_.insert(e->window);
        desktopKnown_ = false;
        scheduleCheck();
        break;
    }
    case XCB_UNMAP_NOTIFY:
        desktopKnown_ = false;
        break;
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        overrideRedirect_.remove(e->window);
        desktopKnown_ = false;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // Our own moves come every frame of a swing, and the folded batch may hide another window's
        // change behind one of them: those are looked at twice a second, not per frame.
        if (e->event == root_)
            scheduleCheck(isOurs(e->window) ? 500 : 0);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        // One of ours framed: this window manager frames desktop windows, so ours become below windows, or
        // override-redirect again where its frames would take the clicks.
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (asDesktop_ && isOurs(e->window) && e->parent != root_ && !framesPending_) {
            framesPending_ = true;
            // Once the window manager has set the frame's shapes.
            QTimer::singleShot(300, this, &X11WindowStack::checkFrames);
        }
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        if (e->event == root_ && !isOurs(e->window))
            scheduleCheck();
        break;
    }
    default:
        break;
    }
    return;
}

} // namespace velmora

namespace velmora {

X11PressWatch::X11PressWatch(QObject* parent, std::function<void()> pressed)
    : QObject(parent), pressed_(std::move(pressed))
{
    xcb_connection_t* c = x11::connection();
    if (!c)
        return;
    root_ = x11::rootWindow();
    // Checked: another client may hold the same grab, and then there is nothing to hear.
    const auto cookie =
        xcb_grab_button_checked(c, 0, root_, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC,
                                XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        return;
    }
    grabbed_ = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11PressWatch::~X11PressWatch()
{
    if (!grabbed_)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t* c = x11::connection()) {
        xcb_ungrab_button(c, XCB_BUTTON_INDEX_ANY, root_, XCB_MOD_MASK_ANY);
        xcb_flush(c);
    }
}

bool X11PressWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_BUTTON_PRESS)
        return false;
    const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
    if (e->event != root_)
        return false;
    // Let the press go on to where it was going, then tell; the watch may end in the callback.
    xcb_connection_t* c = x11::connection();
    xcb_allow_events(c, XCB_ALLOW_REPLAY_POINTER, e->time);
    xcb_flush(c);
    if (pressed_)
        QMetaObject::invokeMethod(
            this, [this] { pressed_(); }, Qt::QueuedConnection);
    return true;
}

} // namespace velmora
