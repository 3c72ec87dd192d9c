#include "platform/x11/X11Window.hpp"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xlib.h> // last: its macros (None, Bool, Status) must not meet the headers above

namespace velmora::x11 {

namespace {

Display* display()
{
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->display() : nullptr;
}

xcb_window_t nativeWindow(QWindow* window)
{
    return window && window->handle() ? static_cast<xcb_window_t>(window->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

std::vector<xcb_rectangle_t> toRectangles(const QRegion& region, qreal ratio)
{
    std::vector<xcb_rectangle_t> out;
    out.reserve(static_cast<size_t>(region.rectCount()));
    for (const QRect& r : region) {
        const QRect d(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)),
                      QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)));
        if (d.isEmpty())
            continue;
        out.push_back({static_cast<int16_t>(d.x()), static_cast<int16_t>(d.y()), static_cast<uint16_t>(d.width()),
                       static_cast<uint16_t>(d.height())});
    }
    return out;
}

void setShape(QWindow* window, xcb_shape_kind_t kind, const QRegion& region)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    const auto rects = toRectangles(region, window->devicePixelRatio());
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                         static_cast<uint32_t>(rects.size()), rects.data());
    xcb_flush(c);
}

void resetShape(QWindow* window, xcb_shape_kind_t kind)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, w, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(c);
}

} // namespace

xcb_connection_t* connection()
{
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->connection() : nullptr;
}

QByteArray displayName()
{
    Display* d = display();
    return d ? QByteArray(XDisplayString(d)) : QByteArray();
}

int defaultScreen()
{
    Display* d = display();
    return d ? XDefaultScreen(d) : 0;
}

std::uint32_t rootWindow()
{
    xcb_connection_t* c = connection();
    if (!c)
        return XCB_WINDOW_NONE;
    const int screen = defaultScreen();
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < screen; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool isAvailable()
{
    return connection() != nullptr;
}

std::uint32_t atom(const char* name)
{
    static QHash<QByteArray, xcb_atom_t> cache;
    xcb_connection_t* c = connection();
    if (!c)
        return XCB_ATOM_NONE;
    const QByteArray key(name);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(key.size()), key.constData());
    xcb_atom_t result = XCB_ATOM_NONE;
    if (auto* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
        result = reply->atom;
        std::free(reply);
    }
    if (result != XCB_ATOM_NONE)
        cache.insert(key, result);
    return result;
}

std::optional<QColor> trayIconColor()
{
    xcb_connection_t* c = connection();
    Display* d = display();
    if (!c || !d)
        return std::nullopt;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(d));
    const xcb_atom_t selection = atom(name.constData());
    const xcb_atom_t colors = atom("_NET_SYSTEM_TRAY_COLORS");
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_window_t owner = XCB_WINDOW_NONE;
    if (auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)) {
        owner = reply->owner;
        std::free(reply);
    }
    if (owner == XCB_WINDOW_NONE)
        return std::nullopt;
    std::optional<QColor> out;
    auto cookie = xcb_get_property(c, 0, owner, colors, XCB_ATOM_CARDINAL, 0, 12);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        // Twelve 16-bit channels: normal, error, warning, success; only the first three are ours.
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= int(3 * sizeof(uint32_t))) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            out = QColor::fromRgba64(quint16(v[0]), quint16(v[1]), quint16(v[2]));
        }
        std::free(reply);
    }
    return out;
}

bool isOverrideRedirect(QWindow* window)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return false;
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool result = reply && reply->override_redirect;
    std::free(reply);
    return result;
}

void setInputRegion(QWindow* window, const QRegion& region)
{
    setShape(window, XCB_SHAPE_SK_INPUT, region);
}

void resetInputRegion(QWindow* window)
{
    resetShape(window, XCB_SHAPE_SK_INPUT);
}

void setBoundingRegion(QWindow* window, const QRegion& region)
{
    setShape(window, XCB_SHAPE_SK_BOUNDING, region);
}

void resetBoundingRegion(QWindow* window)
{
    resetShape(window, XCB_SHAPE_SK_BOUNDING);
}

bool hasCompositingManager()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreen());
    const xcb_atom_t selection = atom(name.constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    auto cookie = xcb_get_selection_owner(c, selection);
    bool owned = false;
    if (auto* reply = xcb_get_selection_owner_reply(c, cookie, nullptr)) {
        owned = reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
    }
    return owned;
}

std::uint32_t selectionOwner(const char* name)
{
    xcb_connection_t* c = connection();
    const xcb_atom_t selection = c ? atom(name) : xcb_atom_t(XCB_ATOM_NONE);
    if (selection == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    xcb_window_t owner = XCB_WINDOW_NONE;
    if (auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)) {
        owner = reply->owner;
        std::free(reply);
    }
    return owner;
}

bool sameClient(std::uint32_t a, std::uint32_t b)
{
    xcb_connection_t* c = connection();
    if (!c || a == XCB_WINDOW_NONE || b == XCB_WINDOW_NONE)
        return false;
    // Every client gets the same id mask; the bits above it name the client.
    const std::uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    return (a & ~mask) == (b & ~mask);
}

void setDesktopWindowHints(QWindow* window, bool desktop, bool belowWindows)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    if (!desktop) {
        const xcb_atom_t normal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &normal);
        xcb_delete_property(c, w, atom("_NET_WM_STATE"));
        xcb_delete_property(c, w, atom("_NET_WM_DESKTOP"));
        xcb_flush(c);
        return;
    }
    const xcb_atom_t type = atom(belowWindows ? "_NET_WM_WINDOW_TYPE_NORMAL" : "_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    const xcb_atom_t states[] = {atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER"),
                                 atom("_NET_WM_STATE_BELOW"), atom("_NET_WM_STATE_STICKY")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, belowWindows ? 4 : 3,
                        states);
    if (belowWindows) {
        // Flags: decorations given; decorations: none. A frame without a border keeps our input shape.
        const xcb_atom_t motif = atom("_MOTIF_WM_HINTS");
        const std::uint32_t hints[5] = {2u, 0u, 0u, 0u, 0u};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, motif, motif, 32, 5, hints);
    }
    const std::uint32_t everyWorkspace = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &everyWorkspace);
    xcb_flush(c);
}

void requestDesktopWindowStates(QWindow* window, bool belowWindows)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    const auto request = [&](xcb_atom_t type, std::uint32_t a, std::uint32_t b, std::uint32_t d) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = type;
        event.data.data32[0] = a;
        event.data.data32[1] = b;
        event.data.data32[2] = d;
        event.data.data32[3] = 1; // from an application
        xcb_send_event(c, 0, rootWindow(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    };
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const std::uint32_t add = 1;
    request(state, add, atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER"));
    request(state, add, atom("_NET_WM_STATE_BELOW"), belowWindows ? atom("_NET_WM_STATE_STICKY") : 0u);
    request(atom("_NET_WM_DESKTOP"), 0xFFFFFFFFu, 1, 0);
    xcb_flush(c);
}

void setOverrideRedirect(QWindow* window, bool overrideRedirect)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    const std::uint32_t value = overrideRedirect ? 1u : 0u;
    xcb_change_window_attributes(c, w, XCB_CW_OVERRIDE_REDIRECT, &value);
    xcb_flush(c);
}

QList<QRect> inputRegionRects(QWindow* window)
{
    QList<QRect> out;
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return out;
    auto cookie = xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT);
    if (auto* reply = xcb_shape_get_rectangles_reply(c, cookie, nullptr)) {
        const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
        const int n = xcb_shape_get_rectangles_rectangles_length(reply);
        for (int i = 0; i < n; ++i)
            out.append(QRect(r[i].x, r[i].y, r[i].width, r[i].height));
        std::free(reply);
    }
    return out;
}

QList<std::uint32_t> windowProperty32(QWindow* window, const char* property)
{
    QList<std::uint32_t> out;
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return out;
    auto cookie = xcb_get_property(c, 0, w, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            for (uint32_t i = 0; i < reply->value_len; ++i)
                out.append(data[i]);
        }
        std::free(reply);
    }
    return out;
}

} // namespace velmora::x11
