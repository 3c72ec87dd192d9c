#include "overlay/CharmInteractionView.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <QStringList>

// Qt's own entry for synthetic window-system input, the path real pointer events take.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

using namespace velmora;

namespace {

// The panel: records the keys that the view passes on.
class Panel : public QWidget {
public:
    // Filled when the view leaves a key event unaccepted and Qt offers it to the parent, so an
    // empty list means that the view consumed the keys.
    QList<int> passedKeys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_Shift) // QTest presses the modifier itself first
            passedKeys.append(event->key());
    }
};

class CharmInteractionViewTest : public ::testing::Test {
protected:
    // Showing the panel has to come before windowHandle(), since the native window that receives
    // the mouse events does not exist until then. If the exposure wait fails, the fatal assertion
    // keeps the test body from running.
    void SetUp() override
    {
        panel.resize(172, 172);
        // The panel owns the view as its parent and deletes it, so the fixture keeps a plain
        // pointer and never frees it.
        view = new CharmInteractionView(&panel);
        view->setGeometry(0, 0, 172, 172);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        window = panel.windowHandle();
        view->onMouseDown = [this](QPointF p, double t) {
            log << QStringLiteral("down");
            downPoints.append(p);
            downTimes.append(t);
            // Sampled inside the callback, so a test can tell that the closed hand was already set
            // when the callback ran, not merely after the press had ended.
            cursorDuringPress = view->cursor().shape();
        };
        view->onMouseDragged = [this](QPointF p, double t) {
            log << QStringLiteral("drag");
            dragPoints.append(p);
            dragTimes.append(t);
        };
        view->onMouseUp = [this](double t) {
            log << QStringLiteral("up");
            upTimes.append(t);
        };
        view->onDoubleClick = [this] { log << QStringLiteral("double"); };
        view->onNudge = [this](QPointF v) { log << QStringLiteral("nudge %1 %2").arg(v.x()).arg(v.y()); };
        view->onReset = [this] { log << QStringLiteral("reset"); };
    }

    void press(QPointF local, int ms)
    {
        buttons |= Qt::LeftButton;
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), buttons, Qt::LeftButton,
                            QEvent::MouseButtonPress, Qt::NoModifier, ms);
        QCoreApplication::processEvents();
    }
    void move(QPointF local, int ms)
    {
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), buttons, Qt::NoButton, QEvent::MouseMove,
                            Qt::NoModifier, ms);
        QCoreApplication::processEvents();
    }
    void release(QPointF local, int ms)
    {
        buttons &= ~Qt::LeftButton;
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), buttons, Qt::LeftButton,
                            QEvent::MouseButtonRelease, Qt::NoModifier, ms);
        QCoreApplication::processEvents();
    }
    // Clicks `count` times in quick succession, starting at `ms`, 40 ms apart.
    void clicks(int count, int ms, QPointF at = {60, 70})
    {
        for (int i = 0; i < count; ++i) {
            press(at, ms + 80 * i);
            release(at, ms + 80 * i + 40);
        }
    }

    Panel panel;
    CharmInteractionView* view = nullptr;
    QWindow* window = nullptr;
    Qt::MouseButtons buttons;
    QStringList log;
    QList<QPointF> downPoints, dragPoints;
    QList<double> downTimes, dragTimes, upTimes;
    Qt::CursorShape cursorDuringPress = Qt::ArrowCursor;
    // Each test starts well after any earlier click, so no series continues across tests.
    static inline int clock = 100000;
    // The clock is shared by the tests of the process: the first call gives 110000 and the next
    // 120000. The ten seconds between them are far longer than a double-click interval.
    int later() { return clock += 10000; }
};

} // namespace

TEST_F(CharmInteractionViewTest, APressReportsTheGlobalPointerAndTimeWithTheClosedHand)
{
    const int t = later();
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    press({30, 40}, t);
    ASSERT_EQ(log, QStringList{"down"});
    EXPECT_EQ(downPoints.first(), QPointF(window->mapToGlobal(QPointF(30, 40))));
    // Qt's milliseconds reach the callbacks as seconds: with t = 110000 the press reports 110.0
    // and the second drag 110.032.
    EXPECT_DOUBLE_EQ(downTimes.first(), t / 1000.0);
    EXPECT_EQ(cursorDuringPress, Qt::ClosedHandCursor);
    EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);

    move({50, 45}, t + 16);
    move({70, 52}, t + 32);
    release({70, 52}, t + 48);
    EXPECT_EQ(log, (QStringList{"down", "drag", "drag", "up"}));
    EXPECT_EQ(dragPoints.last(), QPointF(window->mapToGlobal(QPointF(70, 52))));
    EXPECT_DOUBLE_EQ(dragTimes.last(), (t + 32) / 1000.0);
    EXPECT_DOUBLE_EQ(upTimes.last(), (t + 48) / 1000.0);
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(CharmInteractionViewTest, ClickSeriesCallTheDoubleClickOnlyForTheSecondPress)
{
    struct Case {
        int clicks;
        QStringList expected;
    };
    // The second press gives "double" in place of "down", but its release still gives "up". A
    // third press starts over with "down", so a triple click is not a second double click.
    const Case cases[] = {
        {1, {"down", "up"}},
        {2, {"down", "up", "double", "up"}},
        {3, {"down", "up", "double", "up", "down", "up"}},
    };
    for (const Case& c : cases) {
        log.clear();
        // A fresh start time for each case keeps its first press from pairing with the last click
        // of the case before.
        clicks(c.clicks, later());
        EXPECT_EQ(log, c.expected) << c.clicks << " clicks";
    }
}

TEST_F(CharmInteractionViewTest, TheDoubleClickPressKeepsTheCursorAndItsReleaseShowsTheOpenHand)
{
    const int t = later();
    press({60, 70}, t);
    release({60, 70}, t + 40);
    // Sets a known cursor before the second press, so the check after it shows that this press
    // left the cursor alone.
    view->setCursor(Qt::OpenHandCursor);
    press({60, 70}, t + 80);
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(downPoints.size(), 1);
    release({60, 70}, t + 120);
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(CharmInteractionViewTest, TwoSlowClicksAreTwoOrdinaryPresses)
{
    const int t = later();
    // The interval comes from the platform, so the gap is derived from it: at 400 ms the second
    // press comes 450 ms after the first.
    const int gap = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
    clicks(1, t);
    clicks(1, t + gap);
    EXPECT_EQ(log, (QStringList{"down", "up", "down", "up"}));
}

TEST_F(CharmInteractionViewTest, ARefusedPointGivesNoCallbacksForTheWholeClick)
{
    QList<QPointF> asked;
    view->acceptsPoint = [&](QPointF p) {
        asked.append(p);
        return false;
    };
    const int t = later();
    press({60, 70}, t);
    move({80, 90}, t + 16);
    release({80, 90}, t + 32);
    press({60, 70}, t + 60); // a second press of the series is refused too: no double click
    release({60, 70}, t + 90);
    EXPECT_TRUE(log.isEmpty()) << log.join(',').toStdString();
    // Shows that the events did arrive and the filter was asked. Without this check, an empty log
    // could just as well mean that no input reached the view.
    ASSERT_FALSE(asked.isEmpty());

    // Accepted again: the next click reaches the callbacks.
    view->acceptsPoint = [](QPointF) { return true; };
    clicks(1, later());
    EXPECT_EQ(log, (QStringList{"down", "up"}));
}

TEST_F(CharmInteractionViewTest, AcceptsPointGetsPanelPointsWithYUpward)
{
    QList<QPointF> asked;
    view->acceptsPoint = [&](QPointF p) {
        asked.append(p);
        return true;
    };
    const int t = later();
    press({0, 0}, t); // the top-left corner
    release({0, 0}, t + 20);
    press({10, 171}, t + 2000); // the bottom row
    release({10, 171}, t + 2020);
    // Two clicks give two questions, so the point is checked at the press and not again at the
    // release.
    ASSERT_EQ(asked.size(), 2);
    // The height of 172 minus Qt's downward y gives the upward one: 0 becomes 172, and 171 becomes
    // 1.
    EXPECT_EQ(asked[0], QPointF(0, 172));
    EXPECT_EQ(asked[1], QPointF(10, 1));
}

TEST_F(CharmInteractionViewTest, TableKeysAreConsumedAndOthersPassOn)
{
    struct Case {
        Qt::Key key;
        QString call;
    };
    const Case cases[] = {
        {Qt::Key_Return, "double"},     {Qt::Key_Space, "double"},      {Qt::Key_Escape, "reset"},
        {Qt::Key_Left, "nudge -380 0"}, {Qt::Key_Right, "nudge 380 0"}, {Qt::Key_Down, "nudge 0 380"},
        {Qt::Key_Up, "nudge 0 -380"},
    };
    view->setFocus();
    for (const Case& c : cases) {
        log.clear();
        QTest::keyClick(view, c.key);
        EXPECT_EQ(log, QStringList{c.call}) << c.key;
        QTest::keyClick(view, c.key, Qt::ShiftModifier); // modifiers are not examined
        EXPECT_EQ(log, (QStringList{c.call, c.call})) << c.key;
    }
    EXPECT_TRUE(panel.passedKeys.isEmpty());

    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_A, Qt::Key_Enter, Qt::Key_F1}) {
        log.clear();
        QTest::keyClick(view, key);
        EXPECT_TRUE(log.isEmpty()) << key;
    }
    EXPECT_EQ(panel.passedKeys, (QList<int>{Qt::Key_Tab, Qt::Key_A, Qt::Key_Enter, Qt::Key_F1}));
}

TEST_F(CharmInteractionViewTest, TableKeysWithoutCallbacksAreStillConsumed)
{
    CharmInteractionView bare(&panel);
    for (Qt::Key key :
         {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(&bare, key);
    EXPECT_TRUE(panel.passedKeys.isEmpty());
    QTest::keyClick(&bare, Qt::Key_B);
    EXPECT_EQ(panel.passedKeys, QList<int>{Qt::Key_B});
}

TEST_F(CharmInteractionViewTest, PressesWithoutCallbacksStillChangeTheCursor)
{
    view->onMouseDown = nullptr;
    view->onMouseUp = nullptr;
    const int t = later();
    press({60, 70}, t);
    EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
    release({60, 70}, t + 30);
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(CharmInteractionViewTest, AccessibilityIsAButtonWhosePressPerformsTheRitual)
{
    view->setAccessibleName(QStringLiteral("Nazar charm"));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Nazar charm"));
    EXPECT_EQ(
        element->text(QAccessible::Help),
        QStringLiteral("Use the arrow keys to nudge the charm, Return to perform its ritual, and Escape to reset it."));
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(log, QStringList{"double"});

    view->onDoubleClick = nullptr;
    EXPECT_TRUE(view->accessibilityPerformPress());
}

TEST_F(CharmInteractionViewTest, ThePanelBecomesKeyOnlyForScreenReaderUsers)
{
    // The same view gives different answers as the variable changes, so the value is read on each
    // call and not kept from construction.
    qputenv("VELMORA_SCREEN_READER", "1");
    EXPECT_TRUE(view->needsPanelToBecomeKey());
    qputenv("VELMORA_SCREEN_READER", "0");
    EXPECT_FALSE(view->needsPanelToBecomeKey());
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run. The checks above are non-fatal, so this line is reached even if one fails.
    qunsetenv("VELMORA_SCREEN_READER");
}
