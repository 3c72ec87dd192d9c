#include "services/UpdateService.hpp"

#include "support/FullDisk.hpp"
#include "support/UpdateFixture.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <utime.h>

#include <sys/stat.h>

using velmora::UpdateService;
using velmora::test::folderFingerprint;
using velmora::test::RecordingNotifier;
using velmora::test::TarEntry;
using velmora::test::UpdateFixture;

namespace {

// The text names the version, as in "Velmora 2.0", so it shows which app is on disk after an
// install.
QByteArray aboutText(const QString& app)
{
    return velmora::test::fileBytes(app + "/share/velmora/about.txt");
}

} // namespace

TEST(UpdateService, CreatingItStartsNothingAndCurrentFallsBackToZero)
{
    UpdateFixture f;
    f.setup.current.clear();
    auto service = f.makeService(nullptr);
    EXPECT_EQ(service->current(), "0");
    EXPECT_FALSE(service->available());
    EXPECT_FALSE(service->installing());
    EXPECT_EQ(service->timer(), nullptr);
    QTest::qWait(50); // not started: no request may go out meanwhile
    EXPECT_EQ(f.server.totalRequests(), 0);

    f.serveFeed(f.entryFor("bytes", "0.1"));
    service->start();
    ASSERT_NE(service->timer(), nullptr);
    EXPECT_EQ(service->timer()->interval(), 21'600'000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->available().has_value(); }, 5000)) << "0.1 is newer than 0";
}

TEST(UpdateService, ChecksFindNewerReleasesAndAnnounceEachVersionOnce)
{
    UpdateFixture f;
    RecordingNotifier notifier;
    auto service = f.makeService(&notifier);
    QSignalSpy changes(service.get(), &UpdateService::availableChanged);

    QJsonObject entry = f.entryFor("bytes", "1.10");
    f.serveFeed(entry);
    EXPECT_TRUE(f.checkNow(*service));
    ASSERT_TRUE(service->available());
    EXPECT_EQ(service->available()->version, "1.10");
    ASSERT_EQ(notifier.posts.size(), 1);
    EXPECT_EQ(notifier.posts[0].identifier, "update");
    EXPECT_EQ(notifier.posts[0].title, "Velmora 1.10 is ready");
    EXPECT_EQ(notifier.posts[0].body, "Click to update. Your charms and settings stay as they are.");
    EXPECT_EQ(notifier.posts[0].info, (QVariantMap{{"update", true}}));
    EXPECT_TRUE(notifier.posts[0].resident) << "it waits for the user";
    EXPECT_FALSE(f.defaults.contains("notifiedVersion")) << "not seen yet";

    // The same version again: announced once, yet assigned again.
    EXPECT_TRUE(f.checkNow(*service));
    EXPECT_EQ(notifier.posts.size(), 1);
    EXPECT_EQ(changes.size(), 2);
    // Seen once the user dismisses it; a later launch does not announce it again.
    notifier.dismiss(0);
    EXPECT_EQ(f.defaults.stringValue("notifiedVersion"), "1.10");
    {
        RecordingNotifier later;
        auto relaunched = f.makeService(&later);
        EXPECT_TRUE(f.checkNow(*relaunched));
        EXPECT_TRUE(later.posts.isEmpty());
    }

    // Notes, when present and not empty, are the body.
    entry = f.entryFor("bytes", "1.11");
    entry.insert("notes", "");
    f.serveFeed(entry);
    f.checkNow(*service);
    EXPECT_EQ(notifier.posts.last().body, "Click to update. Your charms and settings stay as they are.");
    entry = f.entryFor("bytes", "1.12");
    entry.insert("notes", "Faster <b>charms</b>");
    f.serveFeed(entry);
    f.checkNow(*service);
    EXPECT_EQ(notifier.posts.last().body, "Faster <b>charms</b>");
    EXPECT_EQ(notifier.posts.size(), 3);
    // One that cannot be shown at all is marked as well, and not tried again.
    notifier.failToShow(2);
    EXPECT_EQ(f.defaults.stringValue("notifiedVersion"), "1.12");

    // Entries that fail a condition leave the found release where it is; the result still says there is one.
    struct Case {
        const char* name;
        QJsonObject entry;
    };
    QJsonObject shortDigest = f.entryFor("bytes", "3.0");
    shortDigest["sha256"] = QString(63, u'a');
    QJsonObject longDigest = f.entryFor("bytes", "3.0");
    longDigest["sha256"] = QString(65, u'a');
    QJsonObject plainHttp = f.entryFor("bytes", "3.0");
    plainHttp["url"] = "http://velmora.app/Velmora.tar.xz";
    QJsonObject numericLoopback = f.entryFor("bytes", "3.0");
    numericLoopback["url"] = "http://127.0.0.1/Velmora.tar.xz";
    for (const Case& c : QList<Case>{{"same version as running", f.entryFor("bytes", "1.0")},
                                     {"older than running", f.entryFor("bytes", "0.9")},
                                     {"digest of 63", shortDigest},
                                     {"digest of 65", longDigest},
                                     {"plain http elsewhere", plainHttp},
                                     {"numeric loopback", numericLoopback}}) {
        f.serveFeed(c.entry);
        EXPECT_TRUE(f.checkNow(*service)) << c.name;
        EXPECT_EQ(service->available()->version, "1.12") << c.name;
    }
    EXPECT_EQ(notifier.posts.size(), 3);
}

TEST(UpdateService, FeedDocumentsAreReadWholeAndAn404BodyCounts)
{
    UpdateFixture f;
    RecordingNotifier notifier;
    auto service = f.makeService(&notifier);
    const QJsonObject news{{"id", "n1"}, {"title", "New charms"}, {"body", "Look"}};

    // A "linux" entry without its signature spoils the whole document: the news in it is not announced.
    QJsonObject unsigned_ = f.entryFor("bytes", "2.0");
    unsigned_.remove("ed25519");
    f.serveFeed(unsigned_, news);
    EXPECT_FALSE(f.checkNow(*service));
    EXPECT_TRUE(notifier.posts.isEmpty());
    EXPECT_FALSE(f.defaults.contains("seenNews"));

    // A wrong type does the same.
    QJsonObject wrongType = f.entryFor("bytes", "2.0");
    wrongType["version"] = 2;
    f.serveFeed(wrongType, news);
    EXPECT_FALSE(f.checkNow(*service));
    EXPECT_TRUE(notifier.posts.isEmpty());

    // A 404 whose body is a valid feed is used.
    f.serveFeed(f.entryFor("bytes", "2.0"), news, 404);
    EXPECT_TRUE(f.checkNow(*service));
    EXPECT_EQ(service->available()->version, "2.0");
    ASSERT_EQ(notifier.posts.size(), 2);
    EXPECT_EQ(notifier.posts[1].identifier, "n1");
    EXPECT_EQ(notifier.posts[1].title, "New charms");
    EXPECT_TRUE(notifier.posts[1].info.isEmpty()) << "news without an address carries nothing";

    // Not a feed at all: nothing changes, and one line says so.
    f.server.serve("/updates.json", QByteArray("<html>oops</html>"));
    velmora::test::LogLines log;
    EXPECT_TRUE(f.checkNow(*service));
    EXPECT_EQ(notifier.posts.size(), 2);
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.contains("update check of " + f.localRoot() + "updates.json failed: not a usable update feed"));
}

TEST(UpdateService, NewsIsAnnouncedOncePerIdAndMarksAreStoredWithoutAServer)
{
    UpdateFixture f;
    RecordingNotifier notifier;
    auto service = f.makeService(&notifier);
    const QJsonObject a{{"id", "a"}, {"title", "A"}, {"body", "a"}, {"url", "https://velmora.app/a"}};
    const QJsonObject b{{"id", "b"}, {"title", "B"}, {"body", "b"}};
    // Posts a, b and a: the second a matches the stored id and is dropped, but b then replaces
    // that id, so the last a counts as new. The comma runs the left side first, so the feed is in
    // place before the check.
    for (const QJsonObject& news : {a, a, b, a})
        f.serveFeed({}, news), f.checkNow(*service);
    ASSERT_EQ(notifier.posts.size(), 3);
    // The address travels with the notification, so that a click can open it later.
    EXPECT_EQ(notifier.posts[0].info, (QVariantMap{{"url", "https://velmora.app/a"}}));
    EXPECT_EQ(notifier.posts[1].identifier, "b");
    EXPECT_EQ(notifier.posts[2].identifier, "a") << "only the last id is kept";
    EXPECT_FALSE(service->available());

    UpdateFixture quiet;
    auto silent = quiet.makeService(nullptr);
    // With no notifier nothing can be shown, yet both marks are written as if it had been.
    quiet.serveFeed(quiet.entryFor("bytes", "2.0"), b);
    EXPECT_TRUE(quiet.checkNow(*silent));
    EXPECT_EQ(quiet.defaults.stringValue("notifiedVersion"), "2.0");
    EXPECT_EQ(quiet.defaults.stringValue("seenNews"), "b");
}

TEST(UpdateService, TheFeedAddressIsTheBuiltInOneUnlessTheOverrideIsAllowed)
{
    UpdateFixture f;
    auto service = f.makeService(nullptr);
    EXPECT_EQ(service->feedAddress().toString(), f.localRoot() + "updates.json");
    for (const char* refused : {"http://127.0.0.1:1/other.json", "http://velmora.app/other.json", "not an address",
                                "HTTPS://velmora.app/x"}) {
        // The override is set after the service was made and takes effect without a new one, since
        // the address is worked out anew on each call. A refused value falls back to the built-in
        // address instead of leaving none.
        f.defaults.setString("updateFeed", refused);
        EXPECT_EQ(service->feedAddress().toString(), f.localRoot() + "updates.json") << refused;
    }
    f.defaults.setString("updateFeed", f.localRoot() + "beta/feed.json");
    f.server.serve("/beta/feed.json", QJsonDocument(QJsonObject{{"linux", f.entryFor("x", "5.0")}}).toJson());
    EXPECT_TRUE(f.checkNow(*service));
    EXPECT_EQ(f.server.requests("/beta/feed.json"), 1);
    // The override replaces the built-in feed; it is not fetched in addition to it.
    EXPECT_EQ(f.server.requests("/updates.json"), 0);

    // A built-in address that is not allowed is never fetched.
    UpdateFixture g;
    g.setup.websiteBase = QStringLiteral("http://velmora.app/");
    auto refusing = g.makeService(nullptr);
    // An empty address stands for "no feed": the check ends with false and sends no request.
    EXPECT_TRUE(refusing->feedAddress().isEmpty());
    EXPECT_FALSE(g.checkNow(*refusing));
    EXPECT_EQ(g.server.totalRequests(), 0);
}

TEST(UpdateService, ClicksOpenHttpsNewsAndInstallReleases)
{
    UpdateFixture f;
    RecordingNotifier notifier;
    auto service = f.makeService(&notifier);
    int index = 0;
    // Each address comes with a new id, as a repeated one would not be posted. The index follows
    // the position in the posts: 0 to 4 for these, 5 for the news without an address and 6 for the
    // release.
    for (const char* url : {"https://velmora.app/news", "http://velmora.app/news", "HTTPS://velmora.app/news",
                            "https://[broken", "javascript:alert(1)"}) {
        f.serveFeed({}, QJsonObject{{"id", QString::number(index)}, {"title", "t"}, {"body", "b"}, {"url", url}});
        f.checkNow(*service);
        notifier.click(index++);
    }
    f.serveFeed({}, QJsonObject{{"id", "no url"}, {"title", "t"}, {"body", "b"}});
    f.checkNow(*service);
    notifier.click(index++);
    // One entry for six clicks: the other schemes, the upper-case spelling, the malformed address
    // and the missing one open nothing.
    EXPECT_EQ(f.opened, QList<QUrl>{QUrl("https://velmora.app/news")});

    // The release notification's click installs; a second click while it runs does nothing more.
    const QByteArray archive = f.packedApp("2.0");
    f.server.serve("/Velmora.tar.xz", archive);
    f.serveFeed(f.entryFor(archive, "2.0"));
    f.checkNow(*service);
    // The spy has to be in place before the click, or an early end could go unseen.
    QSignalSpy ended(service.get(), &UpdateService::installEnded);
    notifier.click(index);
    // The state is set before the click returns, so the second click meets a running install. The
    // single request counted below shows that it started no second download.
    EXPECT_TRUE(service->installing());
    notifier.click(index);
    ASSERT_TRUE(ended.wait(20'000));
    EXPECT_TRUE(ended.at(0).at(0).toBool()) << ended.at(0).at(1).toString().toStdString();
    EXPECT_EQ(f.server.requests("/Velmora.tar.xz"), 1);
}

TEST(UpdateService, AGoodReleaseIsSwappedInAndRelaunched)
{
    UpdateFixture f;
    auto service = f.makeService(nullptr);
    service->install(); // nothing available: nothing happens
    EXPECT_FALSE(service->installing());

    const QByteArray archive = f.packedApp("2.0");
    f.server.serve("/Velmora.tar.xz", archive);
    QJsonObject entry = f.entryFor(archive, "2.0");
    entry["sha256"] = entry["sha256"].toString().toUpper(); // either case
    f.serveFeed(entry);
    ASSERT_TRUE(f.checkNow(*service));
    QDir(f.root.filePath("apps")).mkdir(".Velmora update-stale"); // left by an earlier, interrupted install
    const utimbuf old{1'000'000'000, 1'000'000'000};
    ::utime(QFile::encodeName(f.root.filePath("apps/.Velmora update-stale")).constData(), &old);
    QSignalSpy installing(service.get(), &UpdateService::installingChanged);
    bool swapped = false;
    QString reason;
    ASSERT_TRUE(f.installNow(*service, &swapped, &reason));
    EXPECT_TRUE(swapped) << reason.toStdString();
    EXPECT_EQ(aboutText(f.appFolder), "Velmora 2.0");
    EXPECT_EQ(velmora::appFolderVersion(f.appFolder), "2.0");
    EXPECT_EQ(f.relaunched, QStringList{f.appFolder});
    EXPECT_TRUE(f.opened.isEmpty());
    EXPECT_TRUE(f.besideApp().isEmpty()) << f.besideApp().join(", ").toStdString();
    EXPECT_FALSE(service->installing());
    ASSERT_EQ(installing.size(), 2);
    EXPECT_TRUE(installing.at(0).at(0).toBool());
    EXPECT_FALSE(installing.at(1).at(0).toBool());
}

// Every refusal leaves the running folder as it was and says why. A release the checks refused is not sent to
// the browser (its address comes from the unsigned feed): the user is told in a notification instead. A failure
// that says nothing about the release (no connection, a server error) still opens its page.
TEST(UpdateService, EveryRefusalLeavesTheRunningFolderAsItWas)
{
    using Problem = velmora::InstallProblem;
    UpdateFixture f;
    const QByteArray good = f.packedApp("2.0");
    QByteArray tampered = good;
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x40);
    const velmora::test::TestSigningKey otherKey;
    auto crafted = [](QList<TarEntry> members) {
        QList<TarEntry> all{{"Velmora.app/", '5'},
                            {"Velmora.app/bin/", '5'},
                            {"Velmora.app/bin/velmora", '0', "#!/bin/sh\necho Velmora 2.0\n", {}, 0755}};
        all += members;
        return velmora::test::xzBytes(velmora::test::tarBytes(all));
    };

    struct Case {
        const char* name;
        QByteArray served; // what the host hands out
        QJsonObject entry; // what the feed says
        const char* why;   // in the reason given
        Problem problem;
        bool stall = false;
        int status = 200;
        qint64 endless = 0; // bytes sent after the body, with no length announced
    };
    QJsonObject badSignature = f.entryFor(tampered, "2.0");
    badSignature["ed25519"] = f.entryFor(good, "2.0").value("ed25519");
    const QByteArray older = f.packedApp("0.9");
    const QByteArray dotDot = crafted({{"../x", '0', "x"}});
    const QByteArray absolute = crafted({{"/tmp/velmora-absolute", '0', "x"}});
    const QByteArray linkOut = crafted({{"Velmora.app/etc", '2', {}, "../../../etc"}});
    const QByteArray device = crafted({{"Velmora.app/null", '3'}});
    // Each link stays inside read alone; through the other, the second leads out.
    const QByteArray chain = crafted(
        {{"Velmora.app/a/b/c/x", '2', {}, "../../.."}, {"Velmora.app/a/b/c/s", '2', {}, "x/../../../../outside"}});
    const qint64 cap = 1024 * 1024;
    f.setup.releaseByteLimit = cap;
    const Problem unverified = Problem::notVerified;
    const QList<Case> cases = {
        {"a tampered byte", tampered, f.entryFor(good, "2.0"), "digest", unverified},
        {"a tampered byte with its own digest", tampered, badSignature, "signature", unverified},
        {"a wrong key", good, f.entryFor(good, "2.0", "Velmora.tar.xz", &otherKey), "signature", unverified},
        {"an older version inside", older, f.entryFor(older, "2.0"), "not newer", unverified},
        {"a member ../x", dotDot, f.entryFor(dotDot, "2.0"), "\"../x\" lies outside", unverified},
        {"an absolute member", absolute, f.entryFor(absolute, "2.0"), "lies outside", unverified},
        {"a link out of the folder", linkOut, f.entryFor(linkOut, "2.0"), "leaves", unverified},
        {"a device", device, f.entryFor(device, "2.0"), "neither a file", unverified},
        {"a chain of links out of the folder", chain, f.entryFor(chain, "2.0"), "through other links", unverified},
        {"an endless body", good, f.entryFor(good, "2.0"), "more than 1048576 bytes", unverified, false, 200, 64 * cap},
        {"a stalled download", good, f.entryFor(good, "2.0"), "stalled: nothing arrived for 1.5 s",
         Problem::noConnection, true},
        {"an error page instead of the archive", "<html>not found</html>", f.entryFor(good, "2.0"),
         "the server answered 404", Problem::serverError, false, 404},
        {"a server error with the archive as its body", good, f.entryFor(good, "2.0"), "the server answered 503",
         Problem::serverError, false, 503},
    };
    const QByteArray before = folderFingerprint(f.appFolder);
    for (const Case& c : cases) {
        RecordingNotifier notifier;
        auto service = f.makeService(&notifier);
        f.opened.clear();
        velmora::test::TestHttpServer::Response served{c.status, c.served, 0, c.stall};
        if (c.endless) {
            served.contentLength = -2;
            served.endlessBytes = c.endless;
        }
        f.server.serve("/Velmora.tar.xz", served);
        f.serveFeed(c.entry);
        ASSERT_TRUE(f.checkNow(*service)) << c.name;
        notifier.posts.clear();
        bool swapped = true;
        QString reason;
        velmora::test::LogLines log;
        ASSERT_TRUE(f.installNow(*service, &swapped, &reason)) << c.name;
        EXPECT_FALSE(swapped) << c.name;
        EXPECT_TRUE(reason.contains(QLatin1String(c.why))) << c.name << ": " << reason.toStdString();
        EXPECT_EQ(log.lines, QStringList{"velmora: update to 2.0 not installed: " + reason})
            << c.name << ": one line says why";
        EXPECT_EQ(service->installProblem(), c.problem) << c.name;
        EXPECT_EQ(folderFingerprint(f.appFolder), before) << c.name << ": " << reason.toStdString();
        EXPECT_TRUE(f.besideApp().isEmpty()) << c.name << ": " << f.besideApp().join(", ").toStdString();
        if (c.problem == unverified) {
            EXPECT_TRUE(f.opened.isEmpty()) << c.name << ": the browser vouches for nothing refused";
            ASSERT_EQ(notifier.posts.size(), 1) << c.name;
            EXPECT_EQ(notifier.posts.at(0).title, "Update not installed") << c.name;
            EXPECT_EQ(notifier.posts.at(0).body,
                      "The update to 2.0 could not be verified and was not installed. Velmora stays as it is.")
                << c.name;
            EXPECT_TRUE(notifier.posts.at(0).info.isEmpty()) << c.name << ": a click does nothing";
        } else {
            EXPECT_EQ(f.opened, QList<QUrl>{QUrl(f.localRoot() + "Velmora.tar.xz")})
                << c.name << ": the browser fallback";
            EXPECT_TRUE(notifier.posts.isEmpty()) << c.name;
        }
        EXPECT_TRUE(f.relaunched.isEmpty()) << c.name;
        EXPECT_FALSE(service->installing()) << c.name;
        EXPECT_TRUE(service->available()) << c.name << ": still offered";
        // The reason holds until the next check.
        f.checkNow(*service);
        EXPECT_EQ(service->installProblem(), Problem::none) << c.name;
    }
    EXPECT_FALSE(QFile::exists("/tmp/velmora-absolute"));
}

// Failures of this computer or of the network say nothing about the release: its page opens in the browser,
// and the reason is kept for the window until the next check.
TEST(UpdateService, AFullDiskOrNoConnectionOpenTheReleasesPageAndSayWhy)
{
    using Problem = velmora::InstallProblem;
    {
        UpdateFixture f;
        const velmora::test::SmallDisk disk(2 * 1024 * 1024);
        ASSERT_TRUE(disk.isMounted()) << "mounting a tmpfs needs CAP_SYS_ADMIN";
        f.setup.appFolder = velmora::test::makeTestApp(disk.path(), "1.0", f.marker);
        const QByteArray before = folderFingerprint(f.setup.appFolder);
        disk.fill();
        const QByteArray archive = f.packedApp("2.0");
        f.server.serve("/Velmora.tar.xz", archive);
        f.serveFeed(f.entryFor(archive, "2.0"));
        auto service = f.makeService(nullptr);
        ASSERT_TRUE(f.checkNow(*service));
        QSignalSpy problems(service.get(), &UpdateService::installProblemChanged);
        bool swapped = true;
        QString reason;
        ASSERT_TRUE(f.installNow(*service, &swapped, &reason));
        EXPECT_FALSE(swapped);
        EXPECT_EQ(service->installProblem(), Problem::noRoom) << reason.toStdString();
        EXPECT_TRUE(reason.contains("no room left on the disk")) << reason.toStdString();
        ASSERT_EQ(problems.size(), 1);
        EXPECT_EQ(problems.at(0).at(0).value<Problem>(), Problem::noRoom);
        EXPECT_EQ(f.opened, QList<QUrl>{QUrl(f.localRoot() + "Velmora.tar.xz")});
        EXPECT_EQ(folderFingerprint(f.setup.appFolder), before);
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"filler", "Velmora.app"}));
    }
    {
        UpdateFixture f;
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://localhost:%1/Velmora.tar.xz").arg(gone.serverPort());
        gone.close();
        QJsonObject entry = f.entryFor(f.packedApp("2.0"), "2.0");
        entry["url"] = address;
        f.serveFeed(entry);
        auto service = f.makeService(nullptr);
        ASSERT_TRUE(f.checkNow(*service));
        QString reason;
        ASSERT_TRUE(f.installNow(*service, nullptr, &reason));
        EXPECT_EQ(service->installProblem(), Problem::noConnection) << reason.toStdString();
        EXPECT_TRUE(reason.contains("Connection refused")) << reason.toStdString();
        EXPECT_EQ(f.opened, QList<QUrl>{QUrl(address)});
        ASSERT_TRUE(f.checkNow(*service));
        EXPECT_EQ(service->installProblem(), Problem::none) << "until the next check";
    }
}

TEST(UpdateService, AnAppThatIsNoWritableVelmoraAppOpensTheReleaseAddressInstead)
{
    // An empty path stands for no app folder at all; /usr exists but is no Velmora app. Both are
    // noticed before the download.
    for (const QString& folder : {QString(), QStringLiteral("/usr")}) {
        UpdateFixture f;
        f.setup.appFolder = folder;
        auto service = f.makeService(nullptr);
        f.serveFeed(f.entryFor("bytes", "2.0"));
        ASSERT_TRUE(f.checkNow(*service));
        bool swapped = true;
        ASSERT_TRUE(f.installNow(*service, &swapped));
        EXPECT_FALSE(swapped);
        EXPECT_EQ(f.server.requests("/Velmora.tar.xz"), 0) << "nothing is downloaded";
        EXPECT_EQ(f.opened, QList<QUrl>{QUrl(f.localRoot() + "Velmora.tar.xz")});
    }
    // An https release address is opened in any build.
    {
        UpdateFixture f;
        f.setup.appFolder.clear();
        // The http address above was opened in a debug build. With that off, an https one must
        // still open.
        f.setup.debugBuild = false;
        auto service = f.makeService(nullptr);
        QJsonObject entry = f.entryFor("bytes", "2.0");
        entry["url"] = "https://velmora.app/Velmora-2.0.tar.xz";
        f.serveFeed(entry);
        ASSERT_TRUE(f.checkNow(*service));
        ASSERT_TRUE(f.installNow(*service));
        EXPECT_EQ(f.opened, QList<QUrl>{QUrl("https://velmora.app/Velmora-2.0.tar.xz")});
    }
    // Outside debug builds an http release address is never opened; nor one without a key to check it.
    UpdateFixture f;
    f.setup.debugBuild = false;
    f.setup.publicKey.clear();
    auto service = f.makeService(nullptr);
    f.serveFeed(f.entryFor("bytes", "2.0"));
    ASSERT_TRUE(f.checkNow(*service));
    // The install still ends and reports back, although it neither downloads nor opens anything.
    ASSERT_TRUE(f.installNow(*service));
    EXPECT_TRUE(f.opened.isEmpty());
    EXPECT_EQ(f.server.requests("/Velmora.tar.xz"), 0);
}

TEST(UpdateService, QuittingAbandonsAnInstallBeforeTheSwap)
{
    UpdateFixture f;
    const QByteArray before = folderFingerprint(f.appFolder);
    {
        // During the download.
        auto service = f.makeService(nullptr);
        const QByteArray archive = f.packedApp("2.0");
        // The last value makes the host stall, so the transfer is still open when the quit
        // arrives.
        f.server.serve("/Velmora.tar.xz", velmora::test::TestHttpServer::Response{200, archive, 0, true});
        f.serveFeed(f.entryFor(archive, "2.0"));
        ASSERT_TRUE(f.checkNow(*service));
        // Called directly, since the fixture's helper waits for the end of the install and this
        // one has to be caught halfway.
        service->install();
        // Waiting for the request makes sure the download has begun and its folder exists.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.server.requests("/Velmora.tar.xz") == 1; }, 5000));
        // The download goes into a private folder beside the app.
        const QStringList stages = f.besideApp();
        ASSERT_EQ(stages.size(), 1);
        EXPECT_TRUE(stages[0].startsWith(".Velmora update-"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f.root.filePath("apps/" + stages[0])).constData(), &st), 0);
        // The mask drops the file type bits. 0700 lets the owner alone enter, so other users
        // cannot reach the archive while it is checked and unpacked.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Quit from the panel, the menu or a signal all end the event loop, which announces it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        EXPECT_FALSE(service->installing());
        service->install();
        EXPECT_FALSE(service->installing()) << "no install starts while quitting";
    }
    // Checked after the block has let go of the service, so the clean-up on its way out counts as
    // well.
    EXPECT_TRUE(f.opened.isEmpty()) << "quitting opens no browser";
    EXPECT_TRUE(f.besideApp().isEmpty());
    EXPECT_EQ(folderFingerprint(f.appFolder), before);

    // Between the checks and the swap: a set flag stops the worker before it renames anything.
    const QByteArray archive = f.packedApp("2.0");
    const QJsonObject entry = f.entryFor(archive, "2.0");
    // The cancelled run has to come first: the other one puts 2.0 in place, and the folder would
    // no longer hold the 1.0 that the cancelled run expects to find.
    for (const bool cancelled : {true, false}) {
        // The stage lies beside the app, so both are in one file system and a rename can move
        // folders between them.
        const QString stage = f.root.filePath(cancelled ? "apps/.stage-a" : "apps/.stage-b");
        QDir().mkpath(stage);
        QFile file(stage + "/release.tar.xz");
        file.open(QIODevice::WriteOnly);
        file.write(archive);
        // Closing writes out what is still buffered; the installer reads the archive by its path
        // and would otherwise find it cut short.
        file.close();
        std::atomic<bool> cancel{cancelled};
        // The feed gives the signature as base64 and the installer takes raw bytes, so it is
        // decoded here, while the digest stays hex text. The flag is passed by address and must
        // outlive the call. Apart from the stage path the two runs differ in that flag alone, so
        // it decides whether the swap happens.
        const velmora::InstallOutcome outcome = velmora::installArchive(
            {f.appFolder, stage, stage + "/release.tar.xz", entry["sha256"].toString(),
             QByteArray::fromBase64(entry["ed25519"].toString().toLatin1()), f.key.publicKey, "1.0", &cancel});
        EXPECT_EQ(outcome.swapped, !cancelled) << outcome.reason.toStdString();
        EXPECT_EQ(aboutText(f.appFolder), cancelled ? "Velmora 1.0" : "Velmora 2.0");
    }
}

// Every download of the updater follows a redirect only on the same scheme, host and port: a feed or an archive
// at an allowed address that sends the client elsewhere is not used, and the refusal is logged.
TEST(UpdateService, RedirectsElsewhereAreRefusedForTheFeedAndTheArchive)
{
    UpdateFixture f;
    const QByteArray archive = f.packedApp("2.0");
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/").arg(f.server.root().port());
    auto redirect = [](const QString& to) {
        velmora::test::TestHttpServer::Response moved{302, {}};
        moved.headers = "Location: " + to.toUtf8() + "\r\n";
        return moved;
    };

    // The feed itself, moved to another host.
    f.serveFeed(f.entryFor(archive, "2.0"));
    {
        velmora::test::LogLines log;
        f.setup.websiteBase = f.localRoot() + "moved/";
        auto moved = f.makeService(nullptr);
        f.server.serve("/moved/updates.json", redirect(elsewhere + "updates.json"));
        EXPECT_FALSE(f.checkNow(*moved));
        EXPECT_EQ(f.server.requests("/updates.json"), 0) << "the other host is never asked";
        EXPECT_TRUE(log.contains(
            "update check of " + f.localRoot()
            + "moved/updates.json failed: redirect to another host refused (127.0.0.1 instead of localhost)"))
            << log.lines.join('\n').toStdString();
        // On the same host, the redirect is followed.
        f.server.serve("/moved/updates.json", redirect(f.localRoot() + "updates.json"));
        EXPECT_TRUE(f.checkNow(*moved));
        EXPECT_EQ(f.server.requests("/updates.json"), 1);
    }

    // Each refusal says what differs; a loop and a stall say what they are.
    {
        velmora::test::TestHttpServer other;
        const QString port = QString::number(f.server.root().port());
        const QString otherPort = QString::number(other.root().port());
        f.server.serve("/loop/updates.json", redirect(f.localRoot() + "loop/updates.json"));
        f.server.serve("/stalled/updates.json",
                       velmora::test::TestHttpServer::Response{200, QByteArray(64, 'x'), 0, true});
        const struct {
            const char* path;
            QString target; // where the redirect leads; empty: no redirect
            QString why;
        } cases[] = {
            {"port/", "http://localhost:" + otherPort + "/updates.json",
             "redirect to another port refused (" + otherPort + " instead of " + port + ")"},
            {"scheme/", "https://localhost:" + port + "/updates.json",
             "redirect to another scheme refused (https instead of http)"},
            {"loop/", {}, "too many redirects (stopped after "},
            {"stalled/", {}, "the transfer stalled: nothing arrived for 1.5 s"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            velmora::test::LogLines log;
            f.setup.websiteBase = f.localRoot() + c.path;
            auto service = f.makeService(nullptr);
            if (!c.target.isEmpty())
                f.server.serve(QString("/") + c.path + "updates.json", redirect(c.target));
            EXPECT_FALSE(f.checkNow(*service));
            ASSERT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
            EXPECT_TRUE(log.lines[0].startsWith("velmora: update check of " + f.localRoot() + c.path
                                                + "updates.json failed: " + c.why))
                << log.lines[0].toStdString();
            EXPECT_EQ(other.totalRequests(), 0);
        }
    }

    // Over HTTPS, a redirect down to plain http on the same host and port is refused too.
    {
        UpdateFixture g(UpdateFixture::Transport::https);
        ASSERT_TRUE(g.certificate->isValid());
        const QString plain = QString(g.localRoot()).replace("https:", "http:");
        g.setup.websiteBase = g.localRoot() + "down/";
        g.server.serve("/down/updates.json", redirect(plain + "updates.json"));
        g.serveFeed(g.entryFor(archive, "2.0"));
        velmora::test::LogLines log;
        auto service = g.makeService(nullptr);
        EXPECT_FALSE(g.checkNow(*service));
        EXPECT_EQ(log.lines.join('\n').toStdString(),
                  ("velmora: update check of " + g.localRoot()
                   + "down/updates.json failed: redirect to another scheme refused (http instead of https)")
                      .toStdString());
        EXPECT_EQ(g.server.requests("/updates.json"), 0);
    }

    // The archive, moved to another host: not fetched from there, the fallback follows.
    for (const auto& [target, swaps] : {std::pair{elsewhere + "elsewhere/Velmora.tar.xz", false},
                                        std::pair{f.localRoot() + "here/Velmora.tar.xz", true}}) {
        SCOPED_TRACE(target.toStdString());
        UpdateFixture g;
        const QByteArray built = g.packedApp("2.0");
        g.server.serve("/here/Velmora.tar.xz", built);
        g.server.serve("/elsewhere/Velmora.tar.xz", built);
        g.server.serve("/Velmora.tar.xz", redirect(QString(target).replace(QString::number(f.server.root().port()),
                                                                           QString::number(g.server.root().port()))));
        g.serveFeed(g.entryFor(built, "2.0"));
        auto service = g.makeService(nullptr);
        ASSERT_TRUE(g.checkNow(*service));
        bool swapped = !swaps;
        QString reason;
        ASSERT_TRUE(g.installNow(*service, &swapped, &reason));
        EXPECT_EQ(swapped, swaps) << reason.toStdString();
        EXPECT_EQ(g.server.requests("/elsewhere/Velmora.tar.xz"), 0);
        if (!swaps) {
            EXPECT_TRUE(reason.contains("redirect to another host refused")) << reason.toStdString();
        }
    }
}
