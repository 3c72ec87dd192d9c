#include "platform/QuietLog.hpp"

#include <QStringList>
#include <gtest/gtest.h>

using namespace velmora;

TEST(QuietLogTest, EachTopicIsHeldToItsBurstPerWindowAndTheRestIsSummedUp)
{
    QStringList lines;
    double now = 100;
    QuietLog log([&](const QString& line) { lines.append(line); }, [&] { return now; });

    for (int i = 0; i < 40; ++i)
        log.note("download", QStringLiteral("failure %1").arg(i));
    log.note("save", "could not save x");
    ASSERT_EQ(lines.size(), QuietLog::burst + 1);
    EXPECT_EQ(lines.first(), "velmora: failure 0");
    EXPECT_EQ(lines.at(QuietLog::burst - 1), QStringLiteral("velmora: failure %1").arg(QuietLog::burst - 1));
    EXPECT_EQ(lines.last(), "velmora: could not save x");

    // Still inside the window: nothing more.
    now += QuietLog::windowSeconds - 1;
    log.note("download", "late");
    EXPECT_EQ(lines.size(), QuietLog::burst + 1);

    // A new window starts with the count of what was left out, then the line itself.
    now += 2;
    log.note("download", "next\nline\x1b[31m");
    ASSERT_EQ(lines.size(), QuietLog::burst + 3);
    EXPECT_EQ(lines.at(lines.size() - 2),
              QStringLiteral("velmora: %1 more download messages were left out").arg(40 - QuietLog::burst + 1));
    // Control characters from outside input never reach the terminal.
    EXPECT_EQ(lines.last(), "velmora: next line [31m");

    const QString huge(100'000, u'x');
    log.note("catalog", huge);
    EXPECT_LT(lines.last().size(), 400);
}
