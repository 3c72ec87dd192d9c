#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestViewServices.hpp"
#include "ui/Brand.hpp"
#include "ui/CharmArtwork.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/CharmStrip.hpp"
#include "ui/CollectionView.hpp"
#include "ui/DownloadingArt.hpp"
#include "ui/DropSheet.hpp"
#include "ui/LiveCharm.hpp"
#include "ui/PanelButton.hpp"
#include "ui/SuggestSheet.hpp"
#include "ui/SwayClock.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Static, because each test file that prints strings brings its own copy and the linker would
// otherwise meet the same function twice.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace velmora;

namespace {

// Every charm gets the origin "Somewhere", which the searches across name, origin and story below
// rely on.
CharmDefinition charm(const QString& id, const QString& drawer, const QString& name, const QString& story = {})
{
    CharmDefinition c;
    c.id = CharmID(id);
    c.name = name;
    c.origin = "Somewhere";
    c.story = story;
    c.collection = drawer;
    return c;
}

QString bundleFolder()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + "/share/velmora/Velmora_Velmora.bundle";
}

// The catalog document the application carries.
QJsonObject bundleCatalog()
{
    QFile file(bundleFolder() + "/catalog.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The catalog the application carries, with its art, and a drop of three of its charms.
test::TestAppModel::Setup realCatalog(QJsonObject stored, bool withDrop)
{
    const QJsonObject drop{{"id", "winter"},
                           {"title", "Winter Sky"},
                           {"accent", "Three new charms"},
                           {"text", "A lucky eye, a wishing doll and a sacred beetle & more."},
                           {"featured", QJsonArray{"nazar", "daruma", "scarab"}},
                           {"charms", QJsonArray{"nazar", "daruma", "scarab", "horseshoe"}}};
    return test::TestAppModel::bundledCatalog(std::move(stored), withDrop ? drop : QJsonObject());
}

// Settles the preview past its last ritual and lets its frames stop; true once they have.
bool laidToRest(LiveCharm* preview)
{
    preview->canvas().physics.ritualElapsed = 5;
    preview->canvas().physics.settle();
    preview->frameTick(1.0);
    preview->frameTick(1.02);
    return !preview->isAnimating();
}

class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&NotificationBus::shared(), &NotificationBus::posted, &context,
                         [this](Notification n) { posted << notificationName(n); });
    }

    void make(QJsonObject stored = {}, bool withDrop = false)
    {
        view.reset();
        env = std::make_unique<test::TestAppModel>(realCatalog(std::move(stored), withDrop));
        ASSERT_TRUE(env->isValid()) << qPrintable(env->error());
        model = &env->model();
        catalog = &env->catalog();
        view = std::make_unique<SettingsView>(*model, test::viewServices());
        view->resize(1040, 700);
        posted.clear();
    }

    void show()
    {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
    }

    // Owns the bus connection: the shared bus lives on after the test, and the captured fixture
    // does not.
    QObject context;
    QStringList posted;
    std::unique_ptr<test::TestAppModel> env;
    AppModel* model = nullptr;
    CharmCatalog* catalog = nullptr;
    std::unique_ptr<SettingsView> view;
};

} // namespace

TEST(CollectionSearch, TextContainsAsTheUserReadsIt)
{
    const struct {
        QString text, search;
        bool found;
    } rows[] = {
        {"Evil eye bead", "EYE", true},
        {"Evil eye bead", "eye b", true},
        {"Crème brûlée", "crème", true},
        {"Crème brûlée", "creme", false},                  // diacritics count
        {QString::fromUtf8("Cre\u0300me"), "crème", true}, // decomposed equals composed
        {"Crème", "crem", false},                          // a lone letter does not match a marked one
        {QString::fromUtf8("q\u0301x"), "q", false},       // nor when the mark cannot compose
        {QString::fromUtf8("q\u0301x"), QString::fromUtf8("q\u0301"), true},
        {QString::fromUtf8("A family 👩\u200D👩\u200D👧 here"), "👩", false}, // part of a ZWJ sequence
        {QString::fromUtf8("A family 👩\u200D👩\u200D👧 here"), QString::fromUtf8("👩\u200D👩\u200D👧"), true},
        {QString::fromUtf8("A family 👩\u200D👩\u200D👧 here"), QString::fromUtf8("👩\u200D👩"), false},
        {QString::fromUtf8("A family 👩\u200D👩\u200D👧 here"), QString::fromUtf8("👧"), false},
        {QString::fromUtf8("flag 🇯🇵"), QString::fromUtf8("🇯"), false},
        {"anything", " ", false},
        {"any thing", " ", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(textContains(r.text, r.search), r.found) << qPrintable(r.text) << " / " << qPrintable(r.search);
}

TEST(CollectionModel, ListCurrentAndKeySteps)
{
    const QList<CharmDefinition> all{charm("a", "World", "Nazar", "blue glass"), charm("b", "World", "Hamsa"),
                                     charm("c", "Bells", "Wind chime", "It rings in the BREEZE"),
                                     charm("d", "Bells", "Temple bell")};
    auto ids = [](const QList<CharmDefinition>& list) {
        QStringList out;
        for (const CharmDefinition& c : list)
            out << c.id.rawValue;
        return out;
    };
    EXPECT_EQ(ids(CollectionView::charmsFor(all, "Bells", "")), (QStringList{"c", "d"}));
    EXPECT_EQ(ids(CollectionView::charmsFor(all, "Nowhere", "")), QStringList{});
    // A search covers every drawer; one space matches everything through the joining spaces.
    EXPECT_EQ(ids(CollectionView::charmsFor(all, "World", "breeze")), QStringList{"c"});
    EXPECT_EQ(ids(CollectionView::charmsFor(all, "World", " ")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(ids(CollectionView::charmsFor(all, "World", "somewhere blue")), QStringList{"a"});
    EXPECT_EQ(ids(CollectionView::charmsFor(all, "World", "glass hamsa")), QStringList{});
    EXPECT_EQ(ids(CollectionView::charmsFor(all, "World", "nazar somewhere")), QStringList{"a"});

    // The browsed charm, else the hung one, else the first; a stale browsing id is passed over.
    EXPECT_EQ(CollectionView::currentIndex(all, CharmID("c"), CharmID("b")), 2);
    EXPECT_EQ(CollectionView::currentIndex(all, CharmID("gone"), CharmID("b")), 1);
    EXPECT_EQ(CollectionView::currentIndex(all, std::nullopt, CharmID("gone")), 0);
    EXPECT_FALSE(CollectionView::currentIndex({}, CharmID("a"), CharmID("a")));

    // Steps in reading order, held at both ends; nothing to move is not handled.
    const struct {
        int count;
        std::optional<int> current;
        int offset;
        std::optional<int> target;
    } steps[] = {{7, 0, -1, 0},
                 {7, 1, -3, 0},
                 {7, 5, 3, 6},
                 {7, 2, 1, 3},
                 {7, 3, 3, 6},
                 {7, 6, 1, 6},
                 {7, 4, -3, 1},
                 {0, 0, 1, std::nullopt},
                 {7, std::nullopt, 1, std::nullopt}};
    for (const auto& s : steps)
        EXPECT_EQ(CollectionView::moveTarget(s.count, s.current, s.offset), s.target)
            << s.count << " " << s.current.value_or(-1) << " " << s.offset;
}

// Search results appear on a drawer page, so a search begun on the Studio, on Settings or with no
// page leads to "World". A drawer that is already open stays, and an empty search moves nothing.
TEST(SettingsPages, SearchRulesTitlesAndIcons)
{
    using Page = SettingsView::Page;
    const Page world = Page::ofDrawer("World");
    EXPECT_EQ(SettingsView::pageAfterSearch(Page::studio(), "a"), world);
    EXPECT_EQ(SettingsView::pageAfterSearch(Page::settings(), "a"), world);
    EXPECT_EQ(SettingsView::pageAfterSearch(std::nullopt, "a"), world);
    EXPECT_EQ(SettingsView::pageAfterSearch(Page::ofDrawer("Bells"), "a"), Page::ofDrawer("Bells"));
    EXPECT_EQ(SettingsView::pageAfterSearch(Page::studio(), ""), Page::studio());
    // Two drawer pages are equal only if their drawer names are; the kind of page alone is not
    // enough.
    EXPECT_FALSE(Page::ofDrawer("A") == Page::ofDrawer("B"));
    EXPECT_TRUE(Page::studio() == Page::studio());

    EXPECT_EQ(SettingsView::icon("Bells"), "bell");
    EXPECT_EQ(SettingsView::icon("Faith & blessings"), "hands.sparkles");
    EXPECT_EQ(SettingsView::icon("Personal"), "person.crop.square");
    // A drawer name without an icon of its own falls back to "sparkles", so a catalog can bring
    // new drawers without leaving a row bare.
    EXPECT_EQ(SettingsView::icon("Unknown drawer"), "sparkles");
}

TEST_F(SettingsViewTest, StartPageSearchAndTitles)
{
    // The window starts on the drawer of the hung charm, and the bundled catalog keeps "horseshoe"
    // in "Door Charms".
    make(QJsonObject{{"selectedCharm", "horseshoe"}});
    ASSERT_TRUE(view->page());
    EXPECT_EQ(*view->page(), SettingsView::Page::ofDrawer("Door Charms"));
    show();
    EXPECT_EQ(view->titleLabel()->text(), "Door Charms");
    EXPECT_TRUE(view->drawerRow("Door Charms")->isSelected());
    EXPECT_EQ(view->collection()->current()->id.rawValue, "horseshoe");

    // The sidebar lists every drawer and the two pages of "Make it yours".
    EXPECT_EQ(view->sidebar()->count(), int(catalog->drawers().size()) + 4);
    view->setPage(SettingsView::Page::studio());
    EXPECT_EQ(view->titleLabel()->text(), "Studio");
    EXPECT_EQ(view->currentPage(), view->studioPage());
    // Typing on the Studio jumps to "World" and titles it "Search".
    QTest::keyClicks(view->searchField(), "d");
    EXPECT_EQ(*view->page(), SettingsView::Page::ofDrawer("World"));
    EXPECT_EQ(view->titleLabel()->text(), "Search");
    EXPECT_TRUE(view->drawerRow("World")->isSelected());
    EXPECT_EQ(view->currentPage(), view->collection());
    // Recomputes the match for each listed charm from the joined name, origin and story. This
    // proves that nothing wrong is listed, not that nothing is left out.
    for (const CharmDefinition& c : view->collection()->charms())
        EXPECT_TRUE(textContains(c.name + " " + c.origin + " " + c.story, "d"));
    // Emptying the field keeps the page and brings the drawer's name back.
    view->searchField()->clear();
    EXPECT_EQ(view->titleLabel()->text(), "World");
    // The settings page, then a search again.
    view->setPage(SettingsView::Page::settings());
    EXPECT_EQ(view->titleLabel()->text(), "Settings");
    EXPECT_EQ(view->currentPage(), view->generalPage());
    // Set in one go instead of typed, and from the Settings page, so the jump to the results has
    // to work for a changed text and not just for key presses.
    view->searchField()->setText("zzzz-nothing");
    EXPECT_EQ(view->titleLabel()->text(), "Search");
    EXPECT_TRUE(view->collection()->charms().isEmpty());
    // With no result there is no current charm to describe, so the detail pane is hidden and the
    // empty message quotes the search.
    EXPECT_FALSE(view->collection()->detailPane()->isVisibleTo(view->collection()));
    EXPECT_TRUE(view->collection()->emptyLabel()->text().contains("zzzz-nothing"));

    // No selection shows the Studio.
    view->sidebar()->clearSelection();
    EXPECT_FALSE(view->page());
    EXPECT_EQ(view->titleLabel()->text(), "Studio");

    // A stored id the catalog lacks starts on the first charm's drawer.
    make(QJsonObject{{"selectedCharm", "gone"}});
    EXPECT_EQ(*view->page(), SettingsView::Page::ofDrawer(catalog->charms().first().collection));
}

TEST_F(SettingsViewTest, CardsBrowseHangAndKeys)
{
    make(QJsonObject{{"selectedCharm", "nazar"}, {"charmVisible", false}});
    show();
    CollectionView* page = view->collection();
    CardGrid* grid = page->grid();
    ASSERT_EQ(page->drawer(), "World");
    const QList<CharmCard*> cards = grid->visibleCards();
    ASSERT_GE(cards.size(), 3);
    EXPECT_TRUE(cards[0]->isHung());
    EXPECT_TRUE(cards[0]->isCurrent());

    // A click browses: the detail pane follows, the selection does not.
    QTest::mouseClick(cards[1], Qt::LeftButton);
    EXPECT_EQ(page->browsing(), cards[1]->charmId());
    EXPECT_EQ(page->nameLabel()->text(), cards[1]->name());
    EXPECT_EQ(model->selectedCharm().rawValue, "nazar");
    QCoreApplication::processEvents();
    EXPECT_TRUE(cards[1]->isCurrent());
    EXPECT_EQ(page->hangButton()->plainText(), "Hang it");
    // The new current card grows into its look with the spring; the old one lets go the same way.
    EXPECT_LT(cards[1]->emphasis(), 0.9);
    EXPECT_GT(cards[0]->emphasis(), 0.1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(cards[1]->emphasis() - 1.0) < 0.01 && std::abs(cards[0]->emphasis()) < 0.01; }));
    {
        // Under Reduce Motion the look changes at once.
        test::EnvironmentValue still("VELMORA_REDUCE_MOTION", "1");
        QTest::mouseClick(cards[2], Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(cards[2]->emphasis(), 1.0);
        EXPECT_EQ(cards[1]->emphasis(), 0.0);
        page->browse(cards[1]->charmId());
    }

    // A double click hangs it and, the charm being hidden, asks for it to be shown.
    QTest::mouseDClick(cards[2], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selectedCharm(), cards[2]->charmId());
    EXPECT_EQ(posted.count("toggleCharmVisibility"), 1);
    EXPECT_TRUE(cards[2]->isHung());

    // Keys move the pick in reading order and Return hangs it.
    grid->setFocus();
    page->browse(cards[0]->charmId());
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(page->browsing(), cards[0]->charmId());
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(page->browsing(), cards[1]->charmId());
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(page->browsing(), page->charms().last().id);
    model->setCharmVisible(true);
    QTest::keyClick(grid, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selectedCharm(), page->charms().last().id);
    EXPECT_FALSE(page->hangButton()->isEnabled());
    EXPECT_EQ(page->hangButton()->plainText(), "On desktop");

    // The ritual button counts up and the preview performs it.
    const int before = page->ritual();
    QTest::mouseClick(page->ritualButton(), Qt::LeftButton);
    EXPECT_EQ(page->ritual(), before + 1);
    EXPECT_EQ(page->preview()->ritualCount(), before + 1);

    // Changing the drawer drops the pick.
    view->setPage(SettingsView::Page::ofDrawer("Personal"));
    EXPECT_FALSE(page->browsing());
    EXPECT_EQ(page->current()->id.rawValue, "emoji");
    // The emoji field keeps eight user-perceived characters.
    ASSERT_TRUE(page->emojiField()->isVisibleTo(page));
    page->emojiField()->setFocus();
    page->emojiField()->selectAll();
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("🐝🌙👍🏽🇯🇵ééabc"));
    QCoreApplication::sendEvent(page->emojiField(), &typed);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->emoji(), QString::fromUtf8("🐝🌙👍🏽🇯🇵ééab"));
    EXPECT_EQ(page->emojiField()->text(), model->emoji());
    page->browse(CharmID("photo"));
    EXPECT_TRUE(page->photoButton()->isVisibleTo(page));
    QTest::mouseClick(page->photoButton(), Qt::LeftButton);
    EXPECT_EQ(*view->page(), SettingsView::Page::studio());
}

TEST_F(SettingsViewTest, NewDrawerBadgesAndTheDropSheet)
{
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // An unseen drop: the sheet comes with the window, and the drawer behind it is not recorded.
    make(QJsonObject{{"selectedCharm", "nazar"}, {"dropSeen", "autumn"}}, true);
    ASSERT_TRUE(catalog->dropUnseen());
    show();
    ASSERT_TRUE(view->showingDrop());
    auto* sheet = view->dropSheet()->findChild<DropSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->shownChips(), (QList<DropSheet::Chip>{{"World", "World", 3}, {"Door Charms", "Door Charms", 1}}));
    EXPECT_EQ(sheet->chipButtons().first()->text(), "World · 3");
    EXPECT_EQ(sheet->hangButton()->plainText(), "Hang Nazar");
    EXPECT_TRUE(sheet->headline()->text().contains("Three new charms"));
    // A chip opens its drawer with an empty search; the drop is seen once the sheet has gone.
    view->searchField()->setText("x");
    QTest::mouseClick(sheet->chipButtons().last(), Qt::LeftButton);
    EXPECT_EQ(*view->page(), SettingsView::Page::ofDrawer("Door Charms"));
    EXPECT_TRUE(view->search().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catalog->dropUnseen(); }));
    EXPECT_EQ(env->defaults().stringValue(CharmCatalog::dropSeenKey).value_or(""), "winter");

    // A seen drop marks its drawers NEW until they are chosen.
    make(QJsonObject{{"selectedCharm", "nazar"}, {"dropSeen", "winter"}, {"dropSeenAt", now}}, true);
    show();
    EXPECT_FALSE(view->showingDrop());
    EXPECT_TRUE(view->drawerRowHasBadge("Door Charms"));
    view->setPage(SettingsView::Page::ofDrawer("Door Charms"));
    EXPECT_FALSE(view->drawerRowHasBadge("Door Charms"));
    EXPECT_FALSE(catalog->newDrawers().contains("Door Charms"));
}

TEST(DropSheetRules, ChipsFeaturedAndLookAround)
{
    const QList<Drawer> drawers{{"World", "World"}, {"Bells", "Bells & more"}, {"Empty", "Empty"}};
    const QList<CharmDefinition> charms{charm("a", "World", "A"), charm("b", "Bells", "B"), charm("c", "Bells", "C"),
                                        charm("d", "Elsewhere", "D")};
    Drop drop;
    // "b" and "c" lie in "Bells", "d" lies in a drawer the list does not have, and "ghost" names
    // no charm. That leaves a single chip with a count of 2; drawers that get nothing from the
    // drop have no chip.
    drop.charms = {"b", "c", "d", "ghost"};
    const QList<DropSheet::Chip> chips = DropSheet::chips(drawers, charms, drop);
    EXPECT_EQ(chips, (QList<DropSheet::Chip>{{"Bells", "Bells & more", 2}}));
    EXPECT_EQ(DropSheet::chipText(chips.first()), "Bells & more · 2");
    EXPECT_EQ(DropSheet::lookAroundDrawer(chips), "Bells");
    // Without chips there is still a place to go, as looking around falls back to "World".
    EXPECT_EQ(DropSheet::lookAroundDrawer({}), "World");
    drop.charms = {"d"};
    EXPECT_TRUE(DropSheet::chips(drawers, charms, drop).isEmpty());

    // Two figures sway 1.3 rad apart, ±7°.
    EXPECT_NEAR(FeaturedStage::angleAt(0, 0), 0, 1e-12);
    // The second figure starts at 7 × sin(1.3), about 6.74 degrees, while the first starts at 0.
    EXPECT_NEAR(FeaturedStage::angleAt(1, 0), 7 * std::sin(1.3), 1e-12);
    // A quarter of a swing: 2.4 × π / 4.8 = π / 2, where the sine is 1 and the angle reaches its
    // full 7 degrees.
    EXPECT_NEAR(FeaturedStage::angleAt(0, M_PI / 4.8), 7, 1e-9);
}

TEST_F(SettingsViewTest, DropSheetButtonsHangAndClose)
{
    make(QJsonObject{{"selectedCharm", "horseshoe"}, {"dropSeen", "autumn"}, {"charmVisible", false}}, true);
    QJsonObject doc = bundleCatalog();
    // Texts from the catalog show as they stand: a featured id it lacks is its first charm.
    doc.insert("drop", QJsonObject{{"id", "winter"},
                                   {"title", "A & B"},
                                   {"text", "<b>t</b>"},
                                   {"featured", QJsonArray{"ghost", "daruma"}},
                                   {"charms", QJsonArray{}}});
    ASSERT_TRUE(catalog->use(QJsonDocument(doc).toJson()));
    int dismissed = 0;
    QStringList opened;
    DropSheet sheet(
        *model, test::viewServices(), [&](const QString& id) { opened << id; }, [&] { ++dismissed; });
    sheet.show();
    ASSERT_EQ(sheet.shownFeatured().size(), 2);
    EXPECT_EQ(sheet.shownFeatured().first().id, catalog->charms().first().id);
    EXPECT_EQ(sheet.headline()->text(), "A &amp; B");
    EXPECT_TRUE(sheet.chipButtons().isEmpty());
    QTest::mouseClick(sheet.lookAroundButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"World"});
    // Clicking the second figure hangs it, shows the hidden charm and closes the sheet.
    sheet.resize(sheet.sizeHint());
    QCoreApplication::processEvents();
    const QPoint second = sheet.stage()->share(1).center().toPoint();
    QTest::mouseClick(sheet.stage(), Qt::LeftButton, {}, second);
    EXPECT_EQ(model->selectedCharm().rawValue, "daruma");
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(posted.count("toggleCharmVisibility"), 1);
    // Return is the first featured charm's button.
    EXPECT_TRUE(sheet.hangButton()->isDefault());
    QTest::mouseClick(sheet.hangButton(), Qt::LeftButton);
    EXPECT_EQ(model->selectedCharm(), catalog->charms().first().id);
    EXPECT_EQ(dismissed, 2);
}

TEST_F(SettingsViewTest, PicturesOfEveryPageInBothSchemes)
{
    test::EnvironmentValue still("VELMORA_REDUCE_MOTION", "1");
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/test-artifacts";
    ASSERT_TRUE(QDir().mkpath(folder));
    auto save = [&](QWidget* widget, const QString& name) -> QImage {
        QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        widget->render(&image);
        EXPECT_TRUE(image.save(folder + "/" + name + ".png")) << qPrintable(name);
        return image;
    };
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        test::EnvironmentValue forced("VELMORA_COLOR_SCHEME", scheme);
        DesktopAppearance::shared().refresh();
        make(QJsonObject{{"selectedCharm", "nazar"}, {"dropSeen", "autumn"}}, true);
        show();
        ASSERT_TRUE(view->showingDrop());
        QWidget* drop = view->dropSheet()->findChild<DropSheet*>();
        const QImage sheet = save(drop, QString("settings-drop-%1").arg(scheme));
        EXPECT_EQ(sheet.pixelColor(8, 8).rgb(), Brand::paper().rgb());
        view->openDrawer("World");
        QCoreApplication::processEvents();
        const QImage page = save(view.get(), QString("settings-collection-%1").arg(scheme));
        // The detail pane lies on paper, the grid on cream.
        QWidget* detail = view->collection()->detailPane();
        const QPoint inDetail = detail->mapTo(view.get(), QPoint(detail->width() - 4, detail->height() - 4));
        EXPECT_EQ(page.pixelColor(inDetail * 2).rgb(), Brand::paper().rgb());
        view->setPage(SettingsView::Page::studio());
        save(view.get(), QString("settings-studio-%1").arg(scheme));
        view->setPage(SettingsView::Page::settings());
        save(view.get(), QString("settings-general-%1").arg(scheme));
        view->setPage(SettingsView::Page::ofDrawer("Personal"));
        save(view.get(), QString("settings-personal-%1").arg(scheme));
        view->presentSuggestion();
        ASSERT_TRUE(view->suggestSheet());
        QCoreApplication::processEvents();
        save(view->suggestSheet()->findChild<SuggestSheet*>(), QString("settings-suggest-%1").arg(scheme));
        QTest::mouseClick(view->suggestSheet()->findChild<SuggestSheet*>()->cancelButton(), Qt::LeftButton);
    }
    DesktopAppearance::shared().refresh();
}

TEST(CharmStripLaziness, AHugeCatalogBuildsOnlyAScreenful)
{
    QList<CharmDefinition> charms;
    for (int i = 0; i < 100000; ++i)
        charms << charm(QString("c%1").arg(i), "World", QString("Charm %1").arg(i));
    SwayClock clock;
    CharmStrip strip(clock);
    strip.resize(300, CharmStrip::stripHeight);
    strip.setCharms(charms, "", [](const CharmDefinition&) {
        return DownloadingArt::ImageSource([] { return std::optional<QImage>(); });
    });
    strip.setSelected(CharmID("c50000"), false);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QCoreApplication::processEvents();
    const int view = 300 / (CharmTile::tileSize.width() + 8) + 1;
    EXPECT_LE(strip.tiles().size(), view + 2 * CharmStrip::spareTiles + 2);
    ASSERT_TRUE(strip.tile(CharmID("c50000")));
    EXPECT_TRUE(strip.tile(CharmID("c50000"))->isSelected());
    EXPECT_TRUE(strip.tile(CharmID("c50000"))->isVisible());
    // Every cord sways on the one clock, and only the cords built now.
    EXPECT_TRUE(clock.running());
    EXPECT_LE(clock.count(), int(strip.tiles().size()));
    // Scrolling hands the tiles on instead of building more.
    strip.horizontalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_LE(strip.tiles().size(), view + 2 * CharmStrip::spareTiles + 2);
    EXPECT_EQ(strip.tiles().first()->charmId().rawValue, "c0");
    strip.hide();
    EXPECT_FALSE(clock.running());
}

TEST_F(SettingsViewTest, AClosedWindowKeepsNoDecodedPictures)
{
    make();
    show();
    int browsed = 0;
    for (const Drawer& drawer : catalog->drawers()) {
        view->setPage(SettingsView::Page::ofDrawer(drawer.id));
        QCoreApplication::processEvents();
        view->grab();
        CollectionView* page = view->collection();
        for (const CharmDefinition& charm : page->charms().mid(0, 3)) {
            page->browse(charm.id);
            page->preview()->grab();
            ++browsed;
        }
    }
    ASSERT_GT(browsed, 12);
    const QList<DownloadingArt*> pictures = view->findChildren<DownloadingArt*>();
    ASSERT_TRUE(std::any_of(pictures.cbegin(), pictures.cend(), [](DownloadingArt* a) { return a->hasImage(); }));
    ASSERT_GT(view->collection()->preview()->canvas().picturesBytes(), 0);

    view->hide();
    for (DownloadingArt* art : pictures)
        EXPECT_FALSE(art->hasImage());
    EXPECT_EQ(view->collection()->preview()->canvas().picturesBytes(), 0);
    EXPECT_GT(CharmAssetProvider::cachedImageBytes(), 0);
    EXPECT_LE(CharmAssetProvider::cachedImageBytes(), CharmAssetProvider::imageCacheBytes);

    // Opened again, the cards ask for their pictures anew and show them at once.
    show();
    view->grab();
    const QList<DownloadingArt*> shown = view->findChildren<DownloadingArt*>();
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(),
                            [](DownloadingArt* a) { return a->isVisible() && a->hasImage() && !a->isAnimating(); }));
}

TEST_F(SettingsViewTest, SuggestionSheetKeysInItsDialog)
{
    make(QJsonObject{{"selectedCharm", "nazar"}});
    QList<QUrl> opened;
    Feedback::Services services;
    services.handler = [](const QString&) { return std::optional<QString>(); };
    services.open = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    services.setClipboard = [](const QString&) {};
    view->setFeedbackServices(services);
    show();
    enum Focus { name, origin, email, cancel };
    const struct {
        const char* name;
        Focus focus;
        int key;
        bool sends, closes;
    } rows[] = {
        // Return where the user types sends once and shows the confirmation; the sheet stays.
        {"Dreamcatcher", name, Qt::Key_Return, true, false},
        {"Dreamcatcher", origin, Qt::Key_Enter, true, false},
        {"Dreamcatcher", email, Qt::Key_Return, true, false},
        // Return is the default button's whatever has the focus.
        {"Dreamcatcher", cancel, Qt::Key_Return, true, false},
        // Without a name Return does nothing and keeps what was typed.
        {"", origin, Qt::Key_Return, false, false},
        {" \t", name, Qt::Key_Return, false, false},
        // Escape cancels the form without sending.
        {"Dreamcatcher", name, Qt::Key_Escape, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + std::to_string(row.focus) + " " + std::to_string(row.key));
        opened.clear();
        view->presentSuggestion();
        QPointer<QDialog> dialog = view->suggestSheet();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), "Suggest a charm");
        auto* sheet = dialog->findChild<SuggestSheet*>();
        ASSERT_TRUE(sheet);
        sheet->nameField()->setText(row.name);
        sheet->originField()->setText("Ojibwe");
        QWidget* const fields[] = {sheet->nameField(), sheet->originField(), sheet->emailField(),
                                   sheet->cancelButton()};
        QWidget* focus = fields[row.focus];
        focus->setFocus();
        EXPECT_TRUE(sheet->sendButton()->isDefault());
        EXPECT_FALSE(sheet->cancelButton()->isDefault());
        QTest::keyClick(focus, Qt::Key(row.key));
        QCoreApplication::processEvents();
        EXPECT_EQ(opened.size(), row.sends ? 1 : 0);
        EXPECT_EQ(!dialog || !dialog->isVisible(), row.closes);
        if (row.closes)
            continue;
        EXPECT_EQ(sheet->sent().has_value(), row.sends);
        EXPECT_EQ(sheet->confirmation()->isVisibleTo(sheet), row.sends);
        if (!row.sends) {
            EXPECT_EQ(sheet->originField()->text(), "Ojibwe");
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
            EXPECT_FALSE(dialog && dialog->isVisible());
            continue;
        }
        // The confirmation: Done is the default; Escape leaves it; Return closes it without sending again.
        EXPECT_TRUE(sheet->doneButton()->isDefault());
        QWidget* now = dialog->focusWidget() ? dialog->focusWidget() : sheet;
        QTest::keyClick(now, Qt::Key_Escape);
        EXPECT_TRUE(dialog && dialog->isVisible());
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : sheet, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog && dialog->isVisible());
        EXPECT_EQ(opened.size(), 1);
    }
}

TEST_F(SettingsViewTest, OnlyTheDropSheetsButtonsCloseIt)
{
    make(QJsonObject{{"selectedCharm", "horseshoe"}, {"dropSeen", "autumn"}}, true);
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->showingDrop(); }));
    QPointer<QDialog> dialog = view->dropSheet();
    EXPECT_EQ(dialog->windowTitle(), "Winter Sky");
    EXPECT_TRUE(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
    // Escape, the window manager's close and a reject leave it open and the drop unseen.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    dialog->reject();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(catalog->dropUnseen());

    // Every featured figure is a button of its own for screen readers; pressing one hangs that charm.
    auto* sheet = dialog->findChild<DropSheet*>();
    const QList<QAbstractButton*> figures = sheet->stage()->figureButtons();
    ASSERT_EQ(figures.size(), 3);
    const QStringList names{"Nazar", "Daruma", "Scarab"};
    for (int i = 0; i < figures.size(); ++i) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(figures.at(i));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Name), "Hang the " + names.at(i));
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(figures.at(i)->geometry(), sheet->stage()->share(i).toRect());
    }
    QAccessibleInterface* second = QAccessible::queryAccessibleInterface(figures.at(1));
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // A button pressed through accessibility clicks after a short flash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->selectedCharm().rawValue == "daruma"; }));
    EXPECT_FALSE(dialog && dialog->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catalog->dropUnseen(); }));
}

TEST_F(SettingsViewTest, HangRules)
{
    make(QJsonObject{{"selectedCharm", "nazar"}});
    show();
    CollectionView* page = view->collection();
    const struct {
        bool visible;
        const char* browsed;
        bool enabled;
        const char* label;
        int toggles;
    } rows[] = {
        {true, "nazar", false, "On desktop", 0}, // hanging the hung, visible charm only announces it again
        {false, "nazar", true, "On desktop", 1}, // hidden: the hung card's button shows it
        {true, "daruma", true, "Hang it", 0},
        {false, "daruma", true, "Hang it", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.browsed) + (row.visible ? " visible" : " hidden"));
        model->setSelectedCharm(CharmID("nazar"));
        model->setCharmVisible(row.visible);
        page->browse(CharmID(row.browsed));
        QCoreApplication::processEvents();
        EXPECT_EQ(page->hangButton()->isEnabled(), row.enabled);
        EXPECT_EQ(page->hangButton()->plainText(), row.label);
        posted.clear();
        QSignalSpy announced(model, &AppModel::selectedCharmChanged);
        // Return in the grid hangs the current charm whatever the button's state.
        page->grid()->setFocus();
        QTest::keyClick(page->grid(), Qt::Key_Return);
        EXPECT_EQ(model->selectedCharm().rawValue, row.browsed);
        EXPECT_EQ(announced.count(), 1);
        EXPECT_EQ(posted.count("toggleCharmVisibility"), row.toggles);
    }
}

TEST_F(SettingsViewTest, ThePageStartsAgainAfterAnotherPageAndKeysStepByCardAndRow)
{
    const double now = double(QDateTime::currentSecsSinceEpoch());
    make(QJsonObject{{"selectedCharm", "chakri"}, {"dropSeen", "winter"}, {"dropSeenAt", now}}, true);
    show();
    CollectionView* page = view->collection();
    ASSERT_EQ(page->drawer(), "Fireworks");
    ASSERT_GE(page->charms().size(), 5);
    const QList<CharmDefinition> charms = page->charms();

    // Left and Right step one card, Up and Down one row of three, held at both ends.
    const struct {
        int from, key, to;
    } keys[] = {{4, Qt::Key_Up, 1},    {1, Qt::Key_Down, 4}, {4, Qt::Key_Left, 3},
                {3, Qt::Key_Right, 4}, {1, Qt::Key_Up, 0},   {4, Qt::Key_Down, int(charms.size()) - 1}};
    page->grid()->setFocus();
    for (const auto& k : keys) {
        page->browse(charms.at(k.from).id);
        QTest::keyClick(page->grid(), Qt::Key(k.key));
        EXPECT_EQ(page->browsing(), charms.at(k.to).id) << k.from << " " << k.key;
    }

    // The browsed card and the ritual counter survive a change of drawer, not a trip to another page.
    page->browse(charms.at(2).id);
    QTest::mouseClick(page->ritualButton(), Qt::LeftButton);
    EXPECT_EQ(page->ritual(), 1);
    view->setPage(SettingsView::Page::ofDrawer("World"));
    view->setPage(SettingsView::Page::ofDrawer("Fireworks"));
    EXPECT_EQ(page->ritual(), 1);
    page->browse(charms.at(2).id);
    for (const SettingsView::Page& other : {SettingsView::Page::studio(), SettingsView::Page::settings()}) {
        view->setPage(other);
        view->setPage(SettingsView::Page::ofDrawer("Fireworks"));
        EXPECT_FALSE(page->browsing());
        EXPECT_EQ(page->current()->id.rawValue, "chakri");
        EXPECT_EQ(page->ritual(), 0);
        // The preview takes the new counter without a ritual; the next press performs one.
        LiveCharm* preview = page->preview();
        ASSERT_TRUE(laidToRest(preview));
        QTest::mouseClick(page->ritualButton(), Qt::LeftButton);
        EXPECT_TRUE(preview->isAnimating());
        page->browse(charms.at(2).id);
    }

    // A click on a new card clears its NEW mark.
    const QString fresh = "skyBurst";
    view->setPage(SettingsView::Page::ofDrawer("Fireworks"));
    ASSERT_TRUE(catalog->newCharms().contains(fresh) || !catalog->newCharms().isEmpty());
    const CharmID marked(catalog->newCharms().contains(fresh) ? fresh : *catalog->newCharms().begin());
    view->openDrawer(catalog->definition(marked).collection);
    for (CharmCard* card : view->collection()->grid()->visibleCards())
        if (card->charmId() == marked)
            QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(view->collection()->browsing(), marked);
    EXPECT_FALSE(catalog->newCharms().contains(marked.rawValue));
}

TEST_F(SettingsViewTest, SearchKeepsItsTextAndListsInCatalogOrder)
{
    make(QJsonObject{{"selectedCharm", "nazar"}});
    show();
    view->searchField()->setText("sky");
    CollectionView* page = view->collection();
    // Every charm whose name, origin or story holds the text, in the catalog's order.
    QStringList expected;
    for (const CharmDefinition& c : catalog->charms())
        if (textContains(c.name + " " + c.origin + " " + c.story, "sky"))
            expected << c.id.rawValue;
    QStringList shown;
    for (const CharmDefinition& c : page->charms())
        shown << c.id.rawValue;
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(shown.contains("skyBurst"));

    // A drawer chosen while searching is the page (its row highlights); the results stay over all drawers.
    view->sidebar()->setCurrentItem(view->drawerRow("Bells"));
    EXPECT_EQ(*view->page(), SettingsView::Page::ofDrawer("Bells"));
    EXPECT_TRUE(view->drawerRow("Bells")->isSelected());
    EXPECT_EQ(view->titleLabel()->text(), "Search");
    EXPECT_EQ(page->charms().size(), expected.size());

    // The Studio and the Settings leave the text in the field; so does closing and reopening the window.
    for (const SettingsView::Page& other : {SettingsView::Page::studio(), SettingsView::Page::settings()}) {
        view->setPage(other);
        EXPECT_EQ(view->searchField()->text(), "sky");
        EXPECT_NE(view->titleLabel()->text(), "Search");
    }
    view->hide();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->searchField()->text(), "sky");
    EXPECT_EQ(view->page(), SettingsView::Page::settings());
    view->setPage(SettingsView::Page::ofDrawer("Bells"));
    EXPECT_EQ(view->titleLabel()->text(), "Search");
    // A drawer the catalog lacks keeps its page under the title "Collection".
    view->searchField()->clear();
    view->setPage(SettingsView::Page::ofDrawer("Gone"));
    EXPECT_EQ(view->titleLabel()->text(), "Collection");
}

TEST_F(SettingsViewTest, ScreenReadersMeetCardsAndThePreviewAsButtons)
{
    make(QJsonObject{{"selectedCharm", "nazar"}, {"charmVisible", false}});
    show();
    CollectionView* page = view->collection();
    const QList<CharmCard*> cards = page->grid()->visibleCards();
    ASSERT_GE(cards.size(), 2);
    // The hung card says "On your desktop" also while the charm is hidden, in its value and description.
    for (CharmCard* card : cards) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card);
        ASSERT_TRUE(a);
        const bool hung = card->charmId().rawValue == "nazar";
        EXPECT_EQ(a->text(QAccessible::Name), card->name());
        EXPECT_EQ(a->text(QAccessible::Value), hung ? "On your desktop" : "");
        EXPECT_EQ(a->text(QAccessible::Description).startsWith("On your desktop"), hung);
        EXPECT_EQ(a->text(QAccessible::Help), "Double-click to hang it on your desktop");
        EXPECT_TRUE(card->whatsThis().isEmpty());
    }
    // The preview is a button whose press performs the ritual.
    LiveCharm* preview = page->preview();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(preview);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "Nazar charm");
    ASSERT_TRUE(a->actionInterface());
    EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(laidToRest(preview));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(preview->isAnimating());
    EXPECT_LT(preview->canvas().physics.ritualElapsed, 1);

    // The photo prompt goes as soon as the studio holds a photo id.
    view->setPage(SettingsView::Page::ofDrawer("Personal"));
    page->browse(CharmID("photo"));
    EXPECT_TRUE(page->photoButton()->isVisibleTo(page));
    StudioSettings studio = model->studio();
    studio.photoID = "0F8FAD5B-D9CB-469F-A165-70867728950E"; // a photo whose file is not there
    model->setStudio(studio);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->photoButton()->isVisibleTo(page));
}

TEST_F(SettingsViewTest, DropSheetButtonsByDrop)
{
    make(QJsonObject{{"selectedCharm", "nazar"}, {"dropSeen", "autumn"}}, true);
    QJsonObject doc = bundleCatalog();
    const struct {
        QJsonArray featured, charms;
        bool visible;
        const char* lookAround; // the drawer "Look around" opens
        const char* hangs;      // what Return hangs; none without featured charms
        int toggles;            // a hidden charm is shown
    } rows[] = {
        {{"skyBurst", "nazar"}, {"chakri", "skyBurst"}, true, "Fireworks", "skyBurst", 0},
        {{"daruma"}, {"horseshoe"}, false, "Door Charms", "daruma", 1},
        {{}, {}, false, "World", nullptr, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lookAround);
        doc.insert(
            "drop",
            QJsonObject{
                {"id", "winter"}, {"title", "T"}, {"text", "t"}, {"featured", row.featured}, {"charms", row.charms}});
        ASSERT_TRUE(catalog->use(QJsonDocument(doc).toJson()));
        model->setSelectedCharm(CharmID("nazar"));
        model->setCharmVisible(row.visible);
        QStringList opened;
        int dismissed = 0;
        DropSheet sheet(
            *model, test::viewServices(), [&](const QString& id) { opened << id; }, [&] { ++dismissed; });
        sheet.show();
        QTest::mouseClick(sheet.lookAroundButton(), Qt::LeftButton);
        EXPECT_EQ(opened, QStringList{row.lookAround});
        EXPECT_EQ(sheet.hangButton()->isVisibleTo(&sheet), row.hangs != nullptr);
        EXPECT_EQ(sheet.stage()->isVisibleTo(&sheet), row.hangs != nullptr);
        if (!row.hangs)
            continue;
        EXPECT_EQ(sheet.hangButton()->plainText(), "Hang " + catalog->definition(CharmID(row.hangs)).name);
        posted.clear();
        QTest::mouseClick(sheet.hangButton(), Qt::LeftButton);
        EXPECT_EQ(model->selectedCharm().rawValue, row.hangs);
        EXPECT_EQ(posted.count("toggleCharmVisibility"), row.toggles);
        EXPECT_EQ(dismissed, 1);
    }
}

TEST_F(SettingsViewTest, ReturnInTheDropSheetHangsTheFirstFeaturedCharmWhateverHasTheFocus)
{
    for (const bool chip : {false, true}) {
        SCOPED_TRACE(chip ? "a chip" : "Look around");
        make(QJsonObject{{"selectedCharm", "horseshoe"}, {"dropSeen", "autumn"}}, true);
        show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->showingDrop(); }));
        QPointer<QDialog> dialog = view->dropSheet();
        auto* sheet = dialog->findChild<DropSheet*>();
        QWidget* focus = chip ? static_cast<QWidget*>(sheet->chipButtons().first()) : sheet->lookAroundButton();
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(model->selectedCharm().rawValue, "nazar");
        EXPECT_FALSE(dialog && dialog->isVisible());
        EXPECT_EQ(*view->page(), SettingsView::Page::ofDrawer("Door Charms"));
    }
}
