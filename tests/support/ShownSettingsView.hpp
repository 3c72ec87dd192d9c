#pragma once

#include "support/TestAppModel.hpp"
#include "support/TestViewServices.hpp"
#include "ui/SettingsView.hpp"

#include <QAccessible>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// Tests of a settings window over the catalog the application carries, shown at 1040 x 700 (and made the
// active window when asked, as on a real server): its keyboard and its screen-reader tree.
class ShownSettingsView : public ::testing::Test {
protected:
    // Call through ASSERT_NO_FATAL_FAILURE.
    void make(QJsonObject stored = {}, const QJsonObject& drop = {}, bool activate = false)
    {
        view_.reset();
        env_ = std::make_unique<TestAppModel>(TestAppModel::bundledCatalog(std::move(stored), drop));
        ASSERT_TRUE(env_->isValid()) << qPrintable(env_->error());
        env = env_.get();
        view_ = std::make_unique<SettingsView>(env_->model(), test::viewServices());
        view = view_.get();
        view->resize(1040, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        if (activate) {
            view->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view));
        }
        QCoreApplication::processEvents();
    }

    static QAccessibleInterface* of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

    TestAppModel* env = nullptr;
    SettingsView* view = nullptr;

private:
    std::unique_ptr<TestAppModel> env_;
    std::unique_ptr<SettingsView> view_;
};

} // namespace velmora::test
