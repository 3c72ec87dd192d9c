#include "platform/X11Window.hpp"
#include "support/XvfbFixture.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A plain window that counts the presses it gets and paints itself in one colour.
class Target : public QWidget {
public:
    explicit Target(QColor colour, bool translucent = false) : colour_(colour)
    {
        if (translucent)
            x11::prepareOverlayPanel(this, x11::WindowLevel::aboveWindows);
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
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(disk);
    }

private:
    QColor colour_;
};

void showAt(QWidget& w, QRect frame)
{
    w.setGeometry(frame);
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));
}

QRgb pixelAt(QPoint p)
{
    return grabScreen().pixel(p);
}

bool sameColour(QRgb a, QColor b)
{
    return qAbs(qRed(a) - b.red()) < 8 && qAbs(qGreen(a) - b.green()) < 8 && qAbs(qBlue(a) - b.blue()) < 8;
}

} // namespace

TEST(X11WindowX11Test, PanelIsOnEveryWorkspaceAndOffTheTaskbar)
{
    ASSERT_TRUE(x11::isAvailable());
    Target panel(Qt::red, true);
    showAt(panel, QRect(100, 100, 200, 200));
    QWindow* w = panel.windowHandle();
    EXPECT_EQ(x11::windowProperty32(w, "_NET_WM_DESKTOP"), QList<std::uint32_t>{0xFFFFFFFFu});
    const auto states = x11::windowProperty32(w, "_NET_WM_STATE");
    EXPECT_TRUE(states.contains(x11::atom("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_TRUE(states.contains(x11::atom("_NET_WM_STATE_SKIP_PAGER")));
    EXPECT_TRUE(states.contains(x11::atom("_NET_WM_STATE_ABOVE")));
    EXPECT_FALSE(states.contains(x11::atom("_NET_WM_STATE_BELOW")));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    // Behind windows, set while hidden: the next map carries the new state; the window is the same one.
    const WId id = w->winId();
    panel.hide();
    x11::setWindowLevel(&panel, x11::WindowLevel::behindWindows);
    showAt(panel, QRect(100, 100, 200, 200));
    EXPECT_EQ(w->winId(), id);
    const auto behind = x11::windowProperty32(w, "_NET_WM_STATE");
    EXPECT_TRUE(behind.contains(x11::atom("_NET_WM_STATE_BELOW")));
    EXPECT_FALSE(behind.contains(x11::atom("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(behind.contains(x11::atom("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_EQ(x11::windowProperty32(w, "_NET_WM_DESKTOP"), QList<std::uint32_t>{0xFFFFFFFFu});
}

TEST(X11WindowX11Test, LevelSwitchRestacksTheShownWindowInPlace)
{
    Target below(Qt::green);
    showAt(below, QRect(0, 0, 400, 400));
    Target panel(Qt::red, true);
    showAt(panel, QRect(50, 50, 200, 200));
    const WId id = panel.windowHandle()->winId();

    ASSERT_TRUE(clickAt(QPoint(100, 100)));
    ASSERT_TRUE(waitUntil([&] { return panel.presses == 1; }));
    EXPECT_EQ(below.presses, 0);

    x11::setWindowLevel(&panel, x11::WindowLevel::behindWindows);
    EXPECT_EQ(panel.windowHandle()->winId(), id);
    EXPECT_EQ(x11::windowLevel(&panel), x11::WindowLevel::behindWindows);
    EXPECT_TRUE(panel.isVisible());
    ASSERT_TRUE(clickAt(QPoint(100, 100)));
    ASSERT_TRUE(waitUntil([&] { return below.presses == 1; }));
    EXPECT_EQ(panel.presses, 1);

    x11::setWindowLevel(&panel, x11::WindowLevel::aboveWindows);
    ASSERT_TRUE(clickAt(QPoint(100, 100)));
    ASSERT_TRUE(waitUntil([&] { return panel.presses == 2; }));
    EXPECT_EQ(below.presses, 1);
    EXPECT_EQ(panel.windowHandle()->winId(), id);
}

TEST(X11WindowX11Test, InputRegionDecidesWhoTakesTheClick)
{
    Target below(Qt::green);
    showAt(below, QRect(0, 0, 600, 600));
    Target panel(Qt::red, true);
    showAt(panel, QRect(100, 100, 300, 300));
    const WId id = panel.winId();

    x11::setInputRegion(panel.windowHandle(), QRegion());
    EXPECT_TRUE(x11::inputRegionRects(panel.windowHandle()).isEmpty());
    ASSERT_TRUE(clickAt(QPoint(200, 200)));
    ASSERT_TRUE(waitUntil([&] { return below.presses == 1; }));
    EXPECT_EQ(panel.presses, 0);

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
    const QRegion visible = x11::regionFromAlpha(drawn);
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
