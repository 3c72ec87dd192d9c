#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "support/ShownSettingsView.hpp"
#include "ui/Brand.hpp"
#include "ui/CollectionView.hpp"
#include "ui/DropSheet.hpp"
#include "ui/FocusRing.hpp"
#include "ui/GeneralPage.hpp"
#include "ui/PanelButton.hpp"
#include "ui/StudioPage.hpp"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

QJsonObject winterDrop(const QJsonArray& featured)
{
    return QJsonObject{{"id", "winter"},
                       {"title", "Winter Sky"},
                       {"text", "New charms."},
                       {"featured", featured},
                       {"charms", featured}};
}

class SettingsKeyboardTest : public test::ShownSettingsView {
protected:
    // The widgets Tab stops at on the shown page, from the search field round to it again.
    QList<QWidget*> tabStops()
    {
        QList<QWidget*> stops;
        view->searchField()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            if (f == view->searchField())
                break;
            stops << f;
        }
        return stops;
    }

    // How many pixels of the window picture, within `area` (window coordinates), wear the ring colour.
    int ringPixels(QWidget* window, const QRect& area)
    {
        QCoreApplication::processEvents();
        const QImage image = window->grab(area).toImage();
        const QColor ring = FocusRing::color();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green())
                        + std::abs(c.blue() - ring.blue())
                    < 24)
                    ++n;
            }
        return n;
    }
};

} // namespace

TEST_F(SettingsKeyboardTest, EveryTabStopIsAControl)
{
    ASSERT_NO_FATAL_FAILURE(make());
    // No page has a stop that holds nothing (a scroll area around a form); the swatches and the grid are stops.
    for (const SettingsView::Page& page :
         {SettingsView::Page::studio(), SettingsView::Page::settings(), SettingsView::Page::ofDrawer("World")}) {
        view->setPage(page);
        QCoreApplication::processEvents();
        const QList<QWidget*> stops = tabStops();
        ASSERT_FALSE(stops.isEmpty());
        for (QWidget* w : stops)
            EXPECT_TRUE(!qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<CardGrid*>(w)
                        || qobject_cast<QListWidget*>(w))
                << w->metaObject()->className() << " " << qPrintable(w->objectName());
        if (page == SettingsView::Page::studio()) {
            auto* studio = static_cast<StudioPage*>(view->studioPage());
            for (SwatchButton* swatch : studio->swatches())
                EXPECT_TRUE(stops.contains(swatch)) << qPrintable(swatch->accessibleName());
        }
        if (page.isDrawer()) {
            EXPECT_TRUE(stops.contains(view->collection()->grid()));
        }
    }
}

TEST_F(SettingsKeyboardTest, OneRingForTheKeyboardOnly)
{
    ASSERT_NO_FATAL_FAILURE(make(QJsonObject{{"selectedCharm", "nazar"}}));
    FocusRing* overlay = FocusRing::attach(view);
    ASSERT_EQ(FocusRing::attach(view), overlay);

    // A stock control: the overlay rings the field Tab reached, and no longer once a click took the focus.
    view->sidebar()->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(view->sidebar(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), view->searchField());
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay->ringed(), view->searchField());
    const QRect field =
        view->searchField()->geometry().translated(view->searchField()->parentWidget()->mapTo(view, QPoint()));
    EXPECT_GT(ringPixels(view, field), 40);
    QTest::mouseClick(view->searchField(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay->ringed(), nullptr);
    EXPECT_EQ(ringPixels(view, field), 0);

    // The card grid rings its current card, in the gap around it, while it has the keyboard's focus.
    CardGrid* grid = view->collection()->grid();
    auto cardArea = [&] {
        for (CharmCard* card : grid->visibleCards())
            if (card->isCurrent())
                return card->geometry().adjusted(-6, -6, 6, 6).translated(card->parentWidget()->mapTo(view, QPoint()));
        return QRect();
    };
    const int before = ringPixels(view, cardArea()); // the current card's own border is rose too
    grid->setFocus(Qt::TabFocusReason);
    EXPECT_GT(ringPixels(view, cardArea()), before + 100);
    // The ring moves with the arrows; a click puts it away.
    QTest::keyClick(grid, Qt::Key_Right);
    const int moved = ringPixels(view, cardArea());
    CharmCard* second = grid->visibleCards().at(1);
    ASSERT_TRUE(second->isCurrent());
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_LT(ringPixels(view, cardArea()) + 100, moved);

    // A swatch and the sidebar's current row wear the ring from the keyboard as well.
    view->setPage(SettingsView::Page::studio());
    QCoreApplication::processEvents();
    SwatchButton* swatch = static_cast<StudioPage*>(view->studioPage())->swatches().at(2);
    const QRect swatchArea = swatch->geometry().translated(swatch->parentWidget()->mapTo(view, QPoint()));
    EXPECT_EQ(ringPixels(view, swatchArea), 0);
    swatch->setFocus(Qt::TabFocusReason);
    EXPECT_GT(ringPixels(view, swatchArea), 40);
    EXPECT_EQ(overlay->ringed(), nullptr); // the swatch draws its own

    view->sidebar()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->sidebarRowShowsFocus(view->sidebar()->currentItem()));
    QTest::mouseClick(view->sidebar()->viewport(), Qt::LeftButton, {},
                      view->sidebar()->visualItemRect(view->sidebar()->currentItem()).center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->sidebarRowShowsFocus(view->sidebar()->currentItem()));
}

TEST_F(SettingsKeyboardTest, HomeAndEndInTheSidebar)
{
    ASSERT_NO_FATAL_FAILURE(make(QJsonObject{{"selectedCharm", "horseshoe"}}));
    QListWidget* list = view->sidebar();
    list->setFocus(Qt::TabFocusReason);
    const QString firstDrawer = env->catalog().drawers().first().id;
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(*view->page(), SettingsView::Page::settings());
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(*view->page(), SettingsView::Page::ofDrawer(firstDrawer));
    EXPECT_EQ(list->currentItem(), view->drawerRow(firstDrawer));
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->currentItem()->data(Qt::AccessibleTextRole).toString(), "Settings");
}

TEST_F(SettingsKeyboardTest, TabReachesTheFeaturedCharms)
{
    ASSERT_NO_FATAL_FAILURE(make(QJsonObject{{"selectedCharm", "horseshoe"}, {"dropSeen", "autumn"}},
                                 winterDrop(QJsonArray{"nazar", "daruma", "scarab"})));
    ASSERT_TRUE(view->showingDrop());
    auto* sheet = view->dropSheet()->findChild<DropSheet*>();
    ASSERT_TRUE(sheet);
    const QList<QAbstractButton*> figures = sheet->stage()->figureButtons();
    ASSERT_EQ(figures.size(), 3);
    QList<QWidget*> reached;
    view->dropSheet()->activateWindow();
    sheet->lookAroundButton()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    for (QAbstractButton* figure : figures)
        EXPECT_TRUE(reached.contains(figure)) << qPrintable(figure->accessibleName());
    // Space on a figure hangs that charm.
    figures.at(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(figures.at(1), Qt::Key_Space);
    EXPECT_EQ(env->model().selectedCharm().rawValue, "daruma");
}

TEST(FeaturedStageSway, FiguresStayInsideTheirShare)
{
    // At the farthest sway both ways, the picture's box with its focus ring stays inside the figure's share,
    // and the picture inside the stage.
    const double ring = FocusRing::ringGap + FocusRing::ringWidth;
    const double top = (FeaturedStage::stageHeight - FeaturedStage::cordHeight - FeaturedStage::artHeight) / 2.0;
    for (int n = 1; n <= 6; ++n) {
        const double share = (504 - 10.0 * (n - 1)) / n;
        const double w = FeaturedStage::figureWidth(share);
        EXPECT_GT(w, 40) << n;
        const QRectF picture(-w / 2, FeaturedStage::cordHeight, w, FeaturedStage::artHeight);
        const QRectF ringed =
            QRectF(-w / 2, 0, w, FeaturedStage::cordHeight + FeaturedStage::artHeight).adjusted(-ring, 0, ring, ring);
        for (double angle : {-FeaturedStage::swayDegrees, FeaturedStage::swayDegrees}) {
            const QTransform sway = QTransform().rotate(angle);
            const QRectF swung = sway.mapRect(ringed);
            EXPECT_GE(swung.left(), -share / 2 - 1e-9) << n << " " << angle;
            EXPECT_LE(swung.right(), share / 2 + 1e-9) << n << " " << angle;
            EXPECT_LE(top + sway.mapRect(picture).bottom(), FeaturedStage::stageHeight) << n << " " << angle;
        }
    }
}

TEST(FeaturedStageSway, AnOffCentreHookStillSwaysInside)
{
    // Pictures hung by a hook near one edge lean out to the other: they are drawn smaller to stay in.
    const double ring = FocusRing::ringGap + FocusRing::ringWidth;
    const struct {
        QSizeF picture;
        double loopY;
        std::optional<double> hook;
    } rows[] = {
        {{200, 200}, 0.05, 0.1}, {{300, 150}, 0.1, 0.9}, {{150, 300}, 0.0, 0.5}, {{200, 200}, 0.05, std::nullopt}};
    for (int n : {1, 3, 5}) {
        const double share = (504 - 10.0 * (n - 1)) / n;
        for (const auto& row : rows) {
            const QRectF r = FeaturedStage::fittedPicture(row.picture, share, row.loopY, row.hook, false);
            EXPECT_GT(r.width(), 20) << n;
            EXPECT_LE(FeaturedStage::swayReach(r.united(FeaturedStage::cordRect()).adjusted(-ring, -ring, ring, ring)),
                      share / 2 + 1e-9)
                << n << " " << row.hook.value_or(-1);
        }
    }
}
