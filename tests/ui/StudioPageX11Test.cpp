#include "models/AppModel.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "services/PhotoStore.hpp"
#include "support/OverlayScene.hpp"
#include "support/TestViewServices.hpp"
#include "support/XvfbFixture.hpp"
#include "ui/StudioPage.hpp"

#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

QPoint handleCentre(QSlider* slider)
{
    // initFrom copies only general widget state, so range and position are filled in by hand.
    // Without them the style would place the handle for an empty range.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    return slider->mapToGlobal(handle.center());
}

bool pointerTo(QPoint p)
{
    return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
}

} // namespace

// The studio in a real window over the desktop charm: dragging the size slider grows the desktop charm, and a
// photo worn as the locket shows on it.
TEST(StudioPageX11Test, TheDesktopCharmFollowsTheStudio)
{
    QTemporaryDir photos;
    ASSERT_TRUE(photos.isValid());
    PhotoStore::setFolder(photos.path());
    OverlayScene scene;
    QString error;
    ASSERT_TRUE(scene.buildWithLocket(&error)) << qPrintable(error);
    AppModel& model = scene.model();
    QStringList sounds;
    OverlayController controller(model, scene.setup(&sounds));
    ASSERT_TRUE(waitUntil([&] { return !controller.isAnimating(); }, 60000));
    const double sizeBefore = controller.canvas().physics().size;
    EXPECT_DOUBLE_EQ(sizeBefore, 148);

    StudioPage page(model, test::viewServices());
    page.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    page.setGeometry(0, 160, 900, 620);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    waitUntil([] { return false; }, 200);

    QSlider* slider = page.sizeSlider()->slider();
    const QPoint start = handleCentre(slider);
    ASSERT_TRUE(pointerTo(start));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(pointerTo(start + QPoint(10 * i, 0)));
        waitUntil([] { return false; }, 30);
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(waitUntil([&] { return !slider->isSliderDown(); }));
    EXPECT_GT(model.studio().size, sizeBefore + 10);
    ASSERT_TRUE(model.undoPreset());
    EXPECT_DOUBLE_EQ(model.undoPreset()->studio.size, sizeBefore) << "the whole drag is one step";
    EXPECT_TRUE(waitUntil([&] { return controller.canvas().physics().size > sizeBefore + 10; }));
    EXPECT_DOUBLE_EQ(controller.canvas().physics().size, model.studio().size);

    // A solid photo, imported, then worn again after another charm was hung.
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(230, 20, 200));
    const QString path = photos.filePath("magenta.png");
    ASSERT_TRUE(photo.save(path));
    QSignalSpy ended(&page, &StudioPage::importEnded);
    page.importPhoto(path);
    ASSERT_TRUE(ended.wait(10000));
    ASSERT_TRUE(model.studio().photoID);
    model.setSelectedCharm(CharmID("daruma"));
    ASSERT_TRUE(waitUntil([&] { return page.wearLocketButton()->isVisible(); }));
    waitUntil([] { return false; }, 200);
    for (QWidget* w = page.wearLocketButton(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w))
            scroll->ensureWidgetVisible(page.wearLocketButton(), 20, 40);
    waitUntil([] { return false; }, 200);
    ASSERT_TRUE(clickAt(page.wearLocketButton()->mapToGlobal(page.wearLocketButton()->rect().center())));
    ASSERT_TRUE(waitUntil([&] { return model.selectedCharm().rawValue == "photo"; }));
    ASSERT_TRUE(waitUntil([&] { return controller.canvas().charm().id.rawValue == "photo"; }));
    ASSERT_TRUE(waitUntil([&] { return !controller.isAnimating(); }, 60000));
    const auto magenta = [](QRgb p) { return qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) > 150; };
    EXPECT_TRUE(waitUntil([&] {
        const Vec2 c = controller.canvas().physics().c;
        const QPoint centre = controller.screenGeometry().topLeft() + QPoint(qRound(c.x), qRound(c.y));
        return magenta(grabScreen().pixel(centre));
    })) << "the desktop charm wears the photo";
    PhotoStore::setFolder(QString());
}
