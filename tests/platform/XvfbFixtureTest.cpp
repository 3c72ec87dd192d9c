#include "support/XvfbFixture.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace velmora::test;

namespace {

xcb_atom_t markAtom(xcb_connection_t* c)
{
    const char name[] = "VELMORA_TEST_MARK";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

// Before the first client that stays, clients connect and leave (the fixture's own readiness probes do): each
// next one must get in and find the server as the last one left it, not reset under it.
TEST(XvfbFixtureTest, ALastClientLeavingNeitherResetsTheServerNorShutsOutTheNext)
{
    XvfbFixture server;
    QString error;
    ASSERT_TRUE(server.start(false, &error)) << qPrintable(error);
    const std::string display = server.displayName().toStdString();
    for (uint32_t round = 1; round <= 20; ++round) {
        xcb_connection_t* writer = xcb_connect(display.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(writer)) << "round " << round;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(writer)).data->root;
        xcb_change_property(writer, XCB_PROP_MODE_REPLACE, root, markAtom(writer), XCB_ATOM_CARDINAL, 32, 1, &round);
        // One reply before leaving, so the change is not lost with the connection.
        std::free(xcb_get_input_focus_reply(writer, xcb_get_input_focus(writer), nullptr));
        xcb_disconnect(writer);

        xcb_connection_t* reader = xcb_connect(display.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(reader)) << "round " << round;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            reader, xcb_get_property(reader, 0, root, markAtom(reader), XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool kept = reply && xcb_get_property_value_length(reply) == 4
                          && *static_cast<uint32_t*>(xcb_get_property_value(reply)) == round;
        std::free(reply);
        xcb_disconnect(reader);
        EXPECT_TRUE(kept) << "round " << round;
    }
}
