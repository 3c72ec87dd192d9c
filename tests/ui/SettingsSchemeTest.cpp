#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "platform/DesktopAppearance.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestViewServices.hpp"
#include "ui/Brand.hpp"
#include "ui/CollectionView.hpp"
#include "ui/PanelButton.hpp"
#include "ui/StudioPage.hpp"
#include "ui/SuggestSheet.hpp"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QSplitter>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QLineEdit>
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

// The most frequent colour of `image` inside `rect`: what the text there is drawn on.
QColor ground(const QImage& image, const QRect& rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// Every text of `root` that says something, as `picture` shows it, measured against what it is drawn on:
// labels and push-button titles, enabled or not. Returns what falls short of 4.5:1.
QStringList faintTexts(QWidget* root, const QImage& picture)
{
    QStringList out;
    const double scale = picture.devicePixelRatio();
    auto measure = [&](QWidget* w, QRect rect, const QString& what) {
        // Only what shows: a row scrolled out of its list is not measured.
        rect &= w->visibleRegion().boundingRect();
        if (rect.isEmpty())
            return;
        rect = QRect(w->mapTo(root, rect.topLeft()) * scale, rect.size() * scale) & picture.rect();
        if (rect.isEmpty())
            return;
        const QColor behind = ground(picture, rect);
        const double k = contrast(ink(picture.copy(rect), behind), behind);
        if (k < 4.5)
            out << QStringLiteral("%1 at %2:1 on %3").arg(what).arg(k, 0, 'f', 2).arg(behind.name());
    };
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || label->width() <= 0)
            continue;
        measure(label, label->contentsRect(), label->text());
    }
    for (PanelButton* button : root->findChildren<PanelButton*>()) {
        if (!button->isVisibleTo(root) || button->plainText().isEmpty())
            continue;
        // Inside the rounded corners, where the fill is all there is behind the title.
        measure(button, button->rect().adjusted(8, 3, -8, -3), button->plainText());
    }
    return out;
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
        view = std::make_unique<SettingsView>(env->model(), test::viewServices());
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
    const QImage shot = view->grab().toImage();
    const QRect rect(bar->mapTo(view.get(), QPoint()), bar->size());
    // Below the handle (the list starts at its top) the bar shows the sidebar itself, and the handle stands
    // out from it at 3:1.
    const QColor sidebar = shot.pixelColor(view->sidebar()->mapTo(view.get(), QPoint(4, 4)));
    const QColor groove = shot.pixelColor(rect.center().x(), rect.bottom() - rect.height() / 8);
    EXPECT_LT(contrast(groove, sidebar), 1.05) << qPrintable(groove.name()) << " on " << qPrintable(sidebar.name());
    EXPECT_GE(contrast(ink(shot.copy(rect), sidebar), sidebar), 3.0);
}

TEST_P(SettingsScheme, EveryTextThatSaysSomethingReadsAtFourAndAHalfToOne)
{
    // The hung charm is on the desktop: its "On desktop" button is disabled, and it is all that says so.
    CollectionView* collection = view->collection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !collection->hangButton()->isEnabled(); }));
    EXPECT_EQ(collection->hangButton()->plainText(), "On desktop");
    for (const auto& page :
         {SettingsView::Page::ofDrawer("World"), SettingsView::Page::studio(), SettingsView::Page::settings()}) {
        view->setPage(page);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage shot = view->grab().toImage();
        const QStringList faint = faintTexts(view.get(), shot);
        EXPECT_TRUE(faint.isEmpty()) << qPrintable(SettingsView::title(page, {}, env->catalog()) + ":\n  "
                                                   + faint.join("\n  "));
    }
    // The suggestion sheet, its form and the confirmation that the hand-off failed.
    Feedback::Services services;
    services.open = [](const QUrl&) { return false; };
    SuggestSheet sheet([] {}, nullptr, services);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.nameField()->setText("Dreamcatcher");
    for (int step = 0; step < 2; ++step) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage shot = sheet.grab().toImage();
        const QStringList faint = faintTexts(&sheet, shot);
        EXPECT_TRUE(faint.isEmpty()) << step << ":\n  " << qPrintable(faint.join("\n  "));
        sheet.sendSuggestion();
    }
}

TEST_P(SettingsScheme, EveryCordSwatchStandsOutOnItsCard)
{
    view->setPage(SettingsView::Page::studio());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* studio = static_cast<StudioPage*>(view->studioPage());
    const QImage shot = view->grab().toImage();
    ASSERT_EQ(studio->swatches().size(), 6);
    for (SwatchButton* swatch : studio->swatches()) {
        const QRect rect(swatch->mapTo(view.get(), QPoint()), swatch->size());
        const QColor card = shot.pixelColor(rect.topLeft() + QPoint(1, 1));
        EXPECT_EQ(card.name(), Brand::paper().name());
        // The swatch's edge (a colour of its own or its rim) against the card: 3:1, as for any control.
        EXPECT_GE(contrast(ink(shot.copy(rect), card), card), 3.0) << qPrintable(swatch->accessibleName());
    }
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, SettingsScheme, ::testing::Values("light", "dark"));

// The window as it opens, with "Celebrations" and "World" marked NEW.
std::unique_ptr<SettingsView> withNewDrawers(std::unique_ptr<test::TestAppModel>& env)
{
    const QJsonObject drop{{"id", "winter"},
                           {"title", "Winter Sky"},
                           {"accent", "Two new charms"},
                           {"text", "A lucky eye and dancing sticks."},
                           {"featured", QJsonArray{"nazar"}},
                           {"charms", QJsonArray{"nazar", "dandiya"}}};
    env = std::make_unique<test::TestAppModel>(
        test::TestAppModel::bundledCatalog(QJsonObject{{"selectedCharm", "nazar"},
                                                       {"dropSeen", "winter"},
                                                       {"dropSeenAt", double(QDateTime::currentSecsSinceEpoch())}},
                                           drop));
    EXPECT_TRUE(env->isValid()) << qPrintable(env->error());
    auto view = std::make_unique<SettingsView>(env->model(), test::viewServices());
    view->resize(1040, 700);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QCoreApplication::processEvents();
    return view;
}

// From the narrowest sidebar to the widest, a name wraps between words or, when a word alone is too long for
// its row, shows on one line with an ellipsis and is told whole in the row's tooltip: never cut.
TEST(SettingsSidebar, ALongWordElidesWithATooltipNeverCut)
{
    std::unique_ptr<test::TestAppModel> env;
    const std::unique_ptr<SettingsView> view = withNewDrawers(env);
    ASSERT_TRUE(view->drawerRowHasBadge("Celebrations"));
    auto* split = view->findChild<QSplitter*>("sidebarSplitter");
    ASSERT_TRUE(split);
    QListWidget* list = view->sidebar();
    // A large text, as a user's font setting gives it, so that some word is too long for its row.
    QFont large = list->font();
    large.setPixelSize(17);
    list->setFont(large);
    const int total = split->sizes().value(0) + split->sizes().value(1);
    QSet<QString> elidedNames;
    for (int width = SettingsView::sidebarMinWidth; width <= SettingsView::sidebarMaxWidth; width += 10) {
        split->setSizes({width, total - width});
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            QWidget* row = list->itemWidget(item);
            if (!row)
                continue;
            const QString full = item->data(Qt::AccessibleTextRole).toString();
            for (QLabel* label : row->findChildren<QLabel*>()) {
                if (label->text().isEmpty())
                    continue;
                const QFontMetrics metrics(label->font());
                for (const QString& word : label->text().split(' ', Qt::SkipEmptyParts))
                    EXPECT_LE(metrics.horizontalAdvance(word), label->contentsRect().width())
                        << qPrintable(word) << " at " << width;
                if (label->text() == full) {
                    EXPECT_TRUE(item->toolTip().isEmpty()) << qPrintable(full);
                } else {
                    elidedNames.insert(full);
                    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << qPrintable(label->text());
                    EXPECT_EQ(item->toolTip(), full);
                }
            }
        }
    }
    // At the narrowest, "Celebrations" beside its badge is one of them.
    EXPECT_TRUE(elidedNames.contains("Celebrations")) << qPrintable(QStringList(elidedNames.values()).join(", "));
}

// The detail pane's two buttons stand the same way for every charm: side by side or stacked by the pane's
// width, not by the length of a charm's ritual title.
TEST(SettingsDetailPane, TheTwoButtonsKeepOneArrangementFromCharmToCharm)
{
    std::unique_ptr<test::TestAppModel> env;
    const std::unique_ptr<SettingsView> view = withNewDrawers(env);
    CollectionView* collection = view->collection();
    std::optional<bool> stacked;
    for (const CharmDefinition& charm : env->catalog().charms()) {
        view->setPage(SettingsView::Page::ofDrawer(charm.collection));
        collection->browse(charm.id);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect hang = collection->hangButton()->geometry();
        const QRect ritual = collection->ritualButton()->geometry();
        const bool now = ritual.top() > hang.top();
        if (!stacked)
            stacked = now;
        EXPECT_EQ(now, *stacked) << qPrintable(charm.name + ": " + charm.ritualTitle);
        // Whichever way, every title shows whole.
        EXPECT_EQ(collection->ritualButton()->shownText(), charm.ritualTitle);
        EXPECT_EQ(collection->hangButton()->shownText(), collection->hangButton()->plainText());
    }
}

} // namespace
