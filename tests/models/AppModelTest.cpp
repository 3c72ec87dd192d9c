#include "models/AppModel.hpp"
#include "platform/AlertPresenter.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NotificationBus.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestCatalog.hpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using namespace velmora;

namespace {

// A login service held in memory. With fail set it reports an error and keeps its state, so a test
// can see whether the model follows the service or the request.
class FakeLoginItem final : public LoginItem {
public:
    bool enabled = false;
    bool fail = false;
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool wanted, QString* error) override
    {
        if (fail) {
            *error = "The login items could not be changed.";
            return false;
        }
        enabled = wanted;
        return true;
    }
};

// Keeps each alert as one line of title and message instead of showing it.
class RecordingAlerts final : public AlertPresenter {
public:
    QStringList shown;
    void showError(const QString& title, const QString& message) override { shown << title + ": " + message; }
};

// Encodes the given number of valid looks as stored JSON; the count may exceed what the model
// keeps, which is how the limit on loading is tested.
QByteArray presetData(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        StudioSettings s;
        // Corrects the settings first, so a look is not turned down on loading for some reason
        // other than the one under test.
        s.sanitize(StudioSettings::cordStyles({}));
        list.append(*CharmPreset{QUuid::createUuid(), QString("Look %1").arg(i), CharmID("daruma"), "x", s}.toJson());
    }
    return QJsonDocument(list).toJson();
}

class AppModelTest : public ::testing::Test {
protected:
    // Builds a new model from the given stored values and returns a reference into env. The next
    // call destroys that model, so earlier references, along with memory and defaults, must not be
    // used after it.
    AppModel& make(QJsonObject stored = {})
    {
        // The old model goes first, since both would share the folder, the login service and the
        // bus.
        env.reset();
        test::TestAppModel::Setup setup;
        setup.stored = std::move(stored);
        setup.catalog = test::worldCatalog(QJsonArray{test::testCharm("nazar"), test::testCharm("daruma")}, true);
        setup.folder = dir.path();
        setup.login = &login;
        setup.alerts = &alerts;
        setup.bus = &bus;
        env = std::make_unique<test::TestAppModel>(std::move(setup));
        // An ASSERT cannot be used here, because it returns without a value and this method
        // returns a reference.
        EXPECT_TRUE(env->isValid()) << qPrintable(env->error());
        memory = &env->memory();
        defaults = &env->defaults();
        return env->model();
    }

    QStringList posted() { return postedNames; }

    void watchBus()
    {
        QObject::connect(&bus, &NotificationBus::posted,
                         [this](Notification n) { postedNames << notificationName(n); });
    }

    QTemporaryDir dir;
    FakeLoginItem login;
    RecordingAlerts alerts;
    NotificationBus bus;
    // Declared after the services it points to, so it is destroyed before them.
    std::unique_ptr<test::TestAppModel> env;
    MemoryDefaultsBackend* memory = nullptr;
    DefaultsStore* defaults = nullptr;
    QStringList postedNames;
};

} // namespace

TEST_F(AppModelTest, FirstLaunchDefaultsWriteNothing)
{
    // Set before the model exists: the login state comes from the service, with nothing stored for
    // it.
    login.enabled = true;
    AppModel& m = make();
    EXPECT_EQ(m.studio().cordStyle, QString("silk"));
    EXPECT_EQ(m.studio().size, 148);
    EXPECT_TRUE(m.presets().isEmpty());
    EXPECT_EQ(m.darumaEyes(), 0);
    EXPECT_EQ(m.colorCycle(), 0);
    EXPECT_TRUE(m.soundEnabled());
    EXPECT_EQ(m.selectedCharm(), CharmID("nazar"));
    EXPECT_EQ(m.emoji(), QString::fromUtf8("🍀"));
    EXPECT_TRUE(m.charmVisible());
    EXPECT_FALSE(m.behindWindows());
    EXPECT_TRUE(m.anchorBesideClock());
    EXPECT_EQ(m.anchorFraction(), 0.72);
    EXPECT_EQ(m.toggleShortcutKey(), ShortcutKey::d);
    EXPECT_EQ(m.ritualShortcutKey(), ShortcutKey::s);
    EXPECT_EQ(m.shortcutModifier(), ShortcutModifier::shiftControl);
    EXPECT_TRUE(m.launchAtLogin());
    // Defaults are answered from code, so a first launch leaves the store untouched.
    EXPECT_EQ(memory->saveCount(), 0);
}

TEST_F(AppModelTest, PlantedValuesTable)
{
    const auto data = [](const QByteArray& bytes) { return QJsonObject{{"$data", QString(bytes.toBase64())}}; };
    StudioSettings wild;
    wild.size = 1000;
    wild.cordStyle = "jadeBeads";
    const QByteArray wildStudio = QJsonDocument(*wild.toJson()).toJson();

    struct Row {
        const char* what;
        QJsonObject stored;
        std::function<bool(const AppModel&)> check;
    };
    const Row rows[] = {
        {"fraction 0", {{"anchorFraction", 0}}, [](auto& m) { return m.anchorFraction() == 0.72; }},
        {"fraction 0.05", {{"anchorFraction", 0.05}}, [](auto& m) { return m.anchorFraction() == 0.08; }},
        {"fraction 1.5", {{"anchorFraction", 1.5}}, [](auto& m) { return m.anchorFraction() == 0.92; }},
        {"fraction text", {{"anchorFraction", "0.3"}}, [](auto& m) { return m.anchorFraction() == 0.3; }},
        {"eyes 7", {{"darumaEyes", 7}}, [](auto& m) { return m.darumaEyes() == 2; }},
        {"eyes -3", {{"darumaEyes", -3}}, [](auto& m) { return m.darumaEyes() == 0; }},
        {"eyes huge", {{"darumaEyes", 1e300}}, [](auto& m) { return m.darumaEyes() == 2; }},
        {"cycle 9", {{"colorCycle", 9}}, [](auto& m) { return m.colorCycle() == 6; }},
        {"unknown charm", {{"selectedCharm", "ghost"}}, [](auto& m) { return m.selectedCharm() == CharmID("nazar"); }},
        {"known charm", {{"selectedCharm", "daruma"}}, [](auto& m) { return m.selectedCharm() == CharmID("daruma"); }},
        {"charm as number", {{"selectedCharm", 4}}, [](auto& m) { return m.selectedCharm() == CharmID("nazar"); }},
        {"sound as text", {{"soundEnabled", "false"}}, [](auto& m) { return m.soundEnabled(); }},
        {"sound false", {{"soundEnabled", false}}, [](auto& m) { return !m.soundEnabled(); }},
        {"visible as number", {{"charmVisible", 0}}, [](auto& m) { return m.charmVisible(); }},
        {"behind as text", {{"behindWindows", "yes"}}, [](auto& m) { return m.behindWindows(); }},
        {"lower-case d", {{"toggleShortcut", "d"}}, [](auto& m) { return m.toggleShortcutKey() == ShortcutKey::d; }},
        {"ritual K", {{"ritualShortcut", "K"}}, [](auto& m) { return m.ritualShortcutKey() == ShortcutKey::k; }},
        {"bad ritual", {{"ritualShortcut", "space"}}, [](auto& m) { return m.ritualShortcutKey() == ShortcutKey::s; }},
        {"modifier without spaces",
         {{"shortcutModifier", "Shift+Control"}},
         [](auto& m) { return m.shortcutModifier() == ShortcutModifier::shiftControl; }},
        {"modifier Option",
         {{"shortcutModifier", "Option"}},
         [](auto& m) { return m.shortcutModifier() == ShortcutModifier::option; }},
        {"five looks", {{"presets", data(presetData(5))}}, [](auto& m) { return m.presets().size() == 3; }},
        {"looks not data", {{"presets", "x"}}, [](auto& m) { return m.presets().isEmpty(); }},
        {"looks corrupt", {{"presets", data("[{\"id\": 1}]")}}, [](auto& m) { return m.presets().isEmpty(); }},
        {"studio corrected",
         {{"studio", data(wildStudio)}},
         [](auto& m) { return m.studio().size == 190 && m.studio().cordStyle == QString("jadeBeads"); }},
        {"studio undecodable", {{"studio", data("{\"cord\": 1}")}}, [](auto& m) { return m.studio().size == 148; }},
        {"emoji kept as stored", {{"customEmoji", "abcdefghijk"}}, [](auto& m) { return m.emoji() == "abcdefghijk"; }},
    };
    for (const Row& row : rows) {
        AppModel& m = make(row.stored);
        EXPECT_TRUE(row.check(m)) << row.what;
        EXPECT_EQ(memory->saveCount(), 0) << row.what << ": loading writes nothing";
        EXPECT_EQ(memory->values(), row.stored) << row.what;
    }
}

TEST_F(AppModelTest, EmojiCorrectionIsAnnouncedTwiceStoredOncePostedOnce)
{
    AppModel& m = make();
    watchBus();
    QStringList seen;
    QObject::connect(&m, &AppModel::emojiChanged, [&](const QString& v) { seen << v; });
    m.setEmoji("0123456789");
    // The raw text is announced first and its cut to eight characters second, so a listener must
    // accept a value that is about to be corrected.
    EXPECT_EQ(seen, (QStringList{"0123456789", "01234567"}));
    EXPECT_EQ(defaults->stringValue("customEmoji"), QString("01234567"));
    // An emoji change is posted under the charm's name, and once for both announcements.
    EXPECT_EQ(posted(), QStringList{"selectedCharmDidChange"});
    EXPECT_EQ(memory->saveCount(), 1);
}

TEST_F(AppModelTest, AnchorFractionCorrections)
{
    AppModel& m = make();
    watchBus();
    QList<double> seen;
    QObject::connect(&m, &AppModel::anchorFractionChanged, [&](double v) { seen << v; });
    m.setAnchorFraction(0.95);
    // The value as set is announced, then the clamped one; the store receives 0.92.
    EXPECT_EQ(seen, (QList<double>{0.95, 0.92}));
    EXPECT_EQ(defaults->doubleValue("anchorFraction"), 0.92);
    EXPECT_EQ(posted().size(), 1);
    m.setAnchorFraction(0.5);
    m.setAnchorFraction(0.5);
    // Setting the same value again still posts: one post from before plus two makes three.
    EXPECT_EQ(posted().size(), 3);

    // A non-finite fraction settles on the default instead of re-assigning itself forever.
    m.setAnchorFraction(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(m.anchorFraction(), 0.72);
    // Infinity goes to the default as well, not to the upper limit of 0.92 as 0.95 did.
    m.setAnchorFraction(std::numeric_limits<double>::infinity());
    EXPECT_EQ(m.anchorFraction(), 0.72);
    EXPECT_EQ(defaults->doubleValue("anchorFraction"), 0.72);
}

TEST_F(AppModelTest, StudioCorrectionStoresTheSanitizedLookOnce)
{
    AppModel& m = make();
    watchBus();
    int announced = 0;
    QObject::connect(&m, &AppModel::studioChanged, [&](const StudioSettings&) { ++announced; });
    StudioSettings look = m.studio();
    look.size = 500;
    m.setStudio(look);
    // Once with 500 and once with the corrected 190, yet the bus hears of it a single time.
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(m.studio().size, 190);
    EXPECT_EQ(posted(), QStringList{"studioDidChange"});
    // Reads the look back from the stored bytes, to show that the corrected size was saved and not
    // the 500.
    const auto stored = StudioSettings::fromJson(QJsonDocument::fromJson(*defaults->dataValue("studio")).object());
    EXPECT_EQ(stored.size, 190);
}

TEST_F(AppModelTest, EditThenChangeCharmThenUndo)
{
    AppModel& m = make();
    watchBus();
    // An edit keeps the look from before it as the undo look: length 248 here, while the studio
    // moves to 300.
    m.editStudio([](StudioSettings& s) { s.length = 300; });
    ASSERT_TRUE(m.undoPreset());
    EXPECT_EQ(m.undoPreset()->name, "Previous look");
    EXPECT_EQ(m.undoPreset()->studio.length, 248);
    // The undo look also remembers the charm worn at the time of the edit, so undoing brings back
    // nazar although the charm was changed later.
    m.setSelectedCharm(CharmID("daruma"));
    m.undoStudio();
    EXPECT_EQ(m.selectedCharm(), CharmID("nazar"));
    EXPECT_EQ(m.studio().length, 248);
    EXPECT_FALSE(m.undoPreset());
    const QStringList before = posted();
    // With no undo look left the call does nothing, so the list of posts must stay the same.
    m.undoStudio();
    EXPECT_EQ(posted(), before) << "an undo cannot itself be undone";
}

TEST_F(AppModelTest, EditThatChangesNothingKeepsTheRealPreviousLook)
{
    AppModel& m = make();
    m.editStudio([](StudioSettings& s) { s.tag = "AB"; });
    ASSERT_TRUE(m.undoPreset());
    // The id tells whether the undo look was replaced, even by one with equal settings.
    const QUuid look = m.undoPreset()->id;
    watchBus();
    // Nothing, a fourth letter the store cuts back to the same three, the style already worn.
    m.editStudio([](StudioSettings&) {});
    // A real change from AB to ABC, so a new undo look holding AB takes the place of the first.
    m.editStudio([](StudioSettings& s) { s.tag = "ABC"; });
    const QUuid third = m.undoPreset()->id;
    EXPECT_NE(third, look);
    // The comparison has to come after the correction: ABCD is cut to ABC, which is what the
    // studio already has. Compared before the cut, it would overwrite the undo look and AB would
    // be lost.
    m.editStudio([](StudioSettings& s) { s.tag = "ABCD"; });
    m.editStudio([](StudioSettings& s) { s.cordStyle = "silk"; });
    EXPECT_EQ(m.studio().tag, "ABC");
    EXPECT_EQ(m.undoPreset()->id, third);
    // Goes back to AB, the last look that really differed, past the three edits without effect.
    m.undoStudio();
    EXPECT_EQ(m.studio().tag, "AB");
}

TEST_F(AppModelTest, ReplacedPhotoIsDiscardedOnceNothingHoldsIt)
{
    AppModel& m = make();
    QStringList discarded;
    // Records the ids handed over for removal. A photo may be given up once neither the studio,
    // the undo look nor a saved look refers to it.
    m.setPhotoDiscarder([&](const QString& id) { discarded << id; });
    const QString a = "11111111-1111-4111-8111-111111111111";
    const QString b = "22222222-2222-4222-8222-222222222222";
    m.editStudio([&](StudioSettings& s) { s.photoID = a; });
    m.editStudio([&](StudioSettings& s) { s.photoID = b; }); // the undo look still holds a
    // Discarding waits for the event loop, so without this the check below would pass whether or
    // not a photo was about to go.
    QCoreApplication::processEvents();
    EXPECT_TRUE(discarded.isEmpty());
    m.undoStudio(); // a comes back; b is held by nothing but was the studio's
    QCoreApplication::processEvents();
    EXPECT_EQ(discarded, QStringList{b});
    // The saved look now holds a as well, on top of the studio.
    m.savePreset("keep");
    m.editStudio([](StudioSettings& s) { s.photoID.reset(); });
    // The edit before this one left a in the undo look; this second edit replaces that look with
    // one that has no photo, so the saved look is the last holder.
    m.editStudio([](StudioSettings& s) { s.length = 300; });
    QCoreApplication::processEvents();
    EXPECT_EQ(discarded, QStringList{b}) << "a saved look still holds a";
    m.setPresets({});
    QCoreApplication::processEvents();
    // Dropping the saved looks releases a, and b is not reported a second time.
    EXPECT_EQ(discarded, (QStringList{b, a}));
}

TEST_F(AppModelTest, ApplyPostsCharmTwiceAndStudioOnce)
{
    AppModel& m = make();
    watchBus();
    StudioSettings s = m.studio();
    s.cord = 3;
    m.apply(CharmPreset{QUuid::createUuid(), "x", CharmID("daruma"), "🌸", s});
    // The charm and the emoji each post the charm's name, followed by the studio's own post.
    EXPECT_EQ(posted(), (QStringList{"selectedCharmDidChange", "selectedCharmDidChange", "studioDidChange"}));
    EXPECT_EQ(m.studio().cord, 3);
    EXPECT_EQ(m.emoji(), QString::fromUtf8("🌸"));
}

TEST_F(AppModelTest, SavedLooks)
{
    AppModel& m = make();
    m.savePreset(QString(40, 'n'));
    ASSERT_EQ(m.presets().size(), 1);
    // Names are cut to 32 characters; an empty name, as in the next save, is kept as it is.
    EXPECT_EQ(m.presets().first().name, QString(32, 'n'));
    m.savePreset("");
    m.savePreset("third");
    m.savePreset("fourth");
    EXPECT_EQ(m.presets().size(), 3);
    // The list holds three looks and a fourth is turned away, so the older ones are not pushed
    // out.
    EXPECT_EQ(m.presets().last().name, "third");
    EXPECT_EQ(m.presets().at(1).name, "");
    // Saving a look does not change the studio, so there is nothing to undo.
    EXPECT_FALSE(m.undoPreset());

    // The argument is copied out before make destroys the old model, and m is no longer valid from
    // here on.
    AppModel& again = make(memory->values());
    EXPECT_EQ(again.presets().size(), 3);
}

TEST_F(AppModelTest, ManualAnchorLeavesTheClock)
{
    AppModel& m = make();
    watchBus();
    m.storeManualAnchor(0.4);
    // One post for the new fraction and one for leaving the clock, both under the same name.
    EXPECT_EQ(posted(), (QStringList{"anchorPlacementPreferenceDidChange", "anchorPlacementPreferenceDidChange"}));
    EXPECT_FALSE(m.anchorBesideClock());
    m.storeManualAnchor(0.5);
    // The charm has already left the clock, so just the fraction posts: two and one make three.
    EXPECT_EQ(posted().size(), 3);
}

TEST_F(AppModelTest, ShortcutsPersistAllThree)
{
    AppModel& m = make();
    watchBus();
    // Changing one of the three settings also writes the other two with their current values, and
    // posts once.
    m.setShortcutModifier(ShortcutModifier::option);
    EXPECT_EQ(defaults->stringValue("toggleShortcut"), QString("D"));
    EXPECT_EQ(defaults->stringValue("ritualShortcut"), QString("S"));
    EXPECT_EQ(defaults->stringValue("shortcutModifier"), QString("Option"));
    EXPECT_EQ(posted(), QStringList{"shortcutPreferenceDidChange"});
    m.setRitualShortcutKey(ShortcutKey::d); // the same key twice is allowed
    EXPECT_EQ(m.ritualShortcutKey(), m.toggleShortcutKey());
}

TEST_F(AppModelTest, LaunchAtLoginFailureShowsAnAlertAndMirrorsTheService)
{
    AppModel& m = make();
    m.setLaunchAtLogin(true);
    EXPECT_TRUE(m.launchAtLogin());
    EXPECT_TRUE(alerts.shown.isEmpty());
    login.fail = true;
    m.setLaunchAtLogin(false);
    // The service refused, so the model goes back to what the service reports instead of keeping
    // the requested false.
    EXPECT_TRUE(m.launchAtLogin());
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown.first().contains("could not be changed"));
}

TEST_F(AppModelTest, PlainAssignmentsStoreWithoutPosting)
{
    AppModel& m = make();
    watchBus();
    m.setDarumaEyes(2);
    m.setColorCycle(5);
    m.setSoundEnabled(false);
    m.setCharmVisible(false);
    EXPECT_TRUE(posted().isEmpty());
    // Unlike the four settings above, this one is posted.
    m.setBehindWindows(true);
    EXPECT_EQ(posted(), QStringList{"windowLevelPreferenceDidChange"});
    // A second model over the saved values proves that the silent settings were stored too.
    AppModel& again = make(memory->values());
    EXPECT_EQ(again.darumaEyes(), 2);
    EXPECT_EQ(again.colorCycle(), 5);
    EXPECT_FALSE(again.soundEnabled());
    EXPECT_FALSE(again.charmVisible());
    EXPECT_TRUE(again.behindWindows());
}
