#include "ReleaseBuilder.hpp"
#include "support/BuildInstallLock.hpp"
#include "support/ReleaseArchive.hpp"

#include "platform/Ed25519.hpp"
#include "platform/TarArchive.hpp"
#include "services/UpdateServiceFeed.hpp"
#include "services/UpdateServiceInstall.hpp"
#include "velmora/BuildConfig.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The release tool makes a key, installs the build as Velmora.app, packs and signs it and writes the feed entry
// beside what the feed already holds; the app side accepts all of it.
TEST(ReleaseBuilder, MakesASignedReleaseOfTheBuildThatTheUpdaterAccepts)
{
    QTemporaryDir dir;
    QProcess tool;
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + "/bin/velmora-release",
               {"--new-key", dir.filePath("release.pem")});
    ASSERT_TRUE(tool.waitForFinished(10'000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QByteArray publicKey =
        velmora::ed25519::publicKeyFromHex(QString::fromLatin1(tool.readAllStandardOutput().trimmed()));
    ASSERT_EQ(publicKey.size(), 32);
    EXPECT_EQ(QFile(dir.filePath("release.pem")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the private key is the owner's alone";

    const QString feedPath = dir.filePath("site/updates.json");
    QDir().mkpath(dir.filePath("site"));
    const QJsonObject mac{
        {"version", "9.0"}, {"url", "https://velmora.app/Velmora.dmg"}, {"sha256", QString(64, u'0')}};
    const QJsonObject news{{"id", "n"}, {"title", "t"}, {"body", "b"}};
    QFile feedFile(feedPath);
    ASSERT_TRUE(feedFile.open(QIODevice::WriteOnly));
    feedFile.write(QJsonDocument(QJsonObject{{"mac", mac}, {"news", news}}).toJson());
    feedFile.close();

    velmora::ReleaseOptions options;
    options.buildDir = qEnvironmentVariable("VELMORA_BUILD_DIR");
    options.outDir = dir.filePath("dist");
    options.version = velmora::build::version;
    options.url = QStringLiteral("https://velmora.app/Velmora-%1.tar.xz").arg(options.version);
    options.notes = "Notes";
    options.privateKey = dir.filePath("release.pem");
    options.feed = feedPath;
    std::unique_ptr<QLockFile> installing = velmora::test::lockBuildInstalls();
    ASSERT_TRUE(installing);
    const velmora::ReleaseResult result = velmora::makeRelease(options);
    installing.reset();
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    struct stat feedStat {};
    ASSERT_EQ(::stat(QFile::encodeName(feedPath).constData(), &feedStat), 0);
    EXPECT_EQ(feedStat.st_mode & 07777, 0644u) << "the web server reads it";
    const QJsonObject written = QJsonDocument::fromJson(velmora::test::fileBytes(feedPath)).object();
    EXPECT_EQ(written.value("mac").toObject(), mac) << "the other readers' entry stays";
    EXPECT_EQ(written.value("news").toObject(), news);
    const auto feed = velmora::UpdateFeed::read(velmora::test::fileBytes(feedPath));
    ASSERT_TRUE(feed && feed->release);
    EXPECT_EQ(feed->release->version, options.version);
    EXPECT_EQ(feed->release->url, options.url);
    EXPECT_EQ(feed->release->notes, "Notes");

    const QByteArray archive = velmora::test::fileBytes(result.archive);
    EXPECT_EQ(feed->release->sha256.toLatin1(), QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(velmora::ed25519::verify(publicKey, archive, feed->release->signature()));
    EXPECT_FALSE(velmora::test::fileBytes(result.archive).contains("PRIVATE KEY"));

    // The archive is a relocatable Velmora.app that runs from wherever it is unpacked.
    const QString plain = dir.filePath("release.tar");
    ASSERT_TRUE(velmora::tar::decompressXz(result.archive, plain, velmora::tar::maxUnpackedBytes, nullptr));
    QFile tarFile(plain);
    ASSERT_TRUE(tarFile.open(QIODevice::ReadOnly));
    const velmora::tar::Listing listing = velmora::tar::read(tarFile, "Velmora.app");
    EXPECT_FALSE(listing.refusal.has_value()) << listing.refusal.value_or("").toStdString();
    const QString into = dir.filePath("elsewhere");
    QDir().mkpath(into);
    ASSERT_TRUE(velmora::tar::extract(tarFile, listing, into, nullptr));
    EXPECT_EQ(velmora::appFolderVersion(into + "/Velmora.app"), options.version);
    EXPECT_TRUE(QFile::exists(into + "/Velmora.app/share/velmora/Velmora_Velmora.bundle/catalog.json"));
}

// What every client would refuse is refused here first: a version that is not the app's own, an address that
// is not https as written.
TEST(ReleaseBuilder, RefusesWhatClientsWouldRefuse)
{
    QTemporaryDir dir;
    const velmora::test::TestSigningKey key;
    const QString app = velmora::test::makeTestApp(dir.filePath("build"), "1.0", dir.filePath("marker"));
    struct Case {
        const char* version;
        const char* url;
        const char* refusal; // empty: made
    };
    const Case cases[] = {
        {"1.0", "https://velmora.app/Velmora-1.0.tar.xz", ""},
        {"9.9", "https://velmora.app/Velmora-9.9.tar.xz", "not the app's own version 1.0"},
        {"1.0", "http://velmora.app/Velmora-1.0.tar.xz", "not an https address"},
        {"1.0", "http://localhost/Velmora-1.0.tar.xz", "not an https address"},
        {"1.0", "HTTPS://velmora.app/Velmora-1.0.tar.xz", "not an https address"},
        {"1.0", "ftp://velmora.app/Velmora-1.0.tar.xz", "not an https address"},
        {"1.0", "https:///Velmora-1.0.tar.xz", "not an https address"},
        {"1.0", "https://ci:s3cret@velmora.app/Velmora-1.0.tar.xz", "holds a user name or password"},
        {"1.0", "https://ci@velmora.app/Velmora-1.0.tar.xz", "holds a user name or password"},
        {"1.0", "https://:s3cret@velmora.app/Velmora-1.0.tar.xz", "holds a user name or password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.url);
        velmora::ReleaseOptions options;
        options.appFolder = app;
        options.outDir = dir.filePath("dist");
        options.version = c.version;
        options.url = c.url;
        options.privateKey = key.privateKey;
        options.feed = dir.filePath("site/updates.json");
        QFile::remove(options.feed);
        const velmora::ReleaseResult result = velmora::makeRelease(options);
        EXPECT_EQ(result.ok, !*c.refusal) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(c.refusal)) << result.error.toStdString();
        EXPECT_EQ(QFile::exists(options.feed), !*c.refusal) << "nothing is published";
        EXPECT_FALSE(result.error.contains("s3cret")) << "the refusal does not repeat the password";
    }
}

// Under any umask the tool leaves the archive and the feed readable for the web server that publishes them.
TEST(ReleaseBuilder, TheArchiveAndTheFeedAreReadableByTheWebServerUnderAStrictUmask)
{
    QTemporaryDir dir;
    const velmora::test::TestSigningKey key;
    const QString app = velmora::test::makeTestApp(dir.filePath("build"), "1.0", dir.filePath("marker"));
    QProcess tool;
    tool.setChildProcessModifier([] { ::umask(077); });
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + "/bin/velmora-release",
               {"--app", app, "--out", dir.filePath("dist"), "--version", "1.0", "--url",
                "https://velmora.app/Velmora-1.0.tar.xz", "--key", key.privateKey, "--feed",
                dir.filePath("updates.json")});
    ASSERT_TRUE(tool.waitForFinished(60'000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString archive = QString::fromUtf8(tool.readAllStandardOutput().trimmed());
    EXPECT_EQ(archive, dir.filePath("dist/Velmora-1.0.tar.xz"));
    for (const QString& published : {archive, dir.filePath("updates.json")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(published).constData(), &st), 0) << published.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0644u) << published.toStdString();
    }
}
