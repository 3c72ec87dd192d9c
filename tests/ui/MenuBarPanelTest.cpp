#include "ui/MenuBarPanel.hpp"

#include "models/AppModel.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"
#include "services/PhotoStore.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestViewServices.hpp"
#include "ui/Brand.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/CharmStrip.hpp"
#include "ui/DropBanner.hpp"
#include "ui/PanelButton.hpp"
#include "ui/ToggleSwitch.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// GoogleTest finds this through argument-dependent lookup. QString lives in the global namespace,
// so the function has to stand there too, outside the anonymous namespace below, or failed
// comparisons would not print the text readably.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace velmora;

using velmora::test::EnvironmentValue;

namespace {

QJsonObject charmObject(const QString& id, const QString& name, const QString& origin, const QString& ritual,
                        bool withArt)
{
    QJsonObject o{{"id", id},
                  {"name", name},
                  {"origin", origin},
                  {"story", "A story."},
                  {"systemSymbol", "sparkles"},
                  {"ritualTitle", ritual},
                  {"collection", "amulets"}};
    if (withArt)
        o.insert("assetName", id);
    return o;
}

// Our own test art: a glassy round pendant with a loop, in the charm's colours.
QImage pendant(QColor outer, QColor inner)
{
    QImage image(160, 200, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels, so it has to be cleared before
    // anything is painted with transparency around it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC9A24B), 7));
    p.setBrush(Qt::NoBrush);
    // The loop's outline ends at y = 34 + 3.5 = 37.5 and the disc's outline below begins at 40 -
    // 2.5 = 37.5, so the two just touch. Moving one of them or changing a pen width opens a gap or
    // makes an overlap.
    p.drawEllipse(QRectF(66, 6, 28, 28));
    // The disc's centre is (80, 106). The gradient starts 16 points up and to the left of it,
    // which puts the bright spot off centre and gives the glassy look.
    QRadialGradient glass(QPointF(64, 90), 80);
    glass.setColorAt(0, outer.lighter(130));
    glass.setColorAt(1, outer.darker(120));
    p.setPen(QPen(QColor(0xC9A24B), 5));
    p.setBrush(glass);
    p.drawEllipse(QRectF(14, 40, 132, 132));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // This circle and the two after it share the disc's centre (80, 106) and shrink from 72 to 44
    // to 20, so the painting order matters: each would be hidden if it came before the larger one.
    p.drawEllipse(QRectF(44, 70, 72, 72));
    p.setBrush(inner);
    p.drawEllipse(QRectF(58, 84, 44, 44));
    p.setBrush(QColor(20, 20, 30));
    p.drawEllipse(QRectF(70, 96, 20, 20));
    return image;
}

class MenuBarPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        watchBus();
    }

    // A catalog of five charms (two without art), optionally with a drop, and the model over it.
    void make(QJsonObject stored = {}, bool withDrop = false, QJsonArray charms = {})
    {
        panel.reset();
        env.reset();
        if (charms.isEmpty()) {
            charms = QJsonArray{charmObject("nazar", "Nazar", "Türkiye", "Ward off", true),
                                charmObject("hamsa", "Hamsa", "North Africa", "Bless", true),
                                charmObject("emoji", "Emoji", "Your own", "Twirl", false),
                                charmObject("maneki", "Maneki-neko", "Japan", "Beckon", false),
                                charmObject("jade", "Jade Disc", "China", "Polish", true)};
        }
        QJsonObject doc{{"collections", QJsonArray{QJsonValue(QJsonArray{"amulets", "Amulets"})}}, {"charms", charms}};
        if (withDrop)
            doc.insert("drop", QJsonObject{{"id", "spring"},
                                           {"title", "Spring <b>drop</b> & more"},
                                           {"text", "Fresh charms"},
                                           {"featured", QJsonArray{"jade"}},
                                           {"charms", QJsonArray{"jade"}}});
        test::TestAppModel::Setup setup;
        setup.stored = std::move(stored);
        setup.catalog = doc;
        setup.art = {{"nazar", pendant(QColor(0x1F5FBF), QColor(0x6FB7F2))},
                     {"hamsa", pendant(QColor(0xC0504D), QColor(0xF2C14E))},
                     {"jade", pendant(QColor(0x3E8E5E), QColor(0xA8E0B5))}};
        setup.folder = dir.path();
        setup.bus = &NotificationBus::shared();
        env = std::make_unique<test::TestAppModel>(std::move(setup));
        ASSERT_TRUE(env->isValid()) << qPrintable(env->error());
        memory = &env->memory();
        catalog = &env->catalog();
        model = &env->model();
        panel = std::make_unique<MenuBarPanel>(*model, test::viewServices(), [this] { ++openAppCalls; });
        posted.clear();
    }

    // Returns void because the ASSERT macros leave a function with a plain return. A failure here
    // ends this helper and marks the test as failed.
    void showPanel()
    {
        // The panel takes its preferred size before it is shown, so clicks and size checks meet
        // the layout it asks for itself.
        panel->resize(panel->sizeHint());
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        QCoreApplication::processEvents();
    }

    // The shared bus outlives every test. Tying the connection to context ends it with the
    // fixture; otherwise a later post would call a lambda whose captured fixture is gone.
    void watchBus()
    {
        QObject::connect(&NotificationBus::shared(), &NotificationBus::posted, &context,
                         [this](Notification n) { posted << notificationName(n); });
    }

    QStringList visibleTexts() const
    {
        QStringList out;
        for (PanelButton* b : panel->findChildren<PanelButton*>())
            if (b->isVisibleTo(panel.get()))
                out << b->plainText();
        return out;
    }

    QTemporaryDir dir;
    QObject context;
    // Owns the model, the catalog and the stored values that the three pointers below refer to.
    // Members are destroyed in reverse order, so the panel declared further down goes before the
    // model it uses.
    std::unique_ptr<test::TestAppModel> env;
    MemoryDefaultsBackend* memory = nullptr;
    CharmCatalog* catalog = nullptr;
    AppModel* model = nullptr;
    std::unique_ptr<MenuBarPanel> panel;
    QStringList posted;
    int openAppCalls = 0;
};

} // namespace

// The click and the change are two separate steps: the switch posts a request, and its position
// comes from the model alone. This test has no handler for the request, which is why the two steps
// can be seen apart.
TEST_F(MenuBarPanelTest, SwitchOnlyAsksAndFollowsTheModel)
{
    make(QJsonObject{{"charmVisible", true}});
    showPanel();
    ToggleSwitch* toggle = panel->showSwitch();
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(toggle->accessibleName(), "Show charm");
    EXPECT_EQ(toggle->toolTip(), "Show or hide the charm");

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, QStringList{"toggleCharmVisibility"});
    // Nothing answered the request, so the switch and the model stay as they were.
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(model->charmVisible());

    // The delegate hides the charm: only now does the switch turn.
    model->setCharmVisible(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(toggle->isOn());
    model->setCharmVisible(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(toggle->isOn());
    // Still one request after the model turned off and on again: following the model must not
    // post, or a change would trigger another toggle.
    EXPECT_EQ(posted.count("toggleCharmVisibility"), 1);
}

TEST_F(MenuBarPanelTest, TilePressChangesOnlyTheSelectedCharm)
{
    // The three stored values each differ from what a careless press might write: a hidden charm,
    // another selection and an emoji of the user's own.
    make(QJsonObject{{"charmVisible", false}, {"selectedCharm", "nazar"}, {"customEmoji", "🐝"}});
    showPanel();
    const QJsonObject before = memory->values();
    const StudioSettings studio = model->studio();

    CharmTile* hamsa = panel->strip()->tile(CharmID("hamsa"));
    ASSERT_TRUE(hamsa);
    EXPECT_EQ(hamsa->accessibleName(), "Hang the Hamsa");
    QTest::mouseClick(hamsa, Qt::LeftButton);
    QCoreApplication::processEvents();

    EXPECT_EQ(model->selectedCharm(), CharmID("hamsa"));
    // Comparing the whole list also proves that no visibility request was posted along with the
    // selection.
    EXPECT_EQ(posted, QStringList{"selectedCharmDidChange"});
    // A hidden charm stays hidden and nothing else is written.
    EXPECT_FALSE(model->charmVisible());
    EXPECT_FALSE(panel->showSwitch()->isOn());
    EXPECT_EQ(model->emoji(), "🐝");
    EXPECT_EQ(model->studio(), studio);
    QJsonObject after = memory->values();
    EXPECT_EQ(after.value("selectedCharm").toString(), "hamsa");
    // Puts the old selection, "nazar", back into the copy. If the objects are then equal, the
    // press added, removed or changed no other key.
    after.insert("selectedCharm", before.value("selectedCharm"));
    EXPECT_EQ(after, before);

    // The header, the ritual button and the ring follow the model.
    EXPECT_EQ(panel->nameLabel()->text(), "Hamsa");
    EXPECT_EQ(panel->originLabel()->text(), "North Africa");
    EXPECT_EQ(panel->ritualButton()->plainText(), "Bless");
    EXPECT_TRUE(hamsa->isSelected());
    EXPECT_FALSE(panel->strip()->tile(CharmID("nazar"))->isSelected());
}

TEST_F(MenuBarPanelTest, SelectionRingSpringsUnlessMotionIsReduced)
{
    for (const char* reduce : {"0", "1"}) {
        SCOPED_TRACE(reduce);
        // Set before the panel is built and held for the whole pass. The name hides the fixture's
        // env inside this loop, while make() still fills the member.
        test::EnvironmentValue env("VELMORA_REDUCE_MOTION", reduce);
        make(QJsonObject{{"selectedCharm", "nazar"}});
        showPanel();
        model->setSelectedCharm(CharmID("jade"));
        QCoreApplication::processEvents();
        CharmTile* jade = panel->strip()->tile(CharmID("jade"));
        CharmTile* nazar = panel->strip()->tile(CharmID("nazar"));
        // Wrapped in a QByteArray so that the characters are compared; == on two char pointers
        // would compare addresses.
        if (QByteArray(reduce) == "1") {
            EXPECT_FALSE(jade->isMoving());
            EXPECT_EQ(jade->selection(), 1.0);
            EXPECT_EQ(nazar->selection(), 0.0);
        } else {
            // Read after a single round of events, while the spring is still on its way: the ring
            // has begun to move but has not reached 1.0.
            EXPECT_TRUE(jade->isMoving());
            EXPECT_LT(jade->selection(), 1.0);
            // Both tiles are waited for, because the old ring lets go while the new one grows. At
            // rest the values must be exactly 1.0 and 0.0, not merely close.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !jade->isMoving() && !nazar->isMoving(); }, 4000));
            EXPECT_EQ(jade->selection(), 1.0);
            EXPECT_EQ(nazar->selection(), 0.0);
        }
    }
}

TEST_F(MenuBarPanelTest, DropBannerTable)
{
    struct Case {
        const char* name;
        bool drop;
        // nullopt leaves the key out of the stored settings, which is a first run. That is a
        // different case from a stored id that does not match the drop.
        std::optional<QString> seen; // stored "dropSeen"
        bool shown;
    };
    // The drop's id is "spring". A stored "spring" means seen, a stored "winter" means this drop
    // is new, and with no drop in the catalog the stored value does not matter.
    const Case cases[] = {
        {"no drop", false, QString("spring"), false},
        {"no drop, nothing stored", false, std::nullopt, false},
        {"first run counts the drop as seen", true, std::nullopt, false},
        {"seen drop", true, QString("spring"), false},
        {"unseen drop", true, QString("winter"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject stored;
        if (c.seen)
            stored.insert("dropSeen", *c.seen);
        make(stored, c.drop);
        showPanel();
        // The rule and the widget are checked separately, so a failure tells whether the decision
        // or the panel's use of it went wrong.
        EXPECT_EQ(dropBannerShown(*catalog), c.shown);
        EXPECT_EQ(panel->dropBanner()->isVisible(), c.shown);
        // Without a banner the update button (when any) follows the ritual button; the divider comes next.
        if (!c.shown) {
            // isVisible() is also false when a parent is hidden. isVisibleTo() leaves the panel's
            // own state out and proves that the banner itself is hidden.
            EXPECT_FALSE(panel->dropBanner()->isVisibleTo(panel.get()));
        }
    }

    // An unseen drop: the banner reads its title literally and opens the app; marking the drop seen removes it.
    make(QJsonObject{{"dropSeen", "winter"}}, true);
    showPanel();
    DropBanner* banner = panel->dropBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->title(), "Spring <b>drop</b> & more");
    EXPECT_EQ(banner->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->accessibleName(), "Spring <b>drop</b> & more. Open Velmora to see them");
    // Kept from before the drop is marked seen, to prove later that the banner gives its space
    // back and leaves no gap.
    const int tall = panel->sizeHint().height();
    QTest::mouseClick(banner, Qt::LeftButton);
    EXPECT_EQ(openAppCalls, 1);
    // Opening the app goes through the callback given to the constructor, so nothing may appear on
    // the bus.
    EXPECT_TRUE(posted.isEmpty());
    catalog->markDropSeen();
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_LT(panel->sizeHint().height(), tall);
}

TEST_F(MenuBarPanelTest, UpdateButtonTable)
{
    make();
    showPanel();
    // The shared updater has found nothing: no update button.
    EXPECT_FALSE(panel->updateButton()->isVisible());
    EXPECT_FALSE(panelUpdateStatus(UpdateService::shared()).availableVersion);

    struct Case {
        const char* name;
        PanelUpdateStatus status;
        bool visible;
        QString title;
        bool enabled;
    };
    const Case cases[] = {
        {"nothing available", {std::nullopt, false}, false, "", false},
        {"available", {QString("1.4.2"), false}, true, "Update to 1.4.2", true},
        {"installing", {QString("1.4.2"), true}, true, "Updating…", false},
        {"install failed, release kept", {QString("1.4.2"), false}, true, "Update to 1.4.2", true},
        {"installing without a release", {std::nullopt, true}, false, "", false},
    };
    int installs = 0;
    PanelUpdateStatus current;
    panel->setUpdateSource([&] { return current; }, [&] { ++installs; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateButtonState state = updateButtonState(c.status);
        EXPECT_EQ(state.visible, c.visible);
        EXPECT_EQ(state.title, c.title);
        EXPECT_EQ(state.enabled, c.enabled);

        current = c.status;
        panel->updatesChanged();
        PanelButton* button = panel->updateButton();
        EXPECT_EQ(button->isVisible(), c.visible);
        if (c.visible) {
            EXPECT_EQ(button->plainText(), c.title);
            const int before = installs;
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(installs, before + (c.enabled ? 1 : 0));
        }
    }
    EXPECT_EQ(installs, 2);
}

// The same catalog text reaches widgets that treat it differently, so each needs its own
// protection: plain text format for labels, a doubled ampersand for the button and escaping for
// the tool tip.
TEST_F(MenuBarPanelTest, CatalogTextsShowLiterally)
{
    QJsonArray charms{charmObject("odd", "<b>x</b>", "A & B", "Ring & <i>shine</i>", false),
                      charmObject("nazar", "Nazar", "Türkiye", "Ward off", true)};
    make(QJsonObject{{"selectedCharm", "odd"}}, false, charms);
    showPanel();
    EXPECT_EQ(panel->nameLabel()->text(), "<b>x</b>");
    // A QLabel's default format guesses from the content and would take "<b>x</b>" for rich text,
    // showing a bold x.
    EXPECT_EQ(panel->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->originLabel()->text(), "A & B");
    EXPECT_EQ(panel->originLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->ritualButton()->plainText(), "Ring & <i>shine</i>");
    // "&" is no shortcut letter and the button's accessible name is the text itself.
    EXPECT_EQ(panel->ritualButton()->text(), "Ring && <i>shine</i>");
    EXPECT_EQ(panel->ritualButton()->accessibleName(), "Ring & <i>shine</i>");
    CharmTile* odd = panel->strip()->tile(CharmID("odd"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->accessibleName(), "Hang the <b>x</b>");
    // The tip is escaped, so Qt's rich-text tip shows the characters themselves.
    EXPECT_TRUE(odd->toolTip().contains("&lt;b&gt;x&lt;/b&gt;"));
    // Checked as well as the escaped form, because a tip could hold the escaped name and still
    // carry the raw one elsewhere.
    EXPECT_FALSE(odd->toolTip().contains("<b>"));
}

TEST_F(MenuBarPanelTest, EmojiCharmAndUnknownSelection)
{
    // No emoji is stored here, so the clover expected below is the default.
    make(QJsonObject{{"selectedCharm", "emoji"}});
    showPanel();
    EXPECT_TRUE(panel->headerPicture()->showsEmoji());
    EXPECT_EQ(panel->headerPicture()->emojiText(), "🍀");
    EXPECT_EQ(panel->strip()->tile(CharmID("emoji"))->picture()->emojiText(), "🍀");
    // Header and tile have to follow the same change. Two characters are used so that cutting to
    // the first one would show.
    model->setEmoji("🐝🌙");
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->headerPicture()->emojiText(), "🐝🌙");
    EXPECT_EQ(panel->strip()->tile(CharmID("emoji"))->picture()->emojiText(), "🐝🌙");

    // An id that names no charm: the catalog's first charm in the header, no tile selected.
    model->setSelectedCharm(CharmID("gone"));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->nameLabel()->text(), "Nazar");
    EXPECT_EQ(panel->ritualButton()->plainText(), "Ward off");
    // The fallback charm has art, so the header must also leave the emoji display it was in a
    // moment ago.
    EXPECT_FALSE(panel->headerPicture()->showsEmoji());
    for (CharmTile* tile : panel->strip()->tiles())
        EXPECT_FALSE(tile->isSelected()) << tile->charmId().rawValue.toStdString();
}

// Return and a click on the ritual button must end in the same notification; the key is sent to
// the panel, not to the button.
TEST_F(MenuBarPanelTest, ReturnPerformsTheRitual)
{
    make();
    showPanel();
    panel->activateWindow();
    panel->ritualButton()->setFocus();
    QTest::keyClick(panel.get(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, QStringList{"performCharmRitual"});
    QTest::mouseClick(panel->ritualButton(), Qt::LeftButton);
    EXPECT_EQ(posted.count("performCharmRitual"), 2);

    QTest::mouseClick(panel->openButton(), Qt::LeftButton);
    EXPECT_EQ(openAppCalls, 1);
    EXPECT_EQ(panel->openButton()->plainText(), "Open Velmora…");
    EXPECT_EQ(panel->quitButton()->plainText(), "Quit");
    // The bottom buttons are as wide as their symbol and text ask: never cut, drawn at 1x or 2x.
    for (const double ratio : {1.0, 2.0}) {
        // The pixel size grows with the ratio while the logical size stays the same: a panel 320
        // wide is painted into 640 pixels at 2x.
        QImage image(panel->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        panel->render(&image);
        for (PanelButton* button : {panel->openButton(), panel->quitButton()}) {
            EXPECT_EQ(button->shownText(), button->plainText()) << ratio;
            EXPECT_GE(button->width(), button->sizeHint().width()) << ratio;
        }
    }
    // A longer word in the quit button widens it instead of being cut.
    panel->quitButton()->setPlainText("Quit Velmora now");
    // Runs the layout at once. A size change normally reaches the layout through a later event,
    // and the check below would still see the old width.
    panel->layout()->activate();
    EXPECT_EQ(panel->quitButton()->shownText(), "Quit Velmora now");
}

// Fourteen charms do not fit into the 320 wide panel, and "c9" lies far enough along that centring
// it needs scrolling.
TEST_F(MenuBarPanelTest, PreferredSizeAndCentredSelection)
{
    QJsonArray charms;
    for (int i = 0; i < 14; ++i)
        charms.append(charmObject(QString("c%1").arg(i), QString("Charm %1").arg(i), "Here", "Wish", false));
    make(QJsonObject{{"selectedCharm", "c9"}}, false, charms);
    EXPECT_EQ(panel->sizeHint().width(), 320);
    // The sum is 202, of which 72 is the strip height checked below. It is only a lower bound, as
    // the height also depends on what else the panel shows.
    EXPECT_GT(panel->sizeHint().height(), 16 + 52 + 14 + 72 + 14 + 34);
    showPanel();
    EXPECT_EQ(panel->width(), 320);

    CharmStrip* strip = panel->strip();
    EXPECT_EQ(strip->height(), 72);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->horizontalScrollBar()->value() > 0; }, 1000));
    const CharmTile* selected = strip->tile(CharmID("c9"));
    // Mapped into the viewport because the tile's own position belongs to the scrolled content and
    // says nothing about where it appears. The check allows 2 points for rounding.
    const int centreInView = selected->mapTo(strip->viewport(), selected->rect().center()).x();
    EXPECT_NEAR(centreInView, strip->viewport()->width() / 2, 2);

    // Scrolled away and shown again, the strip comes back to the selected tile; while shown it stays put.
    strip->horizontalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    // Still 0 after the events ran: a strip that is on screen must not pull the user back to the
    // selection. Only hiding and showing it again does that.
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);
    panel->hide();
    showPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->horizontalScrollBar()->value() > 0; }, 1000));
}

TEST_F(MenuBarPanelTest, PicturesOfBothSchemes)
{
    test::EnvironmentValue still("VELMORA_REDUCE_MOTION", "1");
    // The build folder has to be set in the environment; an unset variable reads as empty and the
    // path would begin at the root.
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/test-artifacts";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        test::EnvironmentValue forced("VELMORA_COLOR_SCHEME", scheme);
        // The scheme variable has to be in place before this call, and the call has to come before
        // make(), so that the panel is built and painted in the forced scheme.
        DesktopAppearance::shared().refresh();
        make(QJsonObject{{"selectedCharm", "nazar"}, {"dropSeen", "winter"}, {"charmVisible", true}}, true);
        showPanel();
        // Read while this scheme is in force. It is compared below with image pixel (4, 4), which
        // at 2x is the point (2, 2) of the panel.
        const QColor background = Brand::paper();
        const QSize size = panel->size();
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        panel->render(&image);
        const QString path = folder + QString("/panel-%1.png").arg(scheme);
        ASSERT_TRUE(image.save(path));
        // The picture is the panel in that scheme: its background is the scheme's paper.
        EXPECT_EQ(image.pixelColor(4, 4).rgb(), background.rgb());
        EXPECT_EQ(size, panel->preferredSize());
    }
    // The shared appearance outlives this test. By now forced has gone out of scope, and without
    // another refresh the last scheme, "light", would carry over into later tests.
    DesktopAppearance::shared().refresh();
}

TEST_F(MenuBarPanelTest, TheLocketShowsTheUsersPhoto)
{
    QTemporaryDir photos;
    ASSERT_TRUE(photos.isValid());
    PhotoStore::setFolder(photos.path());
    const auto importColour = [&](QColor colour) {
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(colour);
        const QString file = photos.filePath(colour.name().mid(1) + ".png");
        EXPECT_TRUE(picture.save(file));
        return PhotoStore::importPhoto(file);
    };
    const auto centreOf = [](CharmPicture* picture) {
        QCoreApplication::processEvents();
        return picture->grab().toImage().pixelColor(picture->width() / 2 * picture->devicePixelRatio(),
                                                    picture->height() / 2 * picture->devicePixelRatio());
    };
    make(QJsonObject{{"selectedCharm", "photo"}}, false,
         QJsonArray{charmObject("nazar", "Nazar", "Türkiye", "Ward off", true),
                    charmObject("photo", "Photo Locket", "Yours", "Glow", false)});
    model->editStudio([&](StudioSettings& s) { s.photoID = importColour(QColor(250, 120, 10)); });
    showPanel();
    // The header and the locket's tile show the photo; a new photo shows at once.
    for (CharmPicture* picture : {panel->headerPicture(), panel->strip()->tile(CharmID("photo"))->picture()}) {
        const QColor c = centreOf(picture);
        EXPECT_GT(c.red(), 200) << qPrintable(c.name());
        EXPECT_LT(c.blue(), 60) << qPrintable(c.name());
    }
    model->editStudio([&](StudioSettings& s) { s.photoID = importColour(QColor(20, 160, 60)); });
    QCoreApplication::processEvents();
    const QColor green = centreOf(panel->headerPicture());
    EXPECT_GT(green.green(), 120) << qPrintable(green.name());
    EXPECT_LT(green.red(), 60) << qPrintable(green.name());
    PhotoStore::setFolder(QString());
}
