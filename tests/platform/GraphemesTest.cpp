/*
 * Checks text cutting by visible characters instead of code units, and the strict check for UUID
 * text.
 */
#include "platform/Graphemes.hpp"

#include <gtest/gtest.h>

using namespace velmora;

TEST(GraphemesTest, CutsWholeUserPerceivedCharacters)
{
    struct Row {
        QString text;
        qsizetype count;
        QString prefix2;
    };
    // Four emoji held together by three joiners: 11 UTF-16 units that count as one character.
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    const QString thumbs = QString::fromUtf8("👍🏽");
    const QString accent = QString::fromUtf8("e\u0301");
    // Flags are pairs of regional indicators, so six of them in a row must count as three, and a
    // prefix of two keeps four.
    const Row rows[] = {
        {family + family + family, 3, family + family},
        {QString::fromUtf8("🇯🇵🇮🇳🇹🇷"), 3, QString::fromUtf8("🇯🇵🇮🇳")},
        {thumbs + thumbs + "x", 3, thumbs + thumbs},
        {accent + accent + accent, 3, accent + accent},
        {"a", 1, "a"},
        {"", 0, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(graphemeCount(row.text), row.count) << row.text.toStdString();
        EXPECT_EQ(graphemePrefix(row.text, 2), row.prefix2) << row.text.toStdString();
    }
    EXPECT_EQ(graphemePrefix("abc", 0), "");
}

TEST(GraphemesTest, UuidText)
{
    EXPECT_TRUE(isUuidText("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"));
    EXPECT_TRUE(isUuidText("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"));
    // Only the plain form with dashes passes, in either letter case.
    EXPECT_FALSE(isUuidText("0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"));
    EXPECT_FALSE(isUuidText("{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}"));
    EXPECT_FALSE(isUuidText("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5g"));
    EXPECT_FALSE(isUuidText("../../../../etc/passwd/aaaaaaaaaaaaaa"));
}
