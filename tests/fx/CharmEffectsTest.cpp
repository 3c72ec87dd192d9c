#include "fx/CharmEffects.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "support/AudioCapture.hpp"
#include "support/CharmArt.hpp"
#include "support/SoundLibrary.hpp"

#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace velmora;
using velmora::test::AudioCapture;
using velmora::test::SoundLibrary;

namespace {

// Sample level handed to trailingSilence in the last test, so faint residue at the end of a
// recording does not count as sound.
constexpr float quiet = 0.002f;

// A parse error is reported with EXPECT rather than ASSERT, because ASSERT needs a function that
// returns void. The test then carries on with an empty object, so later failures in the same test
// may only be consequences of the bad JSON.
QJsonObject parse(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return doc.object();
}

// A canvas whose charms take their effect descriptions from a table the test fills.
class CharmEffectsTest : public ::testing::Test {
protected:
    // The sources are complete before the canvas is built from them. The effects callback reads
    // the table at the time of the call, so tests can insert or replace descriptions long after
    // this constructor has run.
    CharmEffectsTest()
    {
        CharmCanvasView::Sources sources = velmora::testing::testSources(velmora::testing::pendantArt());
        sources.effects = [this](const CharmID& id) -> std::optional<QJsonObject> {
            const auto it = descriptions.constFind(id.rawValue);
            // An id missing from the table gives nullopt, which is a different input from an empty
            // object: the first means the charm has no description, the second that it has one
            // with no keys.
            if (it == descriptions.constEnd())
                return std::nullopt;
            return *it;
        };
        canvas = std::make_unique<CharmCanvasView>(nullptr, sources);
        velmora::testing::hangCharm(*canvas, QStringLiteral("plain"));
    }

    std::unique_ptr<CharmEffects> makeEffects(std::shared_ptr<AudioEngine> engine = {})
    {
        if (!engine)
            engine = std::make_shared<AudioEngine>("no such output device");
        return std::make_unique<CharmEffects>(canvas->effectsHosts(), library.services(std::move(engine)));
    }

    // Drops order and repeats, for checks where only the names looked up matter. Tests that must
    // rule out a second lookup compare library.lookups itself.
    QSet<QString> lookedUp() const { return QSet<QString>(library.lookups.begin(), library.lookups.end()); }

    // Keyed by the raw id. Declared before canvas because the canvas holds a callback that reads
    // this table: members are destroyed in reverse order, so the canvas goes first.
    QHash<QString, QJsonObject> descriptions;
    SoundLibrary library;
    std::unique_ptr<CharmCanvasView> canvas;
};

// No test inserts a description under this id, so switching to it means switching to no effects.
// The other two ids get their descriptions inside the tests.
const CharmID plain{QStringLiteral("plain")};
const CharmID lantern{QStringLiteral("lantern")};
const CharmID twin{QStringLiteral("twin")};

// A canvas whose catalog gives `description` as the effect description of every charm.
struct EffectsCanvas {
    explicit EffectsCanvas(std::optional<QJsonObject> description)
        : canvas(nullptr, [description] {
              auto s = velmora::testing::testSources(velmora::testing::pendantArt());
              s.effects = [description](const CharmID&) { return description; };
              return s;
          }())
    {}
    CharmCanvasView canvas;
};

} // namespace

// The canvas's own coordinator, for charms without effects (it plays the sounds its canvas's sources name).
TEST(CharmEffectsCanvasTest, ACharmWithoutDescriptionHasNoEffects)
{
    EffectsCanvas k(std::nullopt);
    CharmEffects& fx = k.canvas.effects();
    EXPECT_FALSE(fx.show().active());
    EXPECT_EQ(fx.show().room(), 0);
    EXPECT_FALSE(fx.ambience().animates());
    EXPECT_FALSE(fx.ambience().drawsOnArt());
    EXPECT_EQ(fx.ritual(), (CharmEffects::RitualAnswer{false, false}));
    // Steps and drawing leave everything idle and paint nothing.
    fx.step(10, false);
    fx.step(10.1, true);
    // After the reset, the jump from 10.1 to 20 counts as a first frame and not as a long gap.
    fx.resetTick();
    fx.step(20, true);
    // Starting from full transparency makes a stray painted pixel show up in the comparison below.
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is compared.
        QPainter p(&image);
        fx.show().draw(p);
        fx.ambience().draw(p, QRectF(0, 0, 50, 50), 1);
    }
    EXPECT_EQ(image, [] {
        QImage clear(50, 50, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        return clear;
    }());
    EXPECT_FALSE(fx.show().active());
}

// Callers may hold on to the reference from effects(): the address stays the same over repeated
// calls and over a change of charm.
TEST(CharmEffectsCanvasTest, TheCanvasCreatesItsEffectsOnce)
{
    EffectsCanvas k(std::nullopt);
    CharmEffects* first = &k.canvas.effects();
    EXPECT_EQ(&k.canvas.effects(), first);
    CharmDefinition other;
    other.id = CharmID(QStringLiteral("scarab"));
    k.canvas.setCharm(other);
    EXPECT_EQ(&k.canvas.effects(), first);
}

// With a show object the first value is true, and the push passes if the ambience took the ritual
// or the show started. Without one, the first value is just the ambience flag and the push follows
// the description alone. So a running show with push 1 gives {true, false} without ambience, but
// {true, true} with it.
TEST(CharmEffectsRitualTest, AnswerFollowsTheTruthTable)
{
    using Answer = CharmEffects::RitualAnswer;
    const std::optional<QJsonObject> absent;
    const QJsonObject empty;
    const QJsonObject pushOnly = parse(R"({"push": true, "tap": "ring"})");
    const QJsonObject showPush = parse(R"({"show": {"length": 2}, "push": 1})");
    const QJsonObject showNoPush = parse(R"({"show": {}})");
    const QJsonObject showNotObject = parse(R"({"show": [1, 2], "push": 2})");
    const QJsonObject stringPush = parse(R"({"show": {}, "push": "true"})");
    const QJsonObject zeroPush = parse(R"({"push": 0})");

    struct Case {
        const char* what;
        std::optional<QJsonObject> fx;
        bool ambience;
        bool started;
        // Whether the start callback must run. It runs whenever "show" is an object, even if the
        // ambience has already taken the ritual.
        bool startCalled;
        Answer answer;
    };
    const Case cases[] = {
        {"absent, no ambience ritual", absent, false, true, false, {false, false}},
        {"absent, ambience ritual", absent, true, true, false, {true, false}},
        {"empty, ambience ritual", empty, true, true, false, {true, false}},
        {"no show, push", pushOnly, false, true, false, {false, true}},
        {"no show, ambience, push", pushOnly, true, true, false, {true, true}},
        {"show not an object", showNotObject, false, true, false, {false, true}},
        {"push zero", zeroPush, true, true, false, {true, false}},
        {"show, ambience, show starts", showPush, true, true, true, {true, true}},
        {"show, ambience, show still running", showPush, true, false, true, {true, true}},
        {"show, no ambience, show starts", showPush, false, true, true, {true, true}},
        {"show, no ambience, show starts, no push", showNoPush, false, true, true, {true, false}},
        {"show still running swallows the push", showPush, false, false, true, {true, false}},
        {"a string push is false", stringPush, false, true, true, {true, false}},
    };
    for (const Case& c : cases) {
        bool called = false;
        QJsonObject given;
        // The callback stands in for the show: it records what it was given and answers whether a
        // start succeeded, so a show that is still running needs no real one.
        const Answer answer = CharmEffects::ritualAnswer(c.fx, c.ambience, [&](const QJsonObject& show) {
            called = true;
            given = show;
            return c.started;
        });
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(called, c.startCalled) << c.what;
        // Only a case with a description reaches the callback, so this condition also keeps c.fx
        // from being dereferenced while empty.
        if (called) {
            EXPECT_EQ(given, c.fx->value(QStringLiteral("show")).toObject()) << c.what;
        }
    }
}

TEST_F(CharmEffectsTest, RitualOfTheCoordinatorAsksAmbienceAndShow)
{
    descriptions.insert(QStringLiteral("lantern"), parse(R"({"show": {"length": 1}, "push": true})"));
    descriptions.insert(QStringLiteral("twin"), parse(R"({"push": true, "glints": {}})"));
    auto effects = makeEffects();

    effects->setCharm(plain);
    EXPECT_EQ(effects->ritual(), (CharmEffects::RitualAnswer{false, false}));

    effects->setCharm(lantern);
    EXPECT_EQ(effects->ritual(), (CharmEffects::RitualAnswer{true, true}));
    ASSERT_TRUE(effects->show().lastShow().has_value()) << "the show was handed its description";
    EXPECT_EQ(*effects->show().lastShow(), parse(R"({"length": 1})"));

    // "push" without a show or an ambience ritual: callers act as for (false, false).
    effects->setCharm(twin);
    EXPECT_EQ(effects->ritual(), (CharmEffects::RitualAnswer{false, true}));
}

TEST_F(CharmEffectsTest, RitualAnswersFromTheDescription)
{
    struct Case {
        const char* json;
        CharmEffects::RitualAnswer answer;
    };
    const Case cases[] = {
        {R"({"show": {"room": 2}, "push": true})", {true, true}},
        {R"({"show": {}})", {true, false}},
        {R"({"show": {}, "push": false})", {true, false}},
        {R"({"show": "fuse", "push": true})", {false, true}},      // no show object: not the effects' own
        {R"({"v": 2, "show": {}, "push": true})", {false, false}}, // a later version counts as none
        {R"({"v": 1, "show": {}})", {true, false}},
        {R"({})", {false, false}},
    };
    auto effects = makeEffects();
    for (const Case& c : cases) {
        descriptions.insert(QStringLiteral("lantern"), parse(c.json));
        effects->setCharm(plain);
        effects->setCharm(lantern);
        EXPECT_EQ(effects->ritual(), c.answer) << c.json;
    }
}

TEST_F(CharmEffectsTest, VersionGateDropsDescriptionsOfVersionTwoAndAbove)
{
    struct Case {
        const char* v;
        bool kept;
    };
    const Case cases[] = {
        {"2", false},     {"1.9", true}, {"\"2\"", true}, {"true", true},
        {"1e300", false}, {"1", true},   {"2.5", false},  {"-3", true},
    };
    auto effects = makeEffects();
    for (const Case& c : cases) {
        descriptions.insert(QStringLiteral("lantern"),
                            parse(QByteArray(R"({"show": {}, "push": 1, "v": )") + c.v + "}"));
        effects->setCharm(plain);
        effects->setCharm(lantern);
        EXPECT_EQ(effects->fx().has_value(), c.kept) << c.v;
        EXPECT_EQ(effects->ritual(), (CharmEffects::RitualAnswer{c.kept, c.kept})) << c.v;
    }
}

TEST_F(CharmEffectsTest, PrefetchesTheNamedSoundsOnlyWhenTheDescriptionChanges)
{
    descriptions.insert(QStringLiteral("lantern"), parse(R"({
        "show": {"events": [{"at": 0, "sound": "bang"}, {"at": 1, "loop": "crackle"}, {"name": "whoosh"}]},
        "rev": {"engine": "diesel"}
    })"));
    auto effects = makeEffects();

    // A charm without effects after none: nothing changes, nothing is looked up.
    effects->setCharm(plain);
    EXPECT_TRUE(library.lookups.isEmpty());
    EXPECT_FALSE(effects->fx().has_value());

    effects->setCharm(lantern);
    // "bang" and "crackle" come from the events' "sound" and "loop" keys, and "engine_diesel" from
    // the engine "diesel". The event that has only a "name" adds nothing, so "whoosh" must not
    // appear.
    EXPECT_EQ(lookedUp(), (QSet<QString>{"chime", "bang", "crackle", "engine_diesel", "fizz", "burst", "pop", "bang"}));

    // An equal copy of the description under another id changes nothing.
    descriptions.insert(QStringLiteral("twin"), parse(QJsonDocument(descriptions.value("lantern")).toJson()));
    library.lookups.clear();
    effects->setCharm(twin);
    effects->setCharm(lantern);
    EXPECT_TRUE(library.lookups.isEmpty());

    // Back to no effects: only the chime is fetched ahead.
    effects->setCharm(plain);
    // Compares the list and not the set, so a second lookup of the chime would fail here.
    EXPECT_EQ(library.lookups, QStringList{"chime"});
    EXPECT_FALSE(effects->fx().has_value());
    EXPECT_FALSE(effects->ambience().description().has_value());

    // A description without a show does not bring the show's standard sounds.
    descriptions.insert(QStringLiteral("twin"), parse(R"({"glints": {"sound": "tick"}})"));
    library.lookups.clear();
    effects->setCharm(twin);
    EXPECT_EQ(lookedUp(), (QSet<QString>{"chime", "tick"}));
    ASSERT_TRUE(effects->ambience().description().has_value());
    EXPECT_EQ(*effects->ambience().description(), descriptions.value("twin"));
}

TEST_F(CharmEffectsTest, ADescriptionChangeStopsTheLoopsAndAnEqualOneKeepsThem)
{
    library.addTone(QStringLiteral("fizz"), 0.1);
    descriptions.insert(QStringLiteral("lantern"), parse(R"({"show": {"fuse": [0, 0, 1, 1, 2]}})"));
    descriptions.insert(QStringLiteral("twin"), parse(R"({"show": {"fuse": [0, 0, 1, 1, 2.0]}})"));
    auto effects = makeEffects();
    effects->setCharm(lantern);
    effects->sounds().play(QStringLiteral("fizz"), 0.55, 1, true);
    ASSERT_EQ(effects->sounds().loopNames(), QStringList{"fizz"});

    effects->setCharm(twin); // equal by value: 2 and 2.0
    EXPECT_EQ(effects->sounds().loopNames(), QStringList{"fizz"});

    effects->setCharm(plain);
    EXPECT_TRUE(effects->sounds().loopNames().isEmpty());
    EXPECT_FALSE(effects->show().active());
}

TEST_F(CharmEffectsTest, StepAdvancesByTheFrameGapCappedAtAQuarterSecond)
{
    auto effects = makeEffects();
    struct Frame {
        double now;
        bool resetBefore;
        double dt;
    };
    const Frame frames[] = {
        {100.0, false, 0},                               // the first frame after creation
        {100.016, false, 0.016}, {102.016, false, 0.25}, // a 2 s stall
        {102.032, false, 0.016}, {105.0, true, 0},       // the first frame after the driver stopped
        {105.1, false, 0.1},     {105.05, false, 0},     // a clock that steps back advances nothing
        {105.06, false, 0.01},   {NAN, false, 0},        {106.0, false, 0}, {106.2, false, 0.2},
    };
    for (const Frame& f : frames) {
        if (f.resetBefore)
            effects->resetTick();
        effects->step(f.now, true);
        EXPECT_NEAR(effects->lastStep(), f.dt, 1e-9) << f.now;
    }
}

TEST_F(CharmEffectsTest, ShowKickPushesAwayFromTheCordsVertical)
{
    auto effects = makeEffects();
    CharmPhysics& physics = canvas->physics;
    // Measures a kick by how far it moves the previous position pc, since velocity is the
    // difference between c and pc. A kick of 100 shifts pc.x by 100 / 240, about 0.417, and the
    // factor 240 turns that back into 100.
    const auto kickedVelocity = [&](double cx, bool away) {
        physics.settle();
        physics.c.x = cx;
        // Equal positions mean no velocity before the kick, so what is measured comes from the
        // kick alone.
        physics.pc = physics.c;
        // Put to sleep on purpose: a kick must wake the charm.
        physics.isAsleep = true;
        const Vec2 before = physics.pc;
        const double pAngle = physics.pAngle;
        const double yawVelocity = physics.yawVelocity;
        effects->show().host().kick(away, 100, 30, 2, 0.5);
        EXPECT_FALSE(physics.isAsleep);
        EXPECT_NEAR(yawVelocity + 0.5, physics.yawVelocity, 1e-9) << "twist is never mirrored";
        return std::tuple{(before.x - physics.pc.x) * 240, (before.y - physics.pc.y) * 240,
                          (pAngle - physics.pAngle) * 240};
    };
    const double ax = physics.anchor.x;
    struct Case {
        double cx;
        bool away;
        double vx, spin;
    };
    // With away set, the sideways push and the spin change sign when c.x is at or right of the
    // anchor, and keep it on the left. Without away, the side makes no difference. The vertical 30
    // is the same in all five cases.
    const Case cases[] = {
        {ax + 20, true, -100, -2}, {ax, true, -100, -2},     {ax - 20, true, 100, 2},
        {ax + 20, false, 100, 2},  {ax - 20, false, 100, 2},
    };
    for (const Case& c : cases) {
        const auto [vx, vy, spin] = kickedVelocity(c.cx, c.away);
        EXPECT_NEAR(vx, c.vx, 1e-6) << c.cx - ax << " " << c.away;
        EXPECT_NEAR(vy, 30, 1e-6);
        EXPECT_NEAR(spin, c.spin, 1e-6);
    }

    // The ambience's kick is never mirrored and never twists.
    physics.settle();
    // Right of the anchor, where the show's kick with away set would change sign.
    physics.c.x = ax + 20;
    physics.pc = physics.c;
    const double yawVelocity = physics.yawVelocity;
    effects->ambience().host().kick(100, 0, 1);
    EXPECT_NEAR((physics.c.x - physics.pc.x) * 240, 100, 1e-6);
    EXPECT_EQ(physics.yawVelocity, yawVelocity);
}

TEST_F(CharmEffectsTest, HostsReadTheCanvas)
{
    auto effects = makeEffects();
    CharmPhysics& physics = canvas->physics;
    physics.angle = 0.3;
    physics.size = 160;
    const FxShow::Host& show = effects->show().host();
    const CharmAmbience::Host& ambience = effects->ambience().host();

    EXPECT_EQ(show.size(), 160);
    EXPECT_EQ(ambience.size(), 160);
    EXPECT_DOUBLE_EQ(ambience.angle(), 0.3);
    for (const auto& [u, v] : {std::pair{0.5, 0.5}, {0.0, 0.0}, {1.0, 0.2}, {-0.5, 1.5}}) {
        EXPECT_EQ(show.artPoint(u, v), canvas->artPoint(u, v));
        EXPECT_EQ(ambience.screenPoint(u, v), canvas->artPoint(u, v));
    }
    EXPECT_NE(show.artPoint(0, 0), show.artPoint(1, 1)) << "the canvas has art, so the corners differ";

    // toBody undoes the rotation about the mass point.
    const QPointF c(physics.c.x, physics.c.y);
    const double a = physics.angle;
    const QPointF local(12, -7);
    const QPointF world =
        c
        + QPointF(local.x() * std::cos(a) - local.y() * std::sin(a), local.x() * std::sin(a) + local.y() * std::cos(a));
    const QPointF back = ambience.toBody(world);
    EXPECT_NEAR(back.x(), local.x(), 1e-9);
    EXPECT_NEAR(back.y(), local.y(), 1e-9);
    EXPECT_EQ(ambience.toBody(c), QPointF(0, 0));
}

TEST_F(CharmEffectsTest, AmbienceSoundPlaysOnceThroughTheCoordinatorsSounds)
{
    library.addTone(QStringLiteral("tick"), 0.1);
    auto effects = makeEffects();
    effects->ambience().host().sound(QStringLiteral("tick"), 3, 0.1);
    EXPECT_EQ(library.lookups, QStringList{"tick"});
    ASSERT_EQ(effects->sounds().oneShotCount(), 1u);
    EXPECT_TRUE(effects->sounds().loopNames().isEmpty());
    // The requested 3 and 0.1 do not reach the player unchanged: volume and rate both end up at
    // 0.5.
    EXPECT_FLOAT_EQ(effects->sounds().lastOneShot()->volume(), 0.5f);
    EXPECT_FLOAT_EQ(effects->sounds().lastOneShot()->rate(), 0.5f);

    library.soundEnabled = false;
    effects->ambience().host().sound(QStringLiteral("tick"), 1, 1);
    // The list still holds just the first lookup: with sound switched off, the name is not even
    // looked up.
    EXPECT_EQ(library.lookups, QStringList{"tick"});
}

TEST_F(CharmEffectsTest, DestroyingTheCoordinatorStopsItsLoops)
{
    library.addTone(QStringLiteral("fizz"), 0.1);
    library.addTone(QStringLiteral("hum"), 0.1);
    AudioCapture capture;
    {
        auto effects = makeEffects(capture.engine());
        effects->sounds().play(QStringLiteral("fizz"), 1, 1, true);
        // A second loop at another rate shows that destruction stops more than one loop.
        effects->sounds().play(QStringLiteral("hum"), 1, 1.5, true);
        AudioCapture::wait(0.3);
        effects.reset();
        // Recording goes on for 0.4 s after the coordinator is gone. The check asks for over 0.3 s
        // of silence, which leaves the loops about 0.1 s to fade out.
        AudioCapture::wait(0.4);
    }
    const velmora::test::CapturedSound sound = capture.finish();
    // Proves that the loops were heard at all; a recording of pure silence would otherwise pass
    // the next check.
    EXPECT_GT(sound.peak(), 0.2f);
    EXPECT_GT(sound.trailingSilence(quiet), 0.3);
}
