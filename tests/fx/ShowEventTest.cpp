#include "fx/ShowEvent.hpp"
#include "fx/ShowKeys.hpp"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Malformed text parses to a null document whose object is empty, so a typo in a case reads as all
// defaults instead of raising an error.
ShowEvent read(const char* json)
{
    return ShowEvent::read(QJsonDocument::fromJson(QByteArray(json)).object());
}

using Range = ShowEvent::Range;

} // namespace

TEST(ShowEventTest, AnEmptyObjectHasEveryDefault)
{
    const ShowEvent e = read("{}");
    EXPECT_EQ(e.type, QString());
    EXPECT_EQ(e.t, 0);
    EXPECT_EQ(e.env, (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_EQ(e.v, Range(100, 200));
    EXPECT_EQ(e.life, Range(0.5, 1));
    EXPECT_EQ(e.vxR, Range(0, 0));
    EXPECT_TRUE(e.at.empty());
    EXPECT_TRUE(e.paths.empty());
    EXPECT_FALSE(e.colors.has_value());
    EXPECT_FALSE(e.name.has_value());
    EXPECT_EQ(e.vol, 0.8);
    EXPECT_EQ(e.n, 20);
    EXPECT_EQ(e.rate, 60);
    EXPECT_EQ(e.dir, -90);
    EXPECT_EQ(e.frac, 0.88);
    EXPECT_EQ(e.charWidth, 3.2);
    EXPECT_EQ(e.col, 0xFFF4DCu);
    EXPECT_EQ(e.glowColor, 0u);
    EXPECT_EQ(e.burst, 0u);
    // Joined with ||, so a single flag that defaults to true fails the check.
    EXPECT_FALSE(e.away || e.random || e.reach || e.glowKind || e.streamers);
    EXPECT_EQ(e.reachNow, -1);
    EXPECT_EQ(e.phase, 0);
}

TEST(ShowEventTest, TimesAndTheEnvelopeDeriveFromEachOther)
{
    struct Case {
        const char* json;
        double t, t0, t1;
        std::array<double, 4> env;
    };
    // A missing t0 takes t, and with only t given t1 takes it too; t itself is not filled from t0.
    // The envelope is used only with exactly four entries, otherwise it becomes t0, t0, t1, t1, so
    // t0 = 1 and t1 = 3 give 1, 1, 3, 3. In a four-entry envelope a non-number turns into 0 and
    // the rest is kept. An explicit envelope does not change t0 or t1.
    const Case cases[] = {
        {R"({"t": 2})", 2, 2, 2, {2, 2, 2, 2}},
        {R"({"t0": 1, "t1": 3})", 0, 1, 3, {1, 1, 3, 3}},
        {R"({"t": 1, "t1": 4})", 1, 1, 4, {1, 1, 4, 4}},
        {R"({"t0": 1, "t1": 3, "env": [0, 1, 2]})", 0, 1, 3, {1, 1, 3, 3}},
        {R"({"t0": 1, "t1": 3, "env": [0, 1, 2, 3, 4]})", 0, 1, 3, {1, 1, 3, 3}},
        {R"({"env": [0, 1, 2, 3]})", 0, 0, 0, {0, 1, 2, 3}},
        {R"({"env": [0, "x", 2, 3]})", 0, 0, 0, {0, 0, 2, 3}},
        {R"({"t": true, "t0": "1"})", 1, 1, 1, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const ShowEvent e = read(c.json);
        EXPECT_EQ(e.t, c.t) << c.json;
        EXPECT_EQ(e.t0, c.t0) << c.json;
        EXPECT_EQ(e.t1, c.t1) << c.json;
        EXPECT_EQ(e.env, c.env) << c.json;
    }
}

TEST(ShowEventTest, EnvelopeIsATrapezoid)
{
    struct Case {
        std::array<double, 4> env;
        double t;
        double strength;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 0, 0},      {{0, 1, 2, 3}, 0.5, 0.5}, {{0, 1, 2, 3}, 1, 1}, {{0, 1, 2, 3}, 1.5, 1},
        {{0, 1, 2, 3}, 2.5, 0.5},  {{0, 1, 2, 3}, 3, 0},     {{0, 1, 2, 3}, 4, 0}, {{1, 1, 3, 3}, 1, 0},
        {{1, 1, 3, 3}, 2, 1},      {{1, 1, 3, 3}, 3, 0},     {{2, 2, 2, 2}, 2, 0}, {{0, 2, 1, 3}, 1.5, 0.75},
        {{0, 2, 1, 3}, 2.5, 0.25},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ShowEvent::envelope(c.env, c.t), c.strength) << c.t;
}

TEST(ShowEventTest, RangesTakeTwoNumbersOrOne)
{
    struct Case {
        const char* json;
        Range v;
    };
    const Case cases[] = {
        {R"({"v": 50})", {50, 50}},       {R"({"v": [50]})", {100, 200}},      {R"({"v": [50, 80, 120]})", {50, 80}},
        {R"({"v": "fast"})", {100, 200}}, {R"({"v": [50, "x"]})", {100, 200}}, {R"({"v": [50, 80, "x"]})", {100, 200}},
        {R"({"v": [true, 3]})", {1, 3}},  {R"({"v": false})", {0, 0}},         {R"({"v": []})", {100, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.json).v, c.v) << c.json;
    EXPECT_EQ(read(R"({"vx": [-20, 20], "life": 2})").vxR, Range(-20, 20));
    EXPECT_EQ(read(R"({"life": 2})").life, Range(2, 2));
}

TEST(ShowEventTest, PathsColoursNamesAndFlags)
{
    ShowEvent e = read(R"({"path": [[0.1, 0.2], [0.5]]})");
    ASSERT_EQ(e.paths.size(), 1u);
    // The short point [0.5] becomes (0, 0) instead of being dropped, so later points keep their
    // positions.
    EXPECT_EQ(e.paths[0], (std::vector<double>{0.1, 0.2, 0, 0}));
    e = read(R"({"paths": [[[0, 0], [1, 1]], 7], "path": [[9, 9]]})");
    // An array under "paths" wins over "path", and its entry 7 stays as an empty path so that
    // indexes still match the list.
    ASSERT_EQ(e.paths.size(), 2u);
    EXPECT_EQ(e.paths[0], (std::vector<double>{0, 0, 1, 1}));
    EXPECT_TRUE(e.paths[1].empty());
    // Here "paths" is not an array, so the single "path" is used. One bad coordinate zeroes the
    // whole point, including the valid 1 beside it.
    e = read(R"({"paths": 3, "path": [[9, 8], ["a", 1]]})");
    ASSERT_EQ(e.paths.size(), 1u);
    EXPECT_EQ(e.paths[0], (std::vector<double>{9, 8, 0, 0}));

    // An empty list counts as no list at all, so callers need not handle an empty palette here.
    EXPECT_FALSE(read(R"({"colors": []})").colors.has_value());
    e = read(R"({"colors": ["red", "#00FF00", 5], "pathColors": ["gold"]})");
    ASSERT_TRUE(e.colors.has_value());
    // The unreadable 5 becomes white and keeps its place, so the palette is as long as the list.
    EXPECT_EQ(*e.colors, (ShowEvent::Palette{0xFF4D4D, 0x00FF00, 0xFFFFFF}));
    ASSERT_TRUE(e.pathColors.has_value());
    EXPECT_EQ(e.pathColors->size(), 1u);

    // The cycle's white is the show's warm white, not the colour list's pure white.
    e = read(R"({"colorCycle": [["red", 3], "gold", []]})");
    // Entries that are not arrays, such as "gold", keep their slot as empty palettes, so positions
    // in the cycle do not shift.
    ASSERT_EQ(e.colorCycle.size(), 3u);
    EXPECT_EQ(e.colorCycle[0], (ShowEvent::Palette{0xFF4D4D, 0xFFF4DC}));
    EXPECT_TRUE(e.colorCycle[1].empty());
    EXPECT_TRUE(e.colorCycle[2].empty());

    // The name is taken from "sound" when "name" is not a string; a valid "name" comes first.
    EXPECT_EQ(read(R"({"name": 5, "sound": "chime"})").name, QStringLiteral("chime"));
    EXPECT_EQ(read(R"({"name": "pop", "sound": "chime"})").name, QStringLiteral("pop"));
    EXPECT_FALSE(read(R"({"name": 5})").name.has_value());

    // The kind is matched with its case, so "Glow" does not count. Flags accept booleans and
    // non-zero numbers, but a string such as "yes" reads as false.
    e = read(R"({"kind": "Glow", "away": 2, "random": true, "reach": 0, "streamers": 1})");
    EXPECT_FALSE(e.glowKind);
    EXPECT_TRUE(e.away);
    EXPECT_TRUE(e.random);
    EXPECT_FALSE(e.reach);
    EXPECT_TRUE(e.streamers);
    EXPECT_TRUE(read(R"({"kind": "glow"})").glowKind);
    EXPECT_FALSE(read(R"({"away": "yes"})").away);

    e = read(R"({"color": "red", "glowColor": "#102030", "burst": "nope", "pitch": 1.5, "width": 3,
                 "twist": 4, "smokeRate": 9, "charWidth": 2, "vy": -300, "n": true})");
    EXPECT_EQ(e.col, 0xFF4D4Du);
    EXPECT_EQ(e.glowColor, 0x102030u);
    // An unreadable colour gives 0 here, the field's default, not the white used inside colour
    // lists.
    EXPECT_EQ(e.burst, 0u);
    EXPECT_EQ(e.pitch, 1.5);
    EXPECT_EQ(e.width, 3);
    EXPECT_EQ(e.twist, 4);
    EXPECT_EQ(e.smoke, 9);
    EXPECT_EQ(e.charWidth, 2);
    // The value of "vy" is stored with its sign unchanged.
    EXPECT_EQ(e.vyUp, -300);
    EXPECT_EQ(e.n, 1);
}

TEST(ShowEventTest, OurKeysNeverMeetTheSharedOnes)
{
    const char* ours[] = {ShowKeys::pathColors, ShowKeys::pitch,     ShowKeys::width,
                          ShowKeys::twist,      ShowKeys::smokeRate, ShowKeys::charWidth,
                          ShowKeys::color,      ShowKeys::glowColor, ShowKeys::streamers};
    for (const char* key : ours)
        for (const char* shared : {"rate", "r", "colors"})
            EXPECT_NE(QString::fromLatin1(key).toLower(), QString::fromLatin1(shared)) << key;
}

TEST(ShowEventTest, NumbersTakeTheirDefaultsAndT1FollowsT0)
{
    const ShowEvent e = read("{}");
    struct Case {
        const char* name;
        double value, standard;
    };
    const Case cases[] = {
        {"pitch", e.pitch, 1},
        {"r", e.r, 10},
        {"width", e.width, 1.5},
        {"gravity", e.gravity, 200},
        {"drag", e.drag, 2},
        {"spread", e.spread, 20},
        {"splits", e.splits, 0},
        {"power", e.power, 1},
        {"spin", e.spin, 0},
        {"twist", e.twist, 0},
        {"height", e.height, 150},
        {"shake", e.shake, 24},
        {"stagger", e.stagger, 0},
        {"dur", e.dur, 4},
        {"glow", e.glow, 0},
        {"smoke", e.smoke, 0},
        {"cone", e.cone, 0},
        {"rise", e.rise, 25},
        {"cyclePeriod", e.cyclePeriod, 0.5},
        {"flicker", e.flicker, 0},
        {"lifeAdd", e.lifeAdd, 0},
        {"smokeR", e.smokeR, 12},
        {"smokeLife", e.smokeLife, 1.6},
        {"smokeRise", e.smokeRise, 30},
        {"vy", e.vyUp, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.standard) << c.name;

    // "t1" defaults to "t0", not to "t", and the envelope to [t0, t0, t1, t1].
    const ShowEvent late = read(R"({"t": 1, "t0": 2})");
    EXPECT_EQ(late.t1, 2);
    EXPECT_EQ(late.env, (std::array<double, 4>{2, 2, 2, 2}));
    const ShowEvent span = read(R"({"t": 1, "t0": 2, "t1": 5})");
    EXPECT_EQ(span.env, (std::array<double, 4>{2, 2, 5, 5}));
}
