#include "platform/x11/X11Window.hpp"

#include <gtest/gtest.h>

using namespace velmora;

TEST(X11WindowTest, WithoutAnXServerTheHelpersDoNothing)
{
    // The unit tests run offscreen: no connection, no compositing manager, no crash.
    EXPECT_FALSE(x11::isAvailable());
    EXPECT_FALSE(x11::hasCompositingManager());
    EXPECT_EQ(x11::atom("_NET_WM_STATE"), 0u);
}
