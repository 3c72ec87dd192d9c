#include "platform/AppBundle.hpp"
#include "platform/FolderSwap.hpp"

#include "support/ReleaseArchive.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using velmora::test::folderFingerprint;
using velmora::test::makeTestApp;
namespace AppBundle = velmora::AppBundle;

TEST(FolderSwap, ExchangesTwoFoldersInOneStep)
{
    QTemporaryDir dir;
    const QString a = makeTestApp(dir.filePath("a"), "1.0", dir.filePath("m"));
    const QString b = makeTestApp(dir.filePath("b"), "2.0", dir.filePath("m"));
    const QByteArray before = folderFingerprint(a);
    QString error;
    ASSERT_TRUE(velmora::exchangePaths(a, b, &error)) << error.toStdString();
    EXPECT_EQ(velmora::test::fileBytes(a + "/share/velmora/about.txt"), "Velmora 2.0");
    EXPECT_EQ(folderFingerprint(b), before);
    EXPECT_FALSE(velmora::exchangePaths(a, dir.filePath("missing"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(velmora::test::fileBytes(a + "/share/velmora/about.txt"), "Velmora 2.0");

    EXPECT_FALSE(velmora::renameWithoutReplacing(a, b, &error)) << "never over an existing folder";
    EXPECT_TRUE(velmora::renameWithoutReplacing(a, dir.filePath("c"), &error));
}

TEST(AppBundle, OnlyAWritableVelmoraAppFolderIsReplaceable)
{
    QTemporaryDir dir;
    const QString app = makeTestApp(dir.path(), "1.0", dir.filePath("m"));
    EXPECT_TRUE(AppBundle::isAppFolder(app));
    EXPECT_TRUE(AppBundle::isReplaceable(app));
    EXPECT_FALSE(AppBundle::isAppFolder(dir.filePath("Velmora.APP")));
    EXPECT_FALSE(AppBundle::isAppFolder(dir.filePath("Velmora.application")));
    EXPECT_FALSE(AppBundle::isReplaceable("/usr")) << "a package install";
    ASSERT_TRUE(QFile::link(app, dir.filePath("Link.app")));
    EXPECT_FALSE(AppBundle::isReplaceable(dir.filePath("Link.app")));
    ASSERT_TRUE(QFile::remove(app + "/bin/velmora"));
    EXPECT_FALSE(AppBundle::isReplaceable(app)) << "no executable";
    // The test binaries run from the build tree's bin folder, which is no app folder.
    EXPECT_FALSE(AppBundle::isAppFolder(AppBundle::runningFolder()));
    EXPECT_EQ(AppBundle::applicationsFolder(), QDir::homePath() + "/Applications");
}

TEST(AppBundle, InstallCopyReplacesOnlyOnceTheCopyIsComplete)
{
    QTemporaryDir dir;
    const QString source = makeTestApp(dir.filePath("Downloads"), "2.0", dir.filePath("m"));
    const QString destination = dir.filePath("Applications/Velmora.app");
    QString error;
    ASSERT_TRUE(AppBundle::installCopy(source, destination, &error)) << error.toStdString();
    EXPECT_EQ(folderFingerprint(destination), folderFingerprint(source));
    EXPECT_TRUE(QFileInfo(destination + "/bin/velmora").isExecutable());
    EXPECT_TRUE(QFileInfo::exists(source)) << "the source stays";

    // An older copy is replaced, and nothing of the stage stays beside it.
    const QString older = makeTestApp(dir.filePath("old"), "1.0", dir.filePath("m"));
    ASSERT_TRUE(QDir(destination).removeRecursively());
    ASSERT_TRUE(QDir().rename(older, destination));
    ASSERT_TRUE(AppBundle::installCopy(source, destination, &error)) << error.toStdString();
    EXPECT_EQ(velmora::test::fileBytes(destination + "/share/velmora/about.txt"), "Velmora 2.0");
    EXPECT_EQ(QDir(dir.filePath("Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Velmora.app"});

    // A copy that fails (the source is gone) leaves the installed copy as it was.
    const QByteArray installed = folderFingerprint(destination);
    EXPECT_FALSE(AppBundle::installCopy(dir.filePath("gone/Velmora.app"), destination, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(folderFingerprint(destination), installed);
    EXPECT_EQ(QDir(dir.filePath("Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Velmora.app"});
}

TEST(AppBundle, StartAfterExitWaitsAndTakesThePathAsAnArgument)
{
    QTemporaryDir dir;
    // Quotes, spaces and a dollar sign in the path must reach the script as data.
    const QString parent = dir.filePath("it's a \"test\" $HOME");
    const QString marker = dir.filePath("marker");
    const QString app = makeTestApp(parent, "2.0", marker);
    QProcess holder;
    holder.start("sleep", {"30"});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(AppBundle::startAfterExit(holder.processId(), app));
    QTest::qWait(600); // a span in which it must not start
    EXPECT_FALSE(QFileInfo::exists(marker)) << "started before the process ended";
    holder.kill();
    holder.waitForFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 5000));
    EXPECT_EQ(velmora::test::fileBytes(marker), "2.0 \n");
}

// What was left before this process started is older than it; what it makes itself is not.
TEST(AppBundle, TheProcessStartIsBeforeWhatTheProcessMakes)
{
    QTemporaryDir dir;
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &made), 0);
    const qint64 started = AppBundle::processStartTime();
    EXPECT_LE(started, made.st_mtime);
    // The test binary started moments ago, not at boot and not at the epoch.
    EXPECT_GT(started, QDateTime::currentSecsSinceEpoch() - 600);
}
