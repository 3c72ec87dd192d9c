#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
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

#include <QDateTime>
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
#include <QTest>

#include <gtest/gtest.h>

static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace velmora;

namespace {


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
        view = std::make_unique<SettingsView>(*model);
        view->resize(1040, 700);
        posted.clear();
    }

    void show()
    {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
    }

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
        {"Crème brûlée", "creme", false},                      // diacritics count
        {QString::fromUtf8("Cre\u0300me"), "crème", true},     // decomposed equals composed
        {"Crème", "crem", false},                              // a lone letter does not match a marked one
        {QString::fromUtf8("q\u0301x"), "q", false},           // nor when the mark cannot compose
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
    } steps[] = {{7, 0, -1, 0}, {7, 1, -3, 0}, {7, 5, 3, 6}, {7, 2, 1, 3}, {7, 3, 3, 6},
                 {7, 6, 1, 6},  {7, 4, -3, 1}, {0, 0, 1, std::nullopt}, {7, std::nullopt, 1, std::nullopt}};
    for (const auto& s : steps)
        EXPECT_EQ(CollectionView::moveTarget(s.count, s.current, s.offset), s.target)
            << s.count << " " << s.current.value_or(-1) << " " << s.offset;
}

TEST(SettingsPages, SearchRulesTitlesAndIcons)
{
    using Page = SettingsView::Page;
    const Page world = Page::ofDrawer("World");
    EXPECT_EQ(SettingsView::pageAfterSearch(Page::studio(), "a"), world);
    EXPECT_EQ(SettingsView::pageAfterSearch(Page::settings(), "a"), world);
    EXPECT_EQ(SettingsView::pageAfterSearch(std::nullopt, "a"), world);
    EXPECT_EQ(SettingsView::pageAfterSearch(Page::ofDrawer("Bells"), "a"), Page::ofDrawer("Bells"));
    EXPECT_EQ(SettingsView::pageAfterSearch(Page::studio(), ""), Page::studio());
    EXPECT_FALSE(Page::ofDrawer("A") == Page::ofDrawer("B"));
    EXPECT_TRUE(Page::studio() == Page::studio());

    EXPECT_EQ(SettingsView::icon("Bells"), "bell");
    EXPECT_EQ(SettingsView::icon("Faith & blessings"), "hands.sparkles");
    EXPECT_EQ(SettingsView::icon("Personal"), "person.crop.square");
    EXPECT_EQ(SettingsView::icon("Unknown drawer"), "sparkles");
}

TEST_F(SettingsViewTest, StartPageSearchAndTitles)
{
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
    for (const CharmDefinition& c : view->collection()->charms())
        EXPECT_TRUE(textContains(c.name + " " + c.origin + " " + c.story, "d"));
    // Emptying the field keeps the page and brings the drawer's name back.
    view->searchField()->clear();
    EXPECT_EQ(view->titleLabel()->text(), "World");
    // The settings page, then a search again.
    view->setPage(SettingsView::Page::settings());
    EXPECT_EQ(view->titleLabel()->text(), "Settings");
    EXPECT_EQ(view->currentPage(), view->generalPage());
    view->searchField()->setText("zzzz-nothing");
    EXPECT_EQ(view->titleLabel()->text(), "Search");
    EXPECT_TRUE(view->collection()->charms().isEmpty());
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
    QTRY_VERIFY(std::abs(cards[1]->emphasis() - 1.0) < 0.01 && std::abs(cards[0]->emphasis()) < 0.01);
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
    QTRY_VERIFY(!catalog->dropUnseen());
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
    drop.charms = {"b", "c", "d", "ghost"};
    const QList<DropSheet::Chip> chips = DropSheet::chips(drawers, charms, drop);
    EXPECT_EQ(chips, (QList<DropSheet::Chip>{{"Bells", "Bells & more", 2}}));
    EXPECT_EQ(DropSheet::chipText(chips.first()), "Bells & more · 2");
    EXPECT_EQ(DropSheet::lookAroundDrawer(chips), "Bells");
    EXPECT_EQ(DropSheet::lookAroundDrawer({}), "World");
    drop.charms = {"d"};
    EXPECT_TRUE(DropSheet::chips(drawers, charms, drop).isEmpty());

    // Two figures sway 1.3 rad apart, ±7°.
    EXPECT_NEAR(FeaturedStage::angleAt(0, 0), 0, 1e-12);
    EXPECT_NEAR(FeaturedStage::angleAt(1, 0), 7 * std::sin(1.3), 1e-12);
    EXPECT_NEAR(FeaturedStage::angleAt(0, M_PI / 4.8), 7, 1e-9);
}

TEST_F(SettingsViewTest, DropSheetButtonsHangAndClose)
{
    make(QJsonObject{{"selectedCharm", "horseshoe"}, {"dropSeen", "autumn"}, {"charmVisible", false}}, true);
    QJsonObject doc = QJsonDocument::fromJson([] {
                          QFile f(bundleFolder() + "/catalog.json");
                          f.open(QIODevice::ReadOnly);
                          return f.readAll();
                      }())
                          .object();
    // Texts from the catalog show as they stand: a featured id it lacks is its first charm.
    doc.insert("drop", QJsonObject{{"id", "winter"}, {"title", "A & B"}, {"text", "<b>t</b>"},
                                   {"featured", QJsonArray{"ghost", "daruma"}}, {"charms", QJsonArray{}}});
    ASSERT_TRUE(catalog->use(QJsonDocument(doc).toJson()));
    int dismissed = 0;
    QStringList opened;
    DropSheet sheet(*model, [&](const QString& id) { opened << id; }, [&] { ++dismissed; });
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
        view->suggestSheet()->close();
    }
    DesktopAppearance::shared().refresh();
}

TEST(CharmStripLaziness, AHugeCatalogBuildsOnlyAScreenful)
{
    QList<CharmDefinition> charms;
    for (int i = 0; i < 100000; ++i)
        charms << charm(QString("c%1").arg(i), "World", QString("Charm %1").arg(i));
    CharmStrip strip;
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
    EXPECT_TRUE(DownloadingArt::swayClockRunning());
    EXPECT_LE(DownloadingArt::swayingCount(), int(strip.tiles().size()));
    // Scrolling hands the tiles on instead of building more.
    strip.horizontalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_LE(strip.tiles().size(), view + 2 * CharmStrip::spareTiles + 2);
    EXPECT_EQ(strip.tiles().first()->charmId().rawValue, "c0");
    strip.hide();
    EXPECT_FALSE(DownloadingArt::swayClockRunning());
}
