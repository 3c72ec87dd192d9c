#include "app/UrlCommand.hpp"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// One text and the command it must give; nullopt means the text names no command.
struct Case {
    const char* text;
    std::optional<UrlCommand> expected;
};

const Case cases[] = {
    // host form, path form, any case of scheme and command
    {"velmora://bless", UrlCommand::bless},
    {"velmora:bless", UrlCommand::bless},
    {"velmora:BLESS", UrlCommand::bless},
    {"VELMORA://Bless", UrlCommand::bless},
    {"velmora://show", UrlCommand::show},
    {"velmora://hide", UrlCommand::hide},
    {"velmora://settings", UrlCommand::settings},
    {"velmora://gallery", UrlCommand::gallery},
    {"velmora:Gallery", UrlCommand::gallery},
    // the host decides; a path, query or fragment under it does not change the command
    {"velmora://hide/show", UrlCommand::hide},
    {"velmora://show?x=1#y", UrlCommand::show},
    // another scheme, no scheme, unknown commands and text that is no URL
    {"http://show", std::nullopt},
    {"file:///show", std::nullopt},
    {"show", std::nullopt},
    {"velmora://unknown", std::nullopt},
    {"velmora:", std::nullopt},
    {"velmora://", std::nullopt},
    {"velmora:///bless", std::nullopt},
    {"velmora:bless/", std::nullopt},
    {"velmora://sh ow", std::nullopt},
    {"", std::nullopt},
    {"velmora:show;rm -rf ~", std::nullopt},
    {"::::", std::nullopt},
    {"velmora:../../show", std::nullopt},
};

} // namespace

TEST(UrlCommandTest, NamesItsCommandOrNothing)
{
    // The text is added to a failure's message, as the loop would otherwise not show which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(urlCommand(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(UrlCommandTest, AnOverlongUrlNamesNothing)
{
    // The prefix has 15 characters, so this URL has 4015 and is refused for its length alone: the
    // next line has the same form with 115 characters and still names show.
    EXPECT_EQ(urlCommand(QStringLiteral("velmora://show?") + QString(4000, QLatin1Char('a'))), std::nullopt);
    EXPECT_EQ(urlCommand(QStringLiteral("velmora://show?") + QString(100, QLatin1Char('a'))), UrlCommand::show);
}

TEST(UrlCommandTest, ARefusalSaysWhyInOnePrintableLine)
{
    struct Refusal {
        const char* text;
        const char* startsWith; // empty: not refused
    };
    const Refusal refusals[] = {
        {"", ""},
        {"velmora://show", ""},
        {"velmora:Gallery", ""},
        {"http://example.org/", "not a velmora: link: http://example.org/ "},
        {"show", "not a velmora: link: show "},
        // A velmora: link naming no command reaches the app, which ignores it.
        {"velmora://frob", ""},
        {"velmora:nothing", ""},
        {"velmora:", ""},
        {"x\x1b]0;pwned\x07y", "not a velmora: link: x?]0;pwned?y "},
    };
    for (const Refusal& r : refusals) {
        const QString refusal = urlCommandRefusal(QString::fromUtf8(r.text));
        if (*r.startsWith != '\0') {
            EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(r.startsWith)))
                << r.text << " -> " << refusal.toStdString();
        }
        EXPECT_EQ(refusal.isEmpty(), *r.startsWith == '\0') << r.text;
        EXPECT_FALSE(refusal.contains('\n'));
    }
    const QString longOne = urlCommandRefusal(QStringLiteral("velmora://") + QString(5000, QLatin1Char('z')));
    EXPECT_TRUE(longOne.startsWith(QStringLiteral("not a velmora: link: velmora://zzz")));
    EXPECT_LT(longOne.size(), 200);
}
