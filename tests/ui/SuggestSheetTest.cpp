#include "ui/SuggestSheet.hpp"

#include "velmora/BuildConfig.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// What the hand-off did, with the handlers it was given.
struct Recorder {
    std::optional<QString> mailer;
    std::optional<QString> browser;
    QList<QUrl> opened;
    QStringList clipboard;
    // Whether the desktop starts something for an address.
    bool opens = true;

    Feedback::Services services()
    {
        Feedback::Services s;
        s.handler = [this](const QString& scheme) { return scheme == "mailto" ? mailer : browser; };
        s.open = [this](const QUrl& url) {
            opened << url;
            return opens;
        };
        s.setClipboard = [this](const QString& text) { clipboard << text; };
        return s;
    }
};

QString queryValue(const QUrl& url, const QString& key)
{
    // Decoded the way a mail application does: "+" would be a space.
    QString query = url.query(QUrl::FullyEncoded);
    // A raw plus becomes a space here while %2B is left alone, so an unescaped "C++" would come
    // back as "C" and two spaces and fail the comparison.
    query.replace('+', ' ');
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

TEST(FeedbackTest, EveryReservedCharacterArrivesIntact)
{
    const struct {
        QString subject, body;
    } rows[] = {
        {"Charm suggestion: C++", "Charm: C++\nFrom: a & b\nMeaning: 1+1=2 ?#%\nReply to: me+tag@example.org"},
        {"Charm suggestion: Ōmamori 🧿",
         "Charm: Ōmamori 🧿\nFrom: 日本\nMeaning: e\u0301 👩\u200D👩\u200D👧"},
        {"Charm suggestion:  spaced ", "Charm:  spaced \nFrom: \nMeaning: \nReply to: no reply needed"},
    };
    for (const auto& row : rows) {
        const QUrl mail = Feedback::mailUrl("charms@velmora.app", row.subject, row.body);
        ASSERT_TRUE(mail.isValid()) << qPrintable(row.subject);
        EXPECT_EQ(mail.scheme(), "mailto");
        EXPECT_EQ(mail.path(), "charms@velmora.app");
        EXPECT_FALSE(mail.toEncoded().contains('+')) << mail.toEncoded().constData();
        EXPECT_EQ(queryValue(mail, "subject"), row.subject);
        EXPECT_EQ(queryValue(mail, "body"), row.body);

        const QUrl compose =
            Feedback::composeUrl("https://mail.example.com/mail/", "charms@velmora.app", row.subject, row.body);
        EXPECT_EQ(compose.host(), "mail.example.com");
        EXPECT_EQ(compose.path(), "/mail/");
        EXPECT_EQ(queryValue(compose, "view"), "cm");
        EXPECT_EQ(queryValue(compose, "fs"), "1");
        EXPECT_EQ(queryValue(compose, "to"), "charms@velmora.app");
        EXPECT_EQ(queryValue(compose, "su"), row.subject);
        EXPECT_EQ(queryValue(compose, "body"), row.body);
        // The items come in this order.
        EXPECT_TRUE(compose.query().startsWith("view=cm&fs=1&to="));
    }
}

TEST(FeedbackTest, LongBodiesAreCutAtACharacterBoundary)
{
    const QString family = QString::fromUtf8("👩\u200D👩\u200D👧");
    // The family is one visible character of 8 UTF-16 units, and just 2 units of room remain. A
    // cut at the limit would leave a lone woman, so the whole sequence has to go and the result is
    // 2 units short.
    QString body = QString(Feedback::maxBodyLength - 2, u'a') + family + "tail";
    const QString cut = Feedback::boundedBody(body);
    EXPECT_EQ(cut, QString(Feedback::maxBodyLength - 2, u'a'));
    EXPECT_EQ(Feedback::boundedBody("short"), "short");
    // mailUrl applies the limit itself. Single-unit letters can be cut anywhere, so the length is
    // exactly the maximum.
    const QUrl mail = Feedback::mailUrl("charms@velmora.app", "s", QString(20000, u'x'));
    EXPECT_EQ(queryValue(mail, "body").size(), Feedback::maxBodyLength);
}

TEST(FeedbackTest, HandOffPaths)
{
    // The mail application is used when a mailto handler exists and differs from the browser. With
    // no handler at all the webmail page is still tried.
    const struct {
        std::optional<QString> mailer, browser;
        bool mailApp;
    } rows[] = {
        {"thunderbird.desktop", "firefox.desktop", true},
        {"thunderbird.desktop", std::nullopt, true},
        {std::nullopt, "firefox.desktop", false},
        {"firefox.desktop", "firefox.desktop", false}, // the browser claims mail links
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& row : rows) {
        Recorder r;
        r.mailer = row.mailer;
        r.browser = row.browser;
        const bool used = Feedback::send("Charm suggestion: C++", "Charm: C++", r.services());
        EXPECT_EQ(used, row.mailApp);
        ASSERT_EQ(r.opened.size(), 1);
        if (row.mailApp) {
            EXPECT_EQ(r.opened.first().scheme(), "mailto");
            EXPECT_TRUE(r.clipboard.isEmpty()); // the clipboard is left alone
        } else {
            // The query is stripped to compare the bare page address. The clipboard gets the full
            // message as one entry, with a blank line between the subject and the body.
            EXPECT_EQ(r.opened.first().toString(QUrl::RemoveQuery), QString::fromUtf8(build::webmailCompose));
            EXPECT_EQ(r.clipboard, QStringList{"To: " + QString::fromUtf8(build::supportMail)
                                               + "\nSubject: Charm suggestion: C++\n\nCharm: C++"});
        }
    }
}

// When the desktop opens nothing (no browser, a broken mail app), the sheet says so rather than claim the mail is
// open, keeps the message on the clipboard and offers the address.
TEST(SuggestSheetTest, AFailedOpenIsToldAndOffersTheAddress)
{
    const QString address = QString::fromUtf8(build::supportMail);
    const std::optional<QString> mail("mail.desktop");
    for (const std::optional<QString>& mailer : {mail, std::optional<QString>()}) {
        Recorder r;
        r.mailer = mailer;
        r.opens = false;
        EXPECT_EQ(Feedback::handOff("s", "b", r.services()), Feedback::Handoff::notOpened);
        ASSERT_EQ(r.clipboard.size(), 1);
        EXPECT_TRUE(r.clipboard.first().startsWith("To: " + address));

        r.clipboard.clear();
        SuggestSheet sheet([] {}, nullptr, r.services());
        sheet.show();
        sheet.nameField()->setText("Dreamcatcher");
        QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
        ASSERT_EQ(sheet.handoff(), Feedback::Handoff::notOpened);
        const QString said = sheet.confirmation()->text();
        EXPECT_FALSE(said.contains("is open")) << qPrintable(said);
        EXPECT_TRUE(said.contains(address)) << qPrintable(said);
        EXPECT_TRUE(said.contains("could be opened")) << qPrintable(said);
        EXPECT_TRUE(sheet.confirmation()->textInteractionFlags() & Qt::TextSelectableByMouse);
        ASSERT_TRUE(sheet.copyAddressButton()->isVisible());
        QTest::mouseClick(sheet.copyAddressButton(), Qt::LeftButton);
        EXPECT_EQ(r.clipboard.value(r.clipboard.size() - 1), address);
    }
    // Where the open succeeds the confirmation names where the mail is, and nothing is offered.
    for (const auto& [mailer, handoff] : {std::pair{std::optional<QString>("mail.desktop"), Feedback::Handoff::mailApp},
                                          std::pair{std::optional<QString>(), Feedback::Handoff::webMail}}) {
        Recorder r;
        r.mailer = mailer;
        SuggestSheet sheet([] {}, nullptr, r.services());
        sheet.show();
        sheet.nameField()->setText("Dreamcatcher");
        QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
        EXPECT_EQ(sheet.handoff(), handoff);
        EXPECT_EQ(sheet.confirmation()->text(), SuggestSheet::confirmationText(handoff));
        EXPECT_FALSE(sheet.copyAddressButton()->isVisible());
    }
}

TEST(SuggestSheetTest, FormBodyAndConfirmation)
{
    EXPECT_FALSE(SuggestSheet::canSend("  \t "));
    EXPECT_TRUE(SuggestSheet::canSend(" a "));
    // A line break counts as content, unlike spaces and tabs, and the subject below keeps the
    // surrounding spaces.
    EXPECT_TRUE(SuggestSheet::canSend("\n"));
    EXPECT_EQ(SuggestSheet::subject(" a "), "Charm suggestion:  a ");
    EXPECT_EQ(SuggestSheet::body("Dreamcatcher", "Ojibwe", "Catches\nbad\ndreams", ""),
              "Charm: Dreamcatcher\nFrom: Ojibwe\nMeaning: Catches\nbad\ndreams\nReply to: no reply needed");
    // Just an empty reply address gets the "no reply needed" text; a single space is kept as
    // typed, hence two spaces after the colon.
    EXPECT_EQ(SuggestSheet::body("x", "", "", " ").split('\n').last(), "Reply to:  ");

    for (const bool mailApp : {true, false}) {
        Recorder r;
        r.mailer = mailApp ? std::optional<QString>("mail.desktop") : std::nullopt;
        int dismissed = 0;
        // The sheet is declared after the recorder and the counter it refers to, so it is
        // destroyed before them.
        SuggestSheet sheet([&] { ++dismissed; }, nullptr, r.services());
        sheet.show();
        EXPECT_FALSE(sheet.sendButton()->isEnabled());
        QTest::keyClicks(sheet.nameField(), "   ");
        EXPECT_FALSE(sheet.sendButton()->isEnabled());
        sheet.nameField()->setText("C++ & co");
        EXPECT_TRUE(sheet.sendButton()->isEnabled());
        sheet.meaningField()->setPlainText("one\ntwo");
        QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
        // Empty until something was sent, then true for the mail application and false for
        // webmail, so it is checked before being dereferenced.
        ASSERT_TRUE(sheet.sent());
        EXPECT_EQ(*sheet.sent(), mailApp);
        EXPECT_EQ(r.opened.size(), 1);
        EXPECT_EQ(queryValue(r.opened.first(), mailApp ? "subject" : "su"), "Charm suggestion: C++ & co");
        EXPECT_TRUE(sheet.confirmation()->text().contains(mailApp ? "mail app" : "clipboard"));
        // Sending leaves the sheet open to show the confirmation; the Done button is what
        // dismisses it.
        EXPECT_EQ(dismissed, 0);
        QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
        EXPECT_EQ(dismissed, 1);
    }
    // Cancel closes without sending.
    Recorder r;
    int dismissed = 0;
    SuggestSheet sheet([&] { ++dismissed; }, nullptr, r.services());
    sheet.nameField()->setText("x");
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(r.opened.isEmpty());
}
