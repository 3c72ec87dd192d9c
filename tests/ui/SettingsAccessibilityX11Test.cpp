#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "support/ShownSettingsView.hpp"
#include "ui/CollectionView.hpp"
#include "ui/StudioPage.hpp"

#include <QAccessible>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The events screen readers would get, while the test listens.
QList<std::pair<QObject*, QAccessible::Event>>* heard = nullptr;

void recordEvent(QAccessibleEvent* event)
{
    if (heard)
        heard->append({event->object(), event->type()});
}

// On a real X server, whose platform carries the desktop's accessibility bridge.
class SettingsAccessibilityX11Test : public test::ShownSettingsView {};

} // namespace

// Runs this test again in a child process inside a session bus of its own with the accessibility bus started
// and the desktop's accessibility on (as a screen reader turns it on); true when the child passed.
bool ranInAccessibleSession(QString* output)
{
    const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())
                         + u'.' + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMORA_TEST_OWN_BUS", "1");
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Asking the accessibility bus for its address starts it.
    child.start("dbus-run-session",
                {"--", "sh", "-c",
                 "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress"
                 " >/dev/null && exec \"$0\" \"$@\"",
                 QCoreApplication::applicationFilePath(), "--gtest_filter=" + test});
    if (!child.waitForFinished(120000))
        child.kill();
    *output = QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
           && output->contains("[  PASSED  ] 1 test");
}

TEST_F(SettingsAccessibilityX11Test, WhatAScreenReaderHears)
{
    if (!qEnvironmentVariableIsSet("VELMORA_TEST_OWN_BUS")) {
        QString output;
        EXPECT_TRUE(ranInAccessibleSession(&output)) << qPrintable(output);
        return;
    }
    // The bridge to the accessibility bus comes up on its own time.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(make(QJsonObject{{"selectedCharm", "nazar"}}, {}, true));
    CardGrid* grid = view->collection()->grid();
    QAccessibleInterface* list = of(grid);
    ASSERT_GE(list->childCount(), 2);
    QAccessibleInterface* first = list->child(0);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->parent()->object(), grid);
    EXPECT_EQ(list->indexOfChild(first), 0);
    EXPECT_TRUE(first->state().selected);
    EXPECT_FALSE(list->child(1)->state().selected);

    QList<std::pair<QObject*, QAccessible::Event>> events;
    heard = &events;
    QAccessible::installUpdateHandler(recordEvent);
    grid->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grid, Qt::Key_Right);
    QAccessible::installUpdateHandler(nullptr);
    heard = nullptr;

    QObject* second = list->child(1)->object();
    EXPECT_TRUE(events.contains(std::pair<QObject*, QAccessible::Event>(second, QAccessible::Focus)));
    EXPECT_TRUE(events.contains(std::pair<QObject*, QAccessible::Event>(second, QAccessible::Selection)));
    EXPECT_TRUE(list->child(1)->state().focused);
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_EQ(list->focusChild()->object(), second);

    // Made while a screen reader listens, every swatch is a radio button, the first one made too.
    auto* studio = static_cast<StudioPage*>(view->studioPage());
    for (SwatchButton* swatch : studio->swatches())
        EXPECT_EQ(of(swatch)->role(), QAccessible::RadioButton) << qPrintable(swatch->accessibleName());
}
