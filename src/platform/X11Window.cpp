#include "platform/X11Window.hpp"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xlib.h> // last: its macros (None, Bool, Status) must not meet the headers above

namespace velmora::x11 {

namespace {

xcb_connection_t* connection()
{
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->connection() : nullptr;
}

// Null before the application object exists and on a platform other than xcb, where the native
// interface is not offered.
Display* display()
{
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->display() : nullptr;
}

xcb_window_t nativeWindow(QWindow* window)
{
    // The handle is tested first because winId() would otherwise create the native window as a
    // side effect.
    return window && window->handle() ? static_cast<xcb_window_t>(window->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    int screen = 0;
    if (Display* d = display())
        screen = XDefaultScreen(d);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < screen; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// EWMH client message to the root window about `window`.
void sendRootMessage(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                     std::uint32_t d2 = 0)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = 1; // source: a normal application
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Scales from Qt's logical coordinates to the device pixels X works in. At a ratio of 1.5, x 3 and
// width 5 become 4.5 and 7.5, rounded to 5 and 8.
std::vector<xcb_rectangle_t> toRectangles(const QRegion& region, qreal ratio)
{
    std::vector<xcb_rectangle_t> out;
    out.reserve(static_cast<size_t>(region.rectCount()));
    for (const QRect& r : region) {
        const QRect d(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)),
                      QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)));
        // A thin rectangle can round to nothing at a ratio below 1: width 1 at 0.4 becomes 0.
        if (d.isEmpty())
            continue;
        out.push_back({static_cast<int16_t>(d.x()), static_cast<int16_t>(d.y()), static_cast<uint16_t>(d.width()),
                       static_cast<uint16_t>(d.height())});
    }
    return out;
}

// Replaces the whole shape of the given kind. An empty region sends zero rectangles, which leaves
// an empty shape; that is not the same as having no shape, which resetShape brings back.
void setShape(QWindow* window, xcb_shape_kind_t kind, const QRegion& region)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    const auto rects = toRectangles(region, window->devicePixelRatio());
    // Sent as unsorted, so the server relies on no order among the rectangles, which were rounded
    // one by one.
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
    // A mask of None removes the client's shape, and the window falls back to its full default
    // area.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, w, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(c);
}

// The level lives in a property of ours, not in Qt's stay-on-top/bottom hints: changing those makes the xcb
// platform re-create the window on its next show.
constexpr const char* levelProperty = "velmoraWindowLevel";

WindowLevel levelOf(const QWidget* widget)
{
    return widget->property(levelProperty).toInt() == int(WindowLevel::behindWindows) ? WindowLevel::behindWindows
                                                                                       : WindowLevel::aboveWindows;
}

// Window managers drop _NET_WM_STATE and _NET_WM_DESKTOP when a window is withdrawn, so the hints are
// written again before every map (the show event comes before the window is mapped).
class DesktopHintsFilter final : public QObject {
    Q_OBJECT // findChild<DesktopHintsFilter*> casts through the meta-object
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = static_cast<QWidget*>(watched);
            applyDesktopHints(widget, levelOf(widget));
        }
        return false;
    }
};

void writeUnmappedHints(xcb_connection_t* c, xcb_window_t w, WindowLevel level)
{
    const std::uint32_t allDesktops = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);

    // Merge with what is there: Qt keeps its own states (above, below...) in the same property.
    QList<xcb_atom_t> atoms;
    const xcb_atom_t stateAtom = atom("_NET_WM_STATE");
    auto cookie = xcb_get_property(c, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 1024);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            for (uint32_t i = 0; i < reply->value_len; ++i)
                atoms.append(data[i]);
        }
        std::free(reply);
    }
    const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t below = atom("_NET_WM_STATE_BELOW");
    atoms.removeAll(above);
    atoms.removeAll(below);
    atoms.append(level == WindowLevel::aboveWindows ? above : below);
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
        const xcb_atom_t a = atom(name);
        if (!atoms.contains(a))
            atoms.append(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, stateAtom, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.constData());
}

} // namespace

bool preferXcbPlatform()
{
    // A variable that is set but empty also counts as a choice and is left alone.
    if (std::getenv("QT_QPA_PLATFORM"))
        return false;
    const QByteArray session = qgetenv("XDG_SESSION_TYPE").toLower();
    // Either sign of Wayland is enough, but DISPLAY must be set too, since an xcb client finds
    // XWayland through it.
    const bool wayland = session == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
    if (!wayland || qgetenv("DISPLAY").isEmpty())
        return false;
    // Qt reads this variable while the application object is constructed, so setting it later
    // changes nothing.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

bool isAvailable()
{
    return connection() != nullptr;
}

// Asks the server once per name and answers from the cache afterwards. A name the server does not
// know yet is created, so 0 means no connection or a failed request, not an unknown name. The
// cache has no lock, so calls must not overlap between threads.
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
    // A failure is not remembered, so the next call asks again.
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
    // The tray manager's selection carries the screen number, as in _NET_SYSTEM_TRAY_S0 for screen
    // 0.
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
    // The length counts 32-bit units, so up to 48 bytes are read.
    auto cookie = xcb_get_property(c, 0, owner, colors, XCB_ATOM_CARDINAL, 0, 12);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        // Twelve 16-bit channels: normal, error, warning, success; only the first three are ours.
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= int(3 * sizeof(uint32_t))) {
            // Each channel fills a 32-bit item of its own though it holds 16 bits, so three
            // channels need the 12 bytes checked above.
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            out = QColor::fromRgba64(quint16(v[0]), quint16(v[1]), quint16(v[2]));
        }
        std::free(reply);
    }
    return out;
}

void prepareOverlayPanel(QWidget* widget, WindowLevel level)
{
    widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
                           | Qt::WindowDoesNotAcceptFocus);
    widget->setProperty(levelProperty, int(level));
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    widget->setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    if (!widget->findChild<DesktopHintsFilter*>(QString(), Qt::FindDirectChildrenOnly))
        widget->installEventFilter(new DesktopHintsFilter(widget));
}

void applyDesktopHints(QWidget* widget, WindowLevel level)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto w = static_cast<xcb_window_t>(widget->winId());
    QWindow* window = widget->windowHandle();
    if (window && window->isVisible()) {
        // A mapped window: the window manager owns the properties; ask it.
        const xcb_atom_t state = atom("_NET_WM_STATE");
        sendRootMessage(c, w, state, 1, atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER"));
        sendRootMessage(c, w, state, 1, atom("_NET_WM_STATE_STICKY"), 0);
        sendRootMessage(c, w, atom("_NET_WM_DESKTOP"), 0xFFFFFFFFu, 1);
    }
    writeUnmappedHints(c, w, level);
    xcb_flush(c);
}

void setWindowLevel(QWidget* widget, WindowLevel level)
{
    widget->setProperty(levelProperty, int(level));
    xcb_connection_t* c = connection();
    QWindow* window = widget->windowHandle();
    if (!c || !window || !window->handle())
        return; // written with the other hints when the window is created and shown
    const xcb_window_t w = nativeWindow(window);
    if (!window->isVisible()) {
        writeUnmappedHints(c, w, level);
    } else {
        const bool above = level == WindowLevel::aboveWindows;
        const xcb_atom_t state = atom("_NET_WM_STATE");
        sendRootMessage(c, w, state, 0, atom(above ? "_NET_WM_STATE_BELOW" : "_NET_WM_STATE_ABOVE"), 0);
        sendRootMessage(c, w, state, 1, atom(above ? "_NET_WM_STATE_ABOVE" : "_NET_WM_STATE_BELOW"), 0);
        // Restack at once as well, for servers without a window manager.
        const uint32_t mode = above ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }
    xcb_flush(c);
}

WindowLevel windowLevel(const QWidget* widget)
{
    return levelOf(widget);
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

void stackAbove(QWindow* window, QWindow* sibling)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    const xcb_window_t s = nativeWindow(sibling);
    if (!c || w == XCB_WINDOW_NONE || s == XCB_WINDOW_NONE)
        return;
    const uint32_t values[] = {s, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

bool hasCompositingManager()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    Display* d = display();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(d ? XDefaultScreen(d) : 0);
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

// Scans each row for runs of pixels at or above the threshold and merges equal rows into taller
// rectangles. If rows 0 and 1 have runs at 2 to 4 and at 7, and row 2 only at 2 to 4, the result
// is two rectangles of height 2 and one of height 1 below them.
QRegion regionFromAlpha(const QImage& source, const QRect& within, int threshold)
{
    // Both accepted formats keep alpha in the same bits of a 32-bit pixel, so the scan can read
    // either directly; others are converted first.
    const QImage image = source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The intersection keeps the raw scan line reads inside the image. When nothing overlaps, the
    // area is empty and the loops do not run.
    const QRect area = (within.isNull() ? image.rect() : within).intersected(image.rect());
    // Rows become one-pixel bands; a row whose runs equal the previous row's extends that band, so the
    // rectangles stay in the banded order that QRegion::setRects expects.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> previous;
    size_t bandStart = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        runs.clear();
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = area.left();
        while (x <= area.right()) {
            while (x <= area.right() && qAlpha(line[x]) < threshold)
                ++x;
            if (x > area.right())
                break;
            const int start = x;
            while (x <= area.right() && qAlpha(line[x]) >= threshold)
                ++x;
            runs.emplace_back(start, x - start);
        }
        // A blank row leaves previous empty, so the same runs after a gap start a new band instead
        // of stretching across it.
        if (!runs.empty() && runs == previous && bandStart < rects.size() && rects.back().bottom() == y - 1) {
            for (size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(y);
        } else {
            bandStart = rects.size();
            for (const auto& [start, length] : runs)
                rects.emplace_back(start, y, length, 1);
        }
        // Keeps this row's runs for the next comparison and reuses the old buffer, which is
        // cleared at the top of the loop.
        previous.swap(runs);
    }
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

// Returns the server's rectangles in device pixels without scaling back: at a ratio of 2, a region
// set 10 wide reads back 20 wide.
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
    // Reads at most 1024 items of 32 bits; a longer list is cut there.
    auto cookie = xcb_get_property(c, 0, w, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        // An absent property comes back with format 0, and 8-bit or 16-bit data must not be read
        // as 32-bit items, so both give an empty list.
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

#include "X11Window.moc"
