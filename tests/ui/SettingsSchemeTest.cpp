#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "platform/DesktopAppearance.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
#include "ui/Brand.hpp"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Brand::contrast;

// The colour of `image` farthest in luminance from `background`: the ink of the text drawn on it.
QColor ink(const QImage& image, const QColor& background)
{
    QColor best = background;
    double most = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const double k = contrast(c, background); k > most) {
                most = k;
                best = c;
            }
        }
    return best;
}

// The settings window in each scheme on the application's own light palette, as a dark desktop preference
// read through the portal gives it.
class SettingsScheme : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        QApplication::setPalette(QPalette());
        DesktopAppearance::shared().refresh();
        env = std::make_unique<test::TestAppModel>(
            test::TestAppModel::bundledCatalog(QJsonObject{{"selectedCharm", "nazar"}}, QJsonObject()));
        ASSERT_TRUE(env->isValid()) << qPrintable(env->error());
        view = std::make_unique<SettingsView>(env->model());
        view->resize(1040, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        view.reset();
        env.reset();
        forced.reset();
        DesktopAppearance::shared().refresh();
    }

    ColorScheme scheme() const { return QByteArray(GetParam()) == "dark" ? ColorScheme::dark : ColorScheme::light; }

    std::optional<test::EnvironmentValue> forced{std::in_place, "VELMORA_COLOR_SCHEME", GetParam()};
    std::unique_ptr<test::TestAppModel> env;
    std::unique_ptr<SettingsView> view;
};

TEST_P(SettingsScheme, EverySidebarRowWearsTheWindowsOwnTextColour)
{
    ASSERT_EQ(Brand::scheme(), scheme());
    const QPalette own = Brand::widgetPalette(scheme());
    QListWidget* list = view->sidebar();
    QListWidgetItem* chosen = list->currentItem();
    ASSERT_TRUE(chosen);
    int rows = 0;
    for (int i = 0; i < list->count(); ++i) {
        QWidget* row = list->itemWidget(list->item(i));
        if (!row)
            continue;
        const bool selected = list->item(i) == chosen;
        const QColor wanted = own.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor behind = selected ? own.color(QPalette::Highlight) : own.color(QPalette::Window);
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            ++rows;
            const QColor drawn = label->palette().color(label->foregroundRole());
            EXPECT_EQ(drawn.name(), wanted.name()) << qPrintable(label->text());
            // The pixels as drawn, too: the ink of the name against the row's own background.
            const QImage shot = label->grab().toImage();
            EXPECT_GE(contrast(ink(shot, behind), behind), 4.5) << qPrintable(label->text());
        }
    }
    EXPECT_EQ(rows, int(env->catalog().drawers().size()) + 2);
}

TEST_P(SettingsScheme, TheSidebarsScrollBarIsDrawnInTheScheme)
{
    QScrollBar* bar = view->sidebar()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const QImage shot = bar->grab().toImage();
    // The groove, halfway down below the handle or above it: dark in the dark, light in the light.
    const QColor groove = shot.pixelColor(shot.width() / 2, shot.height() - shot.height() / 8);
    const QColor window = Brand::widgetPalette(scheme()).color(QPalette::Window);
    EXPECT_LT(contrast(groove, window), 1.6) << qPrintable(groove.name()) << " on " << qPrintable(window.name());
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, SettingsScheme, ::testing::Values("light", "dark"));

} // namespace
