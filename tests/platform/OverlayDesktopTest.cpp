#include "platform/NullOverlayDesktop.hpp"
#include "platform/OverlayDesktop.hpp"

#include <QWidget>
#include <gtest/gtest.h>

using namespace velmora;

// The unit tests run offscreen: the application's desktop there shapes nothing and has no compositing manager,
// but its panels are still frameless and translucent.
TEST(OverlayDesktopTest, WithoutAnXServerTheOverlayGetsADesktopThatShapesNothing)
{
    const std::unique_ptr<OverlayDesktop> desktop = makeOverlayDesktop();
    EXPECT_NE(dynamic_cast<NullOverlayDesktop*>(desktop.get()), nullptr);
    EXPECT_FALSE(desktop->shapesWindows());
    const std::unique_ptr<OverlayWindowStack> stack = desktop->makeWindowStack();
    EXPECT_FALSE(stack->composited());
    stack->setLevel(WindowLevel::behindWindows);
    EXPECT_EQ(stack->level(), WindowLevel::behindWindows);

    QWidget panel;
    desktop->preparePanel(&panel);
    EXPECT_TRUE(panel.windowFlags().testFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
}
