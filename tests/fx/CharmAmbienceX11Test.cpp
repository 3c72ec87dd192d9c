#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "support/OverlayScene.hpp"
#include "support/XvfbFixture.hpp"

#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Flame pixels: bright orange to yellow, unlike the charm's blue disc, the green desktop and grey smoke.
int flamePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 90 && qBlue(p) < 140)
                ++n;
        }
    return n;
}

} // namespace

// The desktop charm with a candle flame on its art: the flame moves while the charm rests, and a double click
// blows it out and it lights again.
TEST(CharmAmbienceX11Test, TheFlameFlickersAtRestAndADoubleClickBlowsItOut)
{
    OverlayScene scene;
    QString error;
    // The flame goes in as a value: Clang reads a lone array in braces as a copy of it, not as its one element.
    const QJsonObject candle{{"flames", QJsonArray{QJsonValue(QJsonArray{0.5, 0.6, 0.45})}}, {"tap", "blow"}};
    ASSERT_TRUE(scene.build(&error, {{"nazar", candle}})) << qPrintable(error);
    QWidget below;
    below.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    below.setAutoFillBackground(true);
    below.setPalette(QPalette(QColor(0, 160, 0)));
    below.setGeometry(0, 0, 1280, 800);
    below.show();
    ASSERT_TRUE(waitUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }));
    xdotool({"mousemove", "300", "650"});

    QStringList sounds;
    OverlayController controller(scene.model(), scene.setup(&sounds));
    CharmPhysics& physics = controller.canvas().physics();
    ASSERT_TRUE(waitUntil([&] { return physics.isStill(); }, 60000));
    EXPECT_TRUE(controller.isAnimating()) << "a burning flame keeps the frames coming";

    const Vec2 c = physics.c;
    const QPoint centre = controller.screenGeometry().topLeft() + QPoint(qRound(c.x), qRound(c.y));
    const QRect area(centre - QPoint(90, 130), QSize(180, 200));
    const QImage first = grabScreen().copy(area);
    const quint64 reads = controller.pointerReads();
    const quint64 frames = controller.frameCount();
    waitUntil([] { return false; }, 170);
    const QImage second = grabScreen().copy(area);
    ASSERT_TRUE(physics.isStill());
    EXPECT_GT(controller.frameCount(), frames + 3);
    EXPECT_EQ(controller.pointerReads(), reads) << "the resting charm's frames never ask where the pointer is";
    const int lit = flamePixels(first);
    ASSERT_GT(lit, 40) << "the flame is drawn over the art";
    SCOPED_TRACE(QStringLiteral("flame pixels when lit: %1").arg(lit).toStdString());
    EXPECT_NE(first, second) << "and it moves while the charm rests";

    // The panel takes the pointer once it is over the charm.
    ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    ASSERT_TRUE(waitUntil([&] { return controller.takesClicks(); }));
    ASSERT_TRUE(clickAt(centre, 2));

    // Out within 0.15 s; the smoke rises, the ember dims: next to no flame colour for most of three seconds.
    EXPECT_TRUE(waitUntil([&] { return flamePixels(grabScreen().copy(area)) < lit / 4; }, 2000));
    waitUntil([] { return false; }, 800);
    EXPECT_LT(flamePixels(grabScreen().copy(area)), lit / 4) << "still out a second later";
    EXPECT_FALSE(sounds.contains("ritual:nazar")) << "the ambience took the ritual, so no ritual sound";
    // Relit from 3.0 s after the click, fully by 3.35 s.
    EXPECT_TRUE(waitUntil([&] { return flamePixels(grabScreen().copy(area)) > lit / 3; }, 4000));
}
