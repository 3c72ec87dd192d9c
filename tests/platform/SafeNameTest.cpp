#include "platform/SafeName.hpp"

#include <gtest/gtest.h>

using namespace velmora;

TEST(SafeNameTest, NamesAreOnePathComponent)
{
    struct Row {
        QString name;
        bool safe;
    };
    const Row rows[] = {
        {"nazar", true},
        {"drishti_Bommai-2", true},
        {"", false},
        {"../x", false},
        {"a/b", false},
        {".hidden", false},
        {"a b", false},
        {"na\u00efve", false},
        {"a\\b", false},
        {QString(128, 'a'), true},
        {QString(300, 'a'), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(isSafeName(row.name), row.safe) << row.name.toStdString();
}

TEST(SafeNameTest, KeyForm)
{
    struct Row {
        QString key;
        QString name;
        bool valid;
    };
    // A valid key is the exact name, 16 lowercase hex digits and a short extension, joined by
    // dots. The other rows break one part at a time, such as 15 digits or a slash in the
    // extension.
    const Row rows[] = {
        {"nazar.ba7816bf8f01cfea.png", "nazar", true},
        {"nazar.ba7816bf8f01cfea.m4a", "nazar", true},
        {"nazar.ba7816bf8f01cfea.png", "naz", false},
        {"nazar.BA7816BF8F01CFEA.png", "nazar", false},
        {"nazar.ba7816bf8f01cfe.png", "nazar", false},
        {"nazar.ba7816bf8f01cfea.", "nazar", false},
        {"nazar.ba7816bf8f01cfea.toolongext", "nazar", false},
        {"nazar.ba7816bf8f01cfea.p/g", "nazar", false},
        {"../x.ba7816bf8f01cfea.png", "../x", false},
        {"nazar.ba7816bf8f01cfea", "nazar", false},
        {".ba7816bf8f01cfea.png", "", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(isFileKeyFor(row.key, row.name), row.valid) << row.key.toStdString();
}

TEST(SafeNameTest, KeyOfBytes)
{
    EXPECT_EQ(makeFileKey("nazar", "abc", "png"), "nazar.ba7816bf8f01cfea.png");
    EXPECT_TRUE(fileKeyMatches("nazar.ba7816bf8f01cfea.png", "nazar", "abc"));
    // Only the last digit differs from the real key, so the whole digest has to be compared.
    EXPECT_FALSE(fileKeyMatches("nazar.ba7816bf8f01cfeb.png", "nazar", "abc"));
    EXPECT_FALSE(fileKeyMatches("nazar.ba7816bf8f01cfea.png", "other", "abc"));
    EXPECT_FALSE(fileKeyMatches("nazar.ba7816bf8f01cfea.png", "nazar", "abd"));
}
