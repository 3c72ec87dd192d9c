#include "fx/FxData.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

// Malformed JSON is reported here with its text, yet the test goes on, because a function that
// returns a value cannot use ASSERT_*. If the top level is not an object, doc.object() is empty,
// so callers must pass text in braces.
QJsonObject parse(const char* json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

const QString x = QStringLiteral("x");

} // namespace

TEST(FxDataTest, NumbersReadBooleansAsOneAndZeroAndEverythingElseAsTheDefault)
{
    struct Case {
        const char* json;
        double expected;
    };
    const Case cases[] = {
        {"3", 3},    {"-2.5", -2.5}, {"true", 1}, {"false", 0},     {"\"12\"", 7},
        {"[12]", 7}, {"{}", 7},      {"null", 7}, {"1e300", 1e300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FxData::f(parse((QByteArray("{\"x\":") + c.json + "}").constData()), x, 7), c.expected) << c.json;
    EXPECT_EQ(FxData::f(QJsonObject{}, x, 7), 7) << "absent dictionary";
    EXPECT_EQ(FxData::f(parse(R"({"y":3})"), x, 7), 7) << "missing key";
    EXPECT_EQ(FxData::f(parse(R"({"X":3})"), x, 7), 7) << "keys are case-sensitive";
}

// The finite reader of an element's inner numbers: what f() reads, but never an infinity or NaN.
TEST(FxDataTest, FiniteNumbersFallBackOnInfinityAndNaN)
{
    const struct {
        QJsonValue value;
        double expected;
    } cases[] = {
        {3.5, 3.5}, {true, 1}, {"3", 7}, {QJsonValue(), 7}, {qInf(), 7}, {-qInf(), 7}, {qQNaN(), 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FxData::number(QJsonObject{{"x", c.value}}, "x", 7), c.expected) << c.value.toDouble();
    EXPECT_EQ(FxData::number(QJsonObject{}, "x", 7), 7) << "missing key";
}

TEST(FxDataTest, NumberListsTakeZeroForOtherElements)
{
    struct Case {
        const char* json;
        std::optional<QList<double>> expected;
    };
    // An unreadable element becomes 0 and keeps its place, so later indexes do not shift. The
    // optional keeps an empty list apart from a value that is no list at all. Unlike in f(), true
    // counts as 0 here.
    const Case cases[] = {
        {R"([1, "x", 2.5])", QList<double>{1, 0, 2.5}},
        {"[true, false, null, [3], {}]", QList<double>{1, 0, 0, 0, 0}},
        {"[]", QList<double>{}},
        {"5", std::nullopt},
        {"\"1,2\"", std::nullopt},
        {"{\"0\": 1}", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FxData::floats(parse((QByteArray("{\"x\":") + c.json + "}").constData()), x), c.expected) << c.json;
    EXPECT_EQ(FxData::floats(QJsonObject{}, x), std::nullopt);
}

TEST(FxDataTest, GridRowsAreNumberListsOrEmpty)
{
    using Grid = QList<QList<double>>;
    // The 5 becomes an empty row instead of being dropped, so three elements give three rows.
    EXPECT_EQ(FxData::grid(parse(R"({"x": [[0.3, 0.4], 5, []]})"), x), (Grid{{0.3, 0.4}, {}, {}}));
    EXPECT_EQ(FxData::grid(parse(R"({"x": [[1, "a"], ["b"]]})"), x), (Grid{{1, 0}, {0}}));
    EXPECT_TRUE(FxData::grid(parse(R"({"x": 5})"), x).isEmpty());
    EXPECT_TRUE(FxData::grid(parse(R"({"y": [[1]]})"), x).isEmpty());
    EXPECT_TRUE(FxData::grid(QJsonObject{}, x).isEmpty());
}

TEST(FxDataTest, ColoursAreNamesOrSixHexDigits)
{
    constexpr std::uint32_t fallback = 0x123456;
    struct Case {
        QJsonValue value;
        std::uint32_t expected;
    };
    // The inputs with a prefix, sign or space, such as "#0x1234" and "# 12345", are seven
    // characters long like a good colour, so a length check alone would let them through. Names
    // must match exactly, including case and spaces.
    const Case cases[] = {
        {QStringLiteral("#ff9a3c"), 0xFF9A3C},
        {QStringLiteral("#FF9A3C"), 0xFF9A3C},
        {QStringLiteral("#000000"), 0x000000},
        {QStringLiteral("#FF9A3C00"), fallback},
        {QStringLiteral("FF9A3C"), fallback},
        {QStringLiteral("#0x1234"), fallback},
        {QStringLiteral("#+12345"), fallback},
        {QStringLiteral("# 12345"), fallback},
        {QStringLiteral("#12345 "), fallback},
        {QStringLiteral("#-12345"), fallback},
        {QStringLiteral("#FFF"), fallback},
        {QStringLiteral("#GGGGGG"), fallback},
        {QStringLiteral("#１２３４５６"), fallback}, // full-width digits
        {QStringLiteral("gold"), 0xFFC85A},
        {QStringLiteral("paper"), 0xD8322E},
        {QStringLiteral("Gold"), fallback},
        {QStringLiteral("gray"), fallback},
        {QStringLiteral("gold "), fallback},
        {QJsonValue(0xFF9A3C), fallback},
        {QJsonValue(true), fallback},
        {QJsonValue(), fallback},
        {QJsonValue(QJsonValue::Undefined), fallback},
        {QJsonArray{QStringLiteral("gold")}, fallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FxData::color(c.value, fallback), c.expected) << c.value.toString().toStdString();
}

TEST(FxDataTest, NamedColoursAreTheThirteen)
{
    EXPECT_EQ(FxData::named().size(), 13);
    EXPECT_EQ(FxData::named().value(QStringLiteral("grey")), 0x8A8580u);
    EXPECT_EQ(FxData::named().value(QStringLiteral("teal")), 0x2FD3C0u);
}

TEST(FxDataTest, ColourListsTurnUnreadableElementsWhite)
{
    const QList<std::uint32_t> fallback{0x010203};
    EXPECT_EQ(FxData::colors(parse(R"({"x": ["gold", 7, "#00FF00"]})"), x, fallback),
              (QList<std::uint32_t>{0xFFC85A, 0xFFFFFF, 0x00FF00}));
    // An empty list takes the fallback here, whereas floats() returns it as an empty list.
    EXPECT_EQ(FxData::colors(parse(R"({"x": []})"), x, fallback), fallback);
    EXPECT_EQ(FxData::colors(parse(R"({"x": "gold"})"), x, fallback), fallback);
    EXPECT_EQ(FxData::colors(parse(R"({"x": 3})"), x, std::nullopt), std::nullopt);
    EXPECT_EQ(FxData::colors(QJsonObject{}, x, fallback), fallback);
}

TEST(FxDataTest, SoundWalkCollectsSoundLoopAndEngineAtAnyDepth)
{
    const QJsonObject fx = parse(R"({
        "sound": "top",
        "show": {"events": [{"at": 0, "sound": "bang"}, {"at": 1, "loop": "fizz"}, {"name": "notCollected"}],
                 "variants": [[{"sound": "deep"}]]},
        "rev": {"engine": "diesel", "exhaust": [0.1, 0.2, 0.3]},
        "tap": "sound",
        "other": {"sound": 5, "loop": ["inList"], "engine": {"sound": "inner"}}
    })");
    // The set starts with one entry to show that the walk adds to what the caller passes in and
    // does not clear it.
    QSet<QString> found{QStringLiteral("chime")};
    FxData::sounds(fx, found);
    EXPECT_EQ(found, (QSet<QString>{QStringLiteral("chime"), QStringLiteral("top"), QStringLiteral("bang"),
                                    QStringLiteral("fizz"), QStringLiteral("deep"), QStringLiteral("engine_diesel"),
                                    QStringLiteral("inner")}));
    // "inList" is not a name: inside an array a string has no key, and only the key makes a string a sound.

    QSet<QString> none;
    FxData::sounds(QJsonValue(QStringLiteral("bang")), none);
    FxData::sounds(QJsonValue(3), none);
    FxData::sounds(QJsonValue(), none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(FxDataTest, VersionGateComparesAsANumber)
{
    struct Case {
        const char* v;
        bool tooNew;
    };
    const Case cases[] = {
        {"2", true},     {"1.9", false},    {"1.5", false}, {"1", false},  {"\"2\"", false}, {"true", false},
        {"1e300", true}, {"-1e300", false}, {"2.0", true},  {"-5", false}, {"[3]", false},   {"{}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FxData::isTooNew(parse((QByteArray(R"({"show": {}, "v":)") + c.v + "}").constData())), c.tooNew)
            << c.v;
    EXPECT_FALSE(FxData::isTooNew(parse(R"({"show": {}})")));
}

TEST(FxDataTest, DeepEqualityComparesNumbersByValue)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {R"({"a": 1})", R"({"a": 1.0})", true},
        {R"({"a": 1})", R"({"a": true})", true},
        {R"({"a": 0})", R"({"a": false})", true},
        {R"({"a": 1})", R"({"a": "1"})", false},
        {R"({"a": [1, {"b": "c"}]})", R"({"a": [1.0, {"b": "c"}]})", true},
        {R"({"a": [1, {"b": "c"}]})", R"({"a": [1, {"b": "d"}]})", false},
        {R"({"a": [1, 2]})", R"({"a": [2, 1]})", false},
        {R"({"a": [1]})", R"({"a": [1, 1]})", false},
        {R"({"a": null})", R"({"a": null})", true},
        {R"({"a": null})", R"({})", false},
        {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", true},
        {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
        {R"({"a": {}})", R"({"a": []})", false},
    };
    for (const Case& c : cases) {
        // Both directions are compared because a walk over the keys of one side alone would accept
        // {"a": 1} against {"a": 1, "b": 2} one way round.
        EXPECT_EQ(FxData::same(parse(c.a), parse(c.b)), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(FxData::same(parse(c.b), parse(c.a)), c.same) << c.b << " vs " << c.a;
    }
}

TEST(FxDataTest, ClampedRefusesNonFiniteValues)
{
    // The arguments are value, lower bound, upper bound and fallback. The fallback 1 differs from
    // both bounds, so the infinities show that they are replaced and not clamped to 0 or 2.
    EXPECT_EQ(FxData::clamped(5, 0, 2, 1), 2);
    EXPECT_EQ(FxData::clamped(-5, 0, 2, 1), 0);
    EXPECT_EQ(FxData::clamped(0.5, 0, 2, 1), 0.5);
    EXPECT_EQ(FxData::clamped(NAN, 0, 2, 1), 1);
    EXPECT_EQ(FxData::clamped(INFINITY, 0, 2, 1), 1);
    EXPECT_EQ(FxData::clamped(-INFINITY, 0, 2, 1), 1);
}
