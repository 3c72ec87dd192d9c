#include "platform/AppBundle.hpp"
#include "platform/FolderSwap.hpp"

#include "support/ReleaseArchive.hpp"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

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
    // The swap must lose nothing: b now holds what a held before, not just a now holding b's
    // version.
    EXPECT_EQ(folderFingerprint(b), before);
    // With one side missing the call must fail, give a reason and leave a in place, still at 2.0
    // from the first swap.
    EXPECT_FALSE(velmora::exchangePaths(a, dir.filePath("missing"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(velmora::test::fileBytes(a + "/share/velmora/about.txt"), "Velmora 2.0");

    EXPECT_FALSE(velmora::renameWithoutReplacing(a, b, &error)) << "never over an existing folder";
    // The same call succeeds once the target name is free.
    EXPECT_TRUE(velmora::renameWithoutReplacing(a, dir.filePath("c"), &error));
}

TEST(AppBundle, OnlyAWritableVelmoraAppFolderIsReplaceable)
{
    QTemporaryDir dir;
    const QString app = makeTestApp(dir.path(), "1.0", dir.filePath("m"));
    EXPECT_TRUE(AppBundle::isAppFolder(app));
    EXPECT_TRUE(AppBundle::isReplaceable(app));
    // Neither name ends in exactly .app: one differs in case, the other runs on past it.
    EXPECT_FALSE(AppBundle::isAppFolder(dir.filePath("Velmora.APP")));
    EXPECT_FALSE(AppBundle::isAppFolder(dir.filePath("Velmora.application")));
    EXPECT_FALSE(AppBundle::isReplaceable("/usr")) << "a package install";
    // The link's target was accepted above, so the refusal is down to the link itself.
    ASSERT_TRUE(QFile::link(app, dir.filePath("Link.app")));
    EXPECT_FALSE(AppBundle::isReplaceable(dir.filePath("Link.app")));
    // This comes last because it spoils the app that the checks above rely on.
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
    // The Applications folder does not exist yet, so installCopy has to create it as well.
    ASSERT_TRUE(AppBundle::installCopy(source, destination, &error)) << error.toStdString();
    EXPECT_EQ(folderFingerprint(destination), folderFingerprint(source));
    EXPECT_TRUE(QFileInfo(destination + "/bin/velmora").isExecutable());
    EXPECT_TRUE(QFileInfo::exists(source)) << "the source stays";

    // An older copy is replaced, and nothing of the stage stays beside it.
    const QString older = makeTestApp(dir.filePath("old"), "1.0", dir.filePath("m"));
    // The 2.0 copy is cleared away first because the rename needs a free target; 1.0 then sits at
    // the destination for installCopy to replace.
    ASSERT_TRUE(QDir(destination).removeRecursively());
    ASSERT_TRUE(QDir().rename(older, destination));
    ASSERT_TRUE(AppBundle::installCopy(source, destination, &error)) << error.toStdString();
    EXPECT_EQ(velmora::test::fileBytes(destination + "/share/velmora/about.txt"), "Velmora 2.0");
    // Hidden entries are listed too, so a leftover whose name starts with a dot would also show
    // up.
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

namespace {

constexpr uid_t kOtherUser = 65534;

void makeOld(const QString& path)
{
    const utimbuf old{1'000'000'000, 1'000'000'000};
    ::utime(QFile::encodeName(path).constData(), &old);
}

void makeFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
}

} // namespace

// The start-up clean-up in a shared folder that everyone may write to: this user's leftovers go, read-only
// folders in them too, and at once (no "could not be removed" at the next launch); another user's leftovers,
// and what a link points to, stay. Run as a user other than root, as users run it: root may remove anything.
TEST(AppBundle, LeftoversAreRemovedWhenTheyAreThisUsersOwnAndNoOthers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0) << "world-writable, no sticky bit";
    const QString app = makeTestApp(shared, "1.0", dir.filePath("m"));
    const bool root = ::geteuid() == 0;
    const uid_t self = root ? kOtherUser : ::geteuid();

    // This user's old leftover with read-only folders inside.
    const QString own = shared + "/.Velmora update-own";
    ASSERT_TRUE(QDir().mkpath(own + "/Velmora.app/share/locked/deeper"));
    makeFile(own + "/Velmora.app/share/locked/deeper/file");
    // Another user's, and a link to a folder of this user's.
    const QString others = shared + "/.Velmora update-others";
    ASSERT_TRUE(QDir().mkpath(others + "/inside"));
    makeFile(others + "/inside/file");
    const QString target = dir.filePath("target");
    ASSERT_TRUE(QDir().mkpath(target + "/kept"));
    const QString link = shared + "/.Velmora move-link";
    ASSERT_TRUE(QFile::link(target, link));
    if (root) {
        for (const QString& path : {shared, app, app + "/bin", app + "/bin/velmora", app + "/share",
                                    app + "/share/velmora", app + "/share/velmora/about.txt", target, target + "/kept"})
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), self, self), 0) << path.toStdString();
        QDirIterator it(own, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        ASSERT_EQ(::lchown(QFile::encodeName(own).constData(), self, self), 0);
        while (it.hasNext())
            ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), self, self), 0);
        ::chmod(QFile::encodeName(others).constData(), 0777);
        ::chmod(QFile::encodeName(others + "/inside").constData(), 0777);
        ::chmod(QFile::encodeName(others + "/inside/file").constData(), 0666);
    }
    for (const QString& locked : {own + "/Velmora.app/share/locked/deeper", own + "/Velmora.app/share/locked"})
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    for (const QString& path : {own, others, target})
        makeOld(path);

    auto cleanUp = [&] {
        QProcess probe;
        if (root) {
            probe.setChildProcessModifier([] {
                ::setgroups(0, nullptr);
                if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                    ::_exit(3);
            });
        }
        probe.start(VELMORA_LEFTOVERS_PROBE, {app, QString::number(QDateTime::currentSecsSinceEpoch() - 60)});
        EXPECT_TRUE(probe.waitForFinished(20'000));
        EXPECT_EQ(probe.exitCode(), 0);
        return QString::fromLocal8Bit(probe.readAllStandardError());
    };
    const QString first = cleanUp();
    EXPECT_FALSE(QFileInfo::exists(own)) << first.toStdString();
    EXPECT_TRUE(first.contains("removed " + own)) << first.toStdString();
    EXPECT_FALSE(first.contains("could not be removed")) << first.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target + "/kept")) << "nothing is followed through a link";
    if (root) {
        EXPECT_TRUE(QFileInfo::exists(others + "/inside/file")) << "another user's leftover stays as it is";
    }
    const QString second = cleanUp();
    EXPECT_TRUE(second.trimmed().isEmpty()) << "nothing to say at the next launch: " << second.toStdString();
    if (root) {
        EXPECT_TRUE(QFileInfo::exists(others + "/inside/file"));
    }
}
