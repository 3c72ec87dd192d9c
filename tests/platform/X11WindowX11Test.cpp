#include "platform/AlphaRegion.hpp"
#include "platform/OverlayDesktop.hpp"
#include "platform/x11/X11OverlayDesktop.hpp"
#include "platform/x11/X11Window.hpp"
#include "platform/x11/X11WindowStack.hpp"
#include "support/XvfbFixture.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace velmora;
using namespace velmora::test;

namespace {

// A plain window that counts the presses it gets and paints itself in one colour.
class Target : public QWidget {
public:
    explicit Target(QColor colour, bool translucent = false) : colour_(colour)
    {
        if (translucent)
            prepareOverlayPanel(this);
        else
            setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
    int presses = 0;
    QRect disk;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (disk.isNull()) {
            p.fillRect(rect(), colour_);
            return;
        }
        // Source mode writes the transparent pixels as they are; the default mode would blend them
        // and leave the old content in place.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(disk);
    }

private:
    QColor colour_;
};

// Waits until the window is exposed, because clicks and screen grabs before that would miss it. A
// failed assertion here leaves only this helper, and the calling test goes on.
void showAt(QWidget& w, QRect frame)
{
    w.setGeometry(frame);
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));
}

// Grabs the screen anew at each call, so it can be polled until a repaint has arrived.
QRgb pixelAt(QPoint p)
{
    return grabScreen().pixel(p);
}

// Allows a difference of up to 7 in each channel and ignores alpha.
bool sameColour(QRgb a, QColor b)
{
    return qAbs(qRed(a) - b.red()) < 8 && qAbs(qGreen(a) - b.green()) < 8 && qAbs(qBlue(a) - b.blue()) < 8;
}

} // namespace

TEST(X11WindowX11Test, PanelIsOverrideRedirectAndStaysTheSameWindow)
{
    ASSERT_TRUE(x11::isAvailable());
    EXPECT_NE(dynamic_cast<X11OverlayDesktop*>(makeOverlayDesktop().get()), nullptr); // the overlay's own
    Target panel(Qt::red, true);
    showAt(panel, QRect(100, 100, 200, 200));
    QWindow* w = panel.windowHandle();
    EXPECT_TRUE(x11::isOverrideRedirect(w));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    const WId id = w->winId();
    for (int i = 0; i < 3; ++i) {
        panel.hide();
        showAt(panel, QRect(100, 100, 200, 200));
    }
    EXPECT_EQ(w->winId(), id);
    EXPECT_TRUE(x11::isOverrideRedirect(w));

    Target plain(Qt::green);
    showAt(plain, QRect(0, 0, 50, 50));
    EXPECT_FALSE(x11::isOverrideRedirect(plain.windowHandle()));
}

TEST(X11WindowX11Test, WindowStackKeepsTheGroupInFrontOrBehind)
{
    Target below(Qt::green);
    showAt(below, QRect(0, 0, 400, 400));
    Target lower(Qt::blue, true);
    showAt(lower, QRect(50, 50, 200, 200));
    Target upper(Qt::red, true);
    showAt(upper, QRect(150, 150, 300, 300));
    const WId id = upper.windowHandle()->winId();

    X11WindowStack stack;
    stack.setWindows({lower.windowHandle(), upper.windowHandle()});
    // The root's substructure events go to a connection of the stack's own: on the application's, each of
    // them would make the platform read every screen again.
    xcb_connection_t* c = x11::connection();
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, x11::rootWindow()), nullptr);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->your_event_mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, 0u);
    std::free(attributes);
    // In the group's order: where both lie, the upper one takes the click.
    ASSERT_TRUE(clickAt(QPoint(200, 200)));
    ASSERT_TRUE(waitUntil([&] { return upper.presses == 1; }));
    EXPECT_EQ(lower.presses, 0);

    // Another window raised over the group: the group goes back on top of it.
    below.raise();
    ASSERT_TRUE(waitUntil([&] { return stack.restacks() >= 2; }));
    ASSERT_TRUE(clickAt(QPoint(100, 100)));
    ASSERT_TRUE(waitUntil([&] { return lower.presses == 1; }));
    EXPECT_EQ(below.presses, 0);

    // Behind windows: the ordinary window now takes clicks over the group, which keeps its own order.
    stack.setLevel(WindowLevel::behindWindows);
    ASSERT_TRUE(clickAt(QPoint(100, 100)));
    ASSERT_TRUE(waitUntil([&] { return below.presses == 1; }));
    EXPECT_EQ(lower.presses, 1);
    ASSERT_TRUE(clickAt(QPoint(420, 420))); // outside the window below: the group's upper window
    ASSERT_TRUE(waitUntil([&] { return upper.presses == 2; }));

    stack.setLevel(WindowLevel::aboveWindows);
    ASSERT_TRUE(clickAt(QPoint(100, 100)));
    ASSERT_TRUE(waitUntil([&] { return lower.presses == 2; }));
    EXPECT_EQ(below.presses, 1);
    EXPECT_EQ(upper.windowHandle()->winId(), id);
}

TEST(X11WindowX11Test, WindowStackFollowsTheCompositingManager)
{
    XvfbFixture* server = XvfbFixture::current();
    ASSERT_NE(server, nullptr);
    X11WindowStack stack;
    EXPECT_TRUE(stack.composited());
    QList<bool> heard;
    stack.compositingChanged = [&](bool composited) { heard.append(composited); };
    server->stopCompositor();
    // The list is compared as a whole, so a repeated or wrong report fails as well as a missing
    // one.
    EXPECT_TRUE(waitUntil([&] { return heard == QList<bool>{false}; }));
    EXPECT_FALSE(stack.composited());
    QString error;
    // Also gives the compositor back to the tests that run later.
    ASSERT_TRUE(server->startCompositor(&error)) << qPrintable(error);
    EXPECT_TRUE(waitUntil([&] { return heard == QList<bool>{false, true}; }));
    EXPECT_TRUE(stack.composited());
}

TEST(X11WindowX11Test, PressWatchHearsAPressThatStillReachesItsWindow)
{
    Target below(Qt::green);
    showAt(below, QRect(0, 0, 300, 300));
    int heard = 0;
    {
        X11PressWatch watch(nullptr, [&] { ++heard; });
        ASSERT_TRUE(clickAt(QPoint(100, 100)));
        ASSERT_TRUE(waitUntil([&] { return below.presses == 1 && heard == 1; }));
    }
    ASSERT_TRUE(clickAt(QPoint(100, 100)));
    ASSERT_TRUE(waitUntil([&] { return below.presses == 2; }));
    settle(100); // a span in which the ended watch must hear nothing
    EXPECT_EQ(heard, 1);
}

TEST(X11WindowX11Test, InputRegionDecidesWhoTakesTheClick)
{
    Target below(Qt::green);
    showAt(below, QRect(0, 0, 600, 600));
    Target panel(Qt::red, true);
    showAt(panel, QRect(100, 100, 300, 300));
    const WId id = panel.winId();

    // An empty region means that the panel takes no clicks at all, unlike a reset, which gives the
    // whole window back.
    x11::setInputRegion(panel.windowHandle(), QRegion());
    EXPECT_TRUE(x11::inputRegionRects(panel.windowHandle()).isEmpty());
    ASSERT_TRUE(clickAt(QPoint(200, 200)));
    ASSERT_TRUE(waitUntil([&] { return below.presses == 1; }));
    EXPECT_EQ(panel.presses, 0);

    // The region is relative to the panel at (100, 100). The click at (170, 170) is (70, 70)
    // inside it and hits; (300, 300) is (200, 200), outside the region, and falls through to the
    // window below.
    x11::setInputRegion(panel.windowHandle(), QRegion(50, 50, 40, 40)); // global 150..190
    EXPECT_EQ(x11::inputRegionRects(panel.windowHandle()), QList<QRect>{QRect(50, 50, 40, 40)});
    ASSERT_TRUE(clickAt(QPoint(170, 170)));
    ASSERT_TRUE(waitUntil([&] { return panel.presses == 1; }));
    ASSERT_TRUE(clickAt(QPoint(300, 300)));
    ASSERT_TRUE(waitUntil([&] { return below.presses == 2; }));
    EXPECT_EQ(panel.presses, 1);

    x11::resetInputRegion(panel.windowHandle());
    ASSERT_TRUE(clickAt(QPoint(300, 300)));
    ASSERT_TRUE(waitUntil([&] { return panel.presses == 2; }));
    EXPECT_EQ(panel.winId(), id);
}

TEST(X11WindowX11Test, CompositorDetectionAndTheBoundingShapeFallback)
{
    ASSERT_NE(XvfbFixture::current(), nullptr);
    EXPECT_TRUE(x11::hasCompositingManager());
    XvfbFixture::current()->stopCompositor();
    EXPECT_FALSE(x11::hasCompositingManager());

    const QColor green(0, 200, 0);
    Target below(green);
    showAt(below, QRect(0, 0, 500, 500));
    Target panel(QColor(220, 0, 0), true);
    panel.disk = QRect(50, 50, 100, 100);
    showAt(panel, QRect(100, 100, 300, 300));

    QImage drawn(panel.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    panel.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRegion visible = regionFromAlpha(drawn);
    ASSERT_FALSE(visible.isEmpty());
    x11::setBoundingRegion(panel.windowHandle(), visible);
    panel.update();

    // Outside the disk the window below shows through, not a black box; the disk itself is drawn.
    EXPECT_TRUE(waitUntil([&] { return sameColour(pixelAt(QPoint(120, 120)), green); }))
        << std::hex << pixelAt(QPoint(120, 120));
    EXPECT_TRUE(waitUntil([&] { return sameColour(pixelAt(QPoint(200, 200)), QColor(220, 0, 0)); }))
        << std::hex << pixelAt(QPoint(200, 200));

    x11::resetBoundingRegion(panel.windowHandle());
    QString error;
    EXPECT_TRUE(XvfbFixture::current()->startCompositor(&error)) << qPrintable(error);
    EXPECT_TRUE(x11::hasCompositingManager());
}
