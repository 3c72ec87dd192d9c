#include "app/UrlCommand.hpp"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct Case {
    const char* text;
    std::optional<UrlCommand> expected;
};

const Case cases[] = {
    // host form, path form, any case of scheme and command
    {"velmora://bless", UrlCommand::bless}, {"velmora:bless", UrlCommand::bless},
    {"velmora:BLESS", UrlCommand::bless}, {"VELMORA://Bless", UrlCommand::bless},
    {"velmora://show", UrlCommand::show}, {"velmora://hide", UrlCommand::hide},
    {"velmora://settings", UrlCommand::settings}, {"velmora://gallery", UrlCommand::gallery},
    {"velmora:Gallery", UrlCommand::gallery},
    // the host decides; a path, query or fragment under it does not change the command
    {"velmora://hide/show", UrlCommand::hide}, {"velmora://show?x=1#y", UrlCommand::show},
    // another scheme, no scheme, unknown commands and text that is no URL
    {"http://show", std::nullopt}, {"file:///show", std::nullopt}, {"show", std::nullopt},
    {"velmora://unknown", std::nullopt}, {"velmora:", std::nullopt}, {"velmora://", std::nullopt},
    {"velmora:///bless", std::nullopt}, {"velmora:bless/", std::nullopt}, {"velmora://sh ow", std::nullopt},
    {"", std::nullopt}, {"velmora:show;rm -rf ~", std::nullopt}, {"::::", std::nullopt},
    {"velmora:../../show", std::nullopt},
};

} // namespace

TEST(UrlCommandTest, NamesItsCommandOrNothing)
{
    for (const Case& c : cases)
        EXPECT_EQ(urlCommand(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(UrlCommandTest, AnOverlongUrlNamesNothing)
{
    EXPECT_EQ(urlCommand(QStringLiteral("velmora://show?") + QString(4000, QLatin1Char('a'))), std::nullopt);
    EXPECT_EQ(urlCommand(QStringLiteral("velmora://show?") + QString(100, QLatin1Char('a'))), UrlCommand::show);
}
