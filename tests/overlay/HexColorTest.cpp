#include "overlay/HexColor.hpp"

#include <gtest/gtest.h>

#include <QString>

using namespace velmora;

namespace {

struct HexCase {
    const char16_t* text;
    int red;
    int green;
    int blue;
};

// Names the case by its text, so test names are stable and readable.
void PrintTo(const HexCase& c, std::ostream* os)
{
    *os << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

class HexColorTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexColorTest, ReadsTheLow24BitsOrGivesBlack)
{
    const HexCase c = GetParam();
    const QColor color = colorFromHex(QString::fromUtf16(c.text));
    EXPECT_EQ(color.red(), c.red) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(color.green(), c.green) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(color.blue(), c.blue) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(color.alpha(), 255);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexColorTest,
    ::testing::Values(HexCase{u"#FFAA00", 255, 170, 0}, HexCase{u"#ffaa00", 255, 170, 0}, HexCase{u"", 0, 0, 0},
                      HexCase{u"#", 0, 0, 0}, HexCase{u"#GG0000", 0, 0, 0}, HexCase{u"#80FF0000", 255, 0, 0},
                      HexCase{u"xFF0000", 255, 0, 0}, HexCase{u"#0xFF", 0, 0, 0}, HexCase{u"# FF0000", 0, 0, 0},
                      HexCase{u"#FF0000 ", 0, 0, 0}, HexCase{u"#+00FF00", 0, 255, 0}, HexCase{u"#-", 0, 0, 0},
                      HexCase{u"#-1", 255, 255, 255}, HexCase{u"#7FFFFFFFFFFFFFFF", 255, 255, 255},
                      HexCase{u"#8000000000000000", 0, 0, 0}, HexCase{u"#FFFFFFFFFFFFFFFFFF", 0, 0, 0},
                      HexCase{u"#-8000000000000000", 0, 0, 0}, HexCase{u"#-8000000000000001", 0, 0, 0},
                      HexCase{u"\U0001F340"
                              u"0000FF",
                              0, 0, 255}));

TEST(HexColorParseTest, SignedRangeIsExact)
{
    EXPECT_EQ(parseHex64(u"7FFFFFFFFFFFFFFF"), std::numeric_limits<qint64>::max());
    // The minimum ends in 24 zero bits, so as a colour it looks like a failed parse; here the two
    // differ.
    EXPECT_EQ(parseHex64(u"-8000000000000000"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(parseHex64(u"8000000000000000"), std::nullopt);
    EXPECT_EQ(parseHex64(u"-10"), -16);
    EXPECT_EQ(parseHex64(u"+"), std::nullopt);
    EXPECT_EQ(parseHex64(u"0x10"), std::nullopt);
}

TEST(HexColorLevelTest, HighlightAndShadowBlendTowardWhiteAndBlack)
{
    const QColor base = QColor::fromRgbF(0.5f, 0.2f, 0.0f, 0.5f);
    // Each channel goes half the way to 1: green is 0.2 + 0.8 x 0.5 = 0.6.
    const QColor light = highlighted(base, 0.5);
    EXPECT_NEAR(light.redF(), 0.75, 1e-3);
    EXPECT_NEAR(light.greenF(), 0.6, 1e-3);
    EXPECT_NEAR(light.blueF(), 0.5, 1e-3);
    EXPECT_NEAR(light.alphaF(), 0.5, 1e-3);
    // Each channel is scaled by 1 - 0.2: red is 0.5 x 0.8 = 0.4.
    const QColor dark = darkened(base, 0.2);
    EXPECT_NEAR(dark.redF(), 0.4, 1e-3);
    EXPECT_NEAR(dark.greenF(), 0.16, 1e-3);
    EXPECT_NEAR(dark.alphaF(), 0.5, 1e-3);
}

} // namespace
