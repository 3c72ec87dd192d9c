#include "ui/CropEditor.hpp"

#include "models/AppModel.hpp"
#include "support/TestAppModel.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

void mouse(QWidget* w, QEvent::Type type, QPointF at)
{
    // Qt reports the buttons still down after the event, so a release carries none while a press
    // or a move carries the left one.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST(CropEditorTest, DragsFollowThePointerAndComeBackFromAnEdge)
{
    test::TestAppModel env;
    ASSERT_TRUE(env.isValid());
    AppModel& model = env.model();
    CropEditor editor(model, std::nullopt, std::nullopt, 170);
    EXPECT_EQ(editor.size(), QSize(170, 170));
    EXPECT_EQ(editor.cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(editor.toolTip(), "Drag to frame your photo. Pinch to zoom.");

    // Less than a point: nothing, not even an undo look.
    mouse(&editor, QEvent::MouseButtonPress, {50, 50});
    // 0.6 on both axes is a distance of about 0.85, still below one point.
    mouse(&editor, QEvent::MouseMove, {50.6, 50.6});
    mouse(&editor, QEvent::MouseButtonRelease, {50.6, 50.6});
    EXPECT_FALSE(model.undoPreset());
    EXPECT_DOUBLE_EQ(model.studio().cropX, 0.5);

    // 17 points right lowers x by 0.1, 17 down raises y by 0.1.
    mouse(&editor, QEvent::MouseButtonPress, {50, 50});
    // The editor is 170 points wide, so 17 points are 17 / 170 = 0.1 of the frame.
    mouse(&editor, QEvent::MouseMove, {67, 67});
    EXPECT_NEAR(model.studio().cropX, 0.4, 1e-9);
    EXPECT_NEAR(model.studio().cropY, 0.6, 1e-9);
    ASSERT_TRUE(model.undoPreset());
    const QUuid look = model.undoPreset()->id;
    EXPECT_DOUBLE_EQ(model.undoPreset()->studio.cropX, 0.5);
    // Past the edge it clamps, and coming back moves again from where the drag began.
    mouse(&editor, QEvent::MouseMove, {220, 50});
    // 170 points from the press would give 0.5 - 170 / 170 = -0.5, which is held at 0.
    EXPECT_DOUBLE_EQ(model.studio().cropX, 0);
    mouse(&editor, QEvent::MouseMove, {90, 50});
    // Measured from the press at 50, not from the last move: going on from the clamped 0 would
    // give 130 / 170, about 0.765, instead.
    EXPECT_NEAR(model.studio().cropX, 0.5 - 40.0 / 170, 1e-9);
    EXPECT_NEAR(model.studio().cropX, 0.265, 1e-3);
    EXPECT_EQ(model.undoPreset()->id, look) << "one look per drag";
    mouse(&editor, QEvent::MouseButtonRelease, {90, 50});
    EXPECT_FALSE(editor.start());
    model.undoStudio();
    EXPECT_DOUBLE_EQ(model.studio().cropX, 0.5);
    EXPECT_DOUBLE_EQ(model.studio().cropY, 0.5);
}

TEST(CropEditorTest, PinchesAndAccessibilitySteps)
{
    test::TestAppModel env;
    ASSERT_TRUE(env.isValid());
    AppModel& model = env.model();
    CropEditor editor(model, std::nullopt, std::nullopt, 170);
    model.editStudio([](StudioSettings& s) { s.zoom = 2; });

    editor.pinchChanged(2);
    EXPECT_DOUBLE_EQ(model.studio().zoom, 3) << "clamped";
    const QUuid look = model.undoPreset()->id;
    EXPECT_DOUBLE_EQ(model.undoPreset()->studio.zoom, 2);
    editor.pinchChanged(1.2);
    // 2 * 1.2 = 2.4. Scaling the clamped 3 would give 3.6 and stick at the limit.
    EXPECT_DOUBLE_EQ(model.studio().zoom, 2.4) << "from the zoom the pinch began with";
    EXPECT_EQ(model.undoPreset()->id, look);
    editor.pinchEnded();
    EXPECT_FALSE(editor.startZoom());

    // A pinch during a drag takes its own look.
    editor.dragChanged({17, 0});
    const QUuid dragLook = model.undoPreset()->id;
    editor.pinchChanged(1.1);
    EXPECT_NE(model.undoPreset()->id, dragLook);
    editor.pinchEnded();
    editor.dragEnded();
    model.undoStudio();
    EXPECT_DOUBLE_EQ(model.studio().zoom, 2.4);
    // The pinch's look was taken after the drag had moved x to 0.4, so undoing takes back the zoom
    // alone.
    EXPECT_NEAR(model.studio().cropX, 0.4, 1e-9);

    // The increment and decrement actions of assistive technologies, one look each.
    model.editStudio([](StudioSettings& s) { s.zoom = 2.9; });
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&editor);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), "Photo crop");
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(model.studio().zoom, 3);
    model.editStudio([](StudioSettings& s) { s.zoom = 1.3; });
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(model.studio().zoom, 1.1, 1e-9);
    const QUuid stepLook = model.undoPreset()->id;
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    // One step is 0.2: 1.3 goes to 1.1, and the next would reach 0.9 but stops at 1.
    EXPECT_DOUBLE_EQ(model.studio().zoom, 1);
    EXPECT_NE(model.undoPreset()->id, stepLook);
    model.undoStudio();
    EXPECT_NEAR(model.studio().zoom, 1.1, 1e-9);
}

namespace {

void pinch(QWidget* w, Qt::NativeGestureType type, double value = 0)
{
    QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, {85, 85}, {85, 85},
                          w->mapToGlobal(QPointF(85, 85)), value, {});
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

// The touchpad reports a pinch as relative steps between its begin and end; the editor multiplies them up.
TEST(CropEditorTest, TouchpadPinchesScaleFromTheirStartAndTakeOneLookEach)
{
    test::TestAppModel env;
    ASSERT_TRUE(env.isValid());
    AppModel& model = env.model();
    model.editStudio([](StudioSettings& s) { s.zoom = 1.5; });
    model.setUndoPreset(std::nullopt);
    CropEditor editor(model, std::nullopt, std::nullopt, 170);

    pinch(&editor, Qt::BeginNativeGesture);
    pinch(&editor, Qt::ZoomNativeGesture, 0.005);
    EXPECT_DOUBLE_EQ(model.studio().zoom, 1.5) << "under the least change of scale";
    EXPECT_FALSE(model.undoPreset());
    pinch(&editor, Qt::ZoomNativeGesture, 0.1);
    EXPECT_NEAR(model.studio().zoom, 1.5 * 1.005 * 1.1, 1e-9);
    ASSERT_TRUE(model.undoPreset());
    EXPECT_DOUBLE_EQ(model.undoPreset()->studio.zoom, 1.5);
    const QUuid first = model.undoPreset()->id;
    pinch(&editor, Qt::ZoomNativeGesture, -0.5);
    EXPECT_DOUBLE_EQ(model.studio().zoom, 1) << "clamped";
    pinch(&editor, Qt::ZoomNativeGesture, 1.0);
    EXPECT_NEAR(model.studio().zoom, 1.5 * 1.005 * 1.1 * 0.5 * 2, 1e-9) << "from the start, not from the clamp";
    EXPECT_EQ(model.undoPreset()->id, first);
    pinch(&editor, Qt::EndNativeGesture);
    EXPECT_FALSE(editor.startZoom());

    // The next pinch starts from the zoom the last one left, with a look of its own.
    const double left = model.studio().zoom;
    pinch(&editor, Qt::BeginNativeGesture);
    pinch(&editor, Qt::ZoomNativeGesture, 0.2);
    EXPECT_NEAR(model.studio().zoom, left * 1.2, 1e-9);
    EXPECT_NE(model.undoPreset()->id, first);
    EXPECT_NEAR(model.undoPreset()->studio.zoom, left, 1e-9);
    pinch(&editor, Qt::EndNativeGesture);
}

// Without a usable photo the square is a faint wash of the text colour; a change in the store repaints it.
TEST(CropEditorTest, WithoutAPhotoTheSquareIsFaintAndRedrawsOnEveryChange)
{
    test::TestAppModel env;
    ASSERT_TRUE(env.isValid());
    AppModel& model = env.model();
    QWidget window;
    window.resize(200, 200);
    CropEditor editor(model, std::nullopt, std::nullopt, 170, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    const int inside = shot.pixelColor(85, 85).lightness();
    const int outside = shot.pixelColor(190, 190).lightness();
    EXPECT_GT(std::abs(inside - outside), 2);
    EXPECT_LT(std::abs(inside - outside), 30);

    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            *count += e->type() == QEvent::Paint;
            return false;
        }
    } counter(&paints);
    editor.installEventFilter(&counter);
    QCoreApplication::processEvents();
    paints = 0;
    model.editStudio([](StudioSettings& s) { s.cropX = 0.2; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 2000));
}
