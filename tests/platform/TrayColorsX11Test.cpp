#include "platform/TrayColors.hpp"
#include "platform/x11/X11Window.hpp"
#include "services/CharmAssetProvider.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velmora;

namespace {

xcb_connection_t* connection()
{
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

} // namespace

TEST(TrayColorsX11Test, TheTrayManagersIconColourDecidesTheTint)
{
    xcb_connection_t* c = connection();
    ASSERT_TRUE(c);
    // No tray manager: nothing to read, and the colour scheme decides.
    EXPECT_FALSE(trayIconColor());
    EXPECT_EQ(CharmAssetProvider::statusTintFor(trayIconColor(), true), CharmAssetProvider::StatusTint::light);
    EXPECT_EQ(CharmAssetProvider::statusTintFor(trayIconColor(), false), CharmAssetProvider::StatusTint::dark);

    // A tray manager of our own that asks for near-white icons, as a dark panel does.
    QWidget manager;
    manager.winId();
    const auto w = static_cast<xcb_window_t>(manager.winId());
    const int screen = 0;
    const xcb_atom_t selection = x11::atom(("_NET_SYSTEM_TRAY_S" + QByteArray::number(screen)).constData());
    xcb_set_selection_owner(c, w, selection, XCB_CURRENT_TIME);
    EXPECT_FALSE(trayIconColor()); // owner, but no colours yet
    const uint32_t colours[12] = {0xEEEE, 0xEEEE, 0xEEEE, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x11::atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32, 12,
                        colours);
    xcb_flush(c);
    const std::optional<QColor> light = trayIconColor();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->red(), 0xEE);
    // The tray's word beats the scheme either way.
    EXPECT_EQ(CharmAssetProvider::statusTintFor(light, false), CharmAssetProvider::StatusTint::light);
    const uint32_t dark[3] = {0x2222, 0x2222, 0x2222};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x11::atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32, 3,
                        dark);
    xcb_flush(c);
    EXPECT_EQ(CharmAssetProvider::statusTintFor(trayIconColor(), true), CharmAssetProvider::StatusTint::dark);
    xcb_set_selection_owner(c, XCB_WINDOW_NONE, selection, XCB_CURRENT_TIME);
    xcb_flush(c);
}
