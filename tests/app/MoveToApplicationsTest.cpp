#include "app/AppDelegate.hpp"

#include "platform/AlertPresenter.hpp"
#include "platform/AppBundle.hpp"
#include "services/UpdateServiceInstall.hpp"
#include "ReleaseBuilder.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/FullDisk.hpp"
#include "support/RecordingOverlay.hpp"
#include "support/ReleaseArchive.hpp"
#include "support/TestAppModel.hpp"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::folderFingerprint;
using velmora::test::makeTestApp;
using velmora::test::TestAppModel;

namespace {

class RecordingAlerts final : public AlertPresenter {
public:
    void showError(const QString& title, const QString& message) override { shown.append({title, message}); }
    QList<std::pair<QString, QString>> shown;
};

// A home folder of the test's own, as a fresh account has it: ~/Applications and the trash are made when
// needed, and the working folder is one the test watches.
class MoveToApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        savedFolder = QDir::currentPath();
        QDir::setCurrent(workingFolder.path());
        downloaded = makeTestApp(home.filePath("Downloads"), "2.0", home.filePath("marker"));
    }
    void TearDown() override
    {
        QDir::setCurrent(savedFolder);
        qputenv("HOME", savedHome);
    }

    // Launches a delegate for the app at `folder`; `answer` is the user's choice when asked.
    std::unique_ptr<AppDelegate> launch(TestAppModel& env, const QString& folder, bool answer)
    {
        AppDelegate::Setup setup;
        setup.makeOverlay = [&env, this](AppModel&) {
            return std::make_unique<test::RecordingOverlay>(env.model(), calls);
        };
        setup.startServices = false;
        setup.appFolder = folder;
        setup.askToMove = [this, answer] {
            ++asked;
            return answer;
        };
        setup.alerts = &alerts;
        setup.startedAt = startedAt;
        setup.relaunch = [this](const QString& at) { relaunched.append(at); };
        auto delegate = std::make_unique<AppDelegate>(env.model(), env.bus(), setup);
        delegate->applicationWillFinishLaunching(nullptr);
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    QString applications() const { return home.filePath("Applications"); }
    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }

    QTemporaryDir home;
    QTemporaryDir workingFolder;
    test::EnvironmentValue noDataHome{"XDG_DATA_HOME", nullptr};
    QByteArray savedHome;
    QString savedFolder;
    RecordingAlerts alerts;
    qint64 startedAt = QDateTime::currentSecsSinceEpoch() - 60;
    QString downloaded;
    QStringList calls;
    int asked = 0;
    QStringList relaunched;
};

} // namespace

// The answer would be yes, so a wrongly made offer would show in the count. Having made no offer
// must not be stored as a refusal either.
TEST_F(MoveToApplicationsTest, NoOfferInsideApplicationsOrOutsideAnAppFolder)
{
    TestAppModel env;
    const QString installed = makeTestApp(applications(), "2.0", home.filePath("marker"));
    QDir().mkpath(home.filePath("tree/bin"));
    for (const QString& folder : {installed, home.filePath("tree"), QStringLiteral("/usr")}) {
        auto delegate = launch(env, folder, true);
        EXPECT_TRUE(delegate->hasFinishedLaunching()) << folder.toStdString();
    }
    // Through a link to it, ~/Applications is still ~/Applications.
    ASSERT_TRUE(QFile::link(installed, home.filePath("Link.app")));
    EXPECT_TRUE(launch(env, home.filePath("Link.app"), true)->hasFinishedLaunching());
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(env.defaults().contains(AppDelegate::declinedMoveKey));
}

// The second launch would answer yes, so the count staying at 1 proves that the stored refusal is
// looked up before the question.
TEST_F(MoveToApplicationsTest, NotNowIsRemembered)
{
    TestAppModel env;
    EXPECT_TRUE(launch(env, downloaded, false)->hasFinishedLaunching());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(env.defaults().boolValue(AppDelegate::declinedMoveKey), true);
    EXPECT_FALSE(QDir(applications()).exists());
    EXPECT_TRUE(launch(env, downloaded, true)->hasFinishedLaunching());
    EXPECT_EQ(asked, 1) << "never asked again";
}

TEST_F(MoveToApplicationsTest, MovingCopiesReplacesAnOlderCopyAndRelaunchesFromThere)
{
    TestAppModel env;
    makeTestApp(applications(), "1.0", home.filePath("marker"));
    auto delegate = launch(env, downloaded, true);
    EXPECT_FALSE(delegate->hasFinishedLaunching()) << "the copy that quits builds nothing";
    EXPECT_EQ(delegate->statusItem(), nullptr);
    EXPECT_TRUE(calls.isEmpty());
    const QString destination = applications() + "/Velmora.app";
    EXPECT_EQ(relaunched, QStringList{destination});
    EXPECT_EQ(folderFingerprint(destination), folderFingerprint(downloaded));
    EXPECT_TRUE(QDir(downloaded).exists()) << "the downloaded copy stays";
    EXPECT_EQ(entries(applications()), QStringList{"Velmora.app"});
    EXPECT_TRUE(alerts.shown.isEmpty());
    // A fresh account has no trash yet: it is made in the home folder, never in the working folder.
    const QString trash = home.filePath(".local/share/Trash");
    EXPECT_EQ(appFolderVersion(trash + "/files/Velmora.app"), "1.0");
    const QByteArray info = test::fileBytes(trash + "/info/Velmora.app.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(destination) + "\nDeletionDate="))
        << info.toStdString();
    EXPECT_TRUE(entries(workingFolder.path()).isEmpty()) << entries(workingFolder.path()).join(' ').toStdString();
}

TEST_F(MoveToApplicationsTest, AnOlderCopyThatCannotGoToTheTrashIsKeptAndTheAlertSaysWhy)
{
    TestAppModel env;
    const QString old = makeTestApp(applications(), "1.0", home.filePath("marker"));
    const QByteArray before = folderFingerprint(old);
    // The trash is a plain file here, as a broken account may have it.
    QDir().mkpath(home.filePath(".local/share"));
    QFile plain(home.filePath(".local/share/Trash"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(launch(env, downloaded, true)->hasFinishedLaunching()) << "the launch goes on from here";
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_EQ(folderFingerprint(old), before) << "no replacement";
    EXPECT_EQ(entries(applications()), QStringList{"Velmora.app"});
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.at(0).first, AppDelegate::moveFailedTitle);
    EXPECT_TRUE(alerts.shown.at(0).second.contains("could not be moved to the trash"))
        << alerts.shown.at(0).second.toStdString();
    EXPECT_TRUE(entries(workingFolder.path()).isEmpty()) << entries(workingFolder.path()).join(' ').toStdString();
    EXPECT_FALSE(env.defaults().contains(AppDelegate::declinedMoveKey));
}

TEST_F(MoveToApplicationsTest, AFullDestinationShowsTheCopysOwnError)
{
    TestAppModel env;
    {
        // The copy's files cannot grow: as on a small, full file system.
        test::FullDisk full(16);
        EXPECT_TRUE(launch(env, downloaded, true)->hasFinishedLaunching());
    }
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.at(0).first, AppDelegate::moveFailedTitle);
    EXPECT_TRUE(alerts.shown.at(0).second.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << alerts.shown.at(0).second.toStdString();
    EXPECT_TRUE(entries(applications()).isEmpty()) << "the half copy goes";
    EXPECT_TRUE(relaunched.isEmpty());
}

// On a full disk the alert says the destination has no room, with the system's error; it names neither the
// hidden folder the copy is made in nor the tool that makes it.
TEST_F(MoveToApplicationsTest, AFullDiskSaysTheDestinationHasNoRoom)
{
    TestAppModel env;
    const test::SmallDisk disk(1024 * 1024);
    ASSERT_TRUE(disk.isMounted()) << "mounting a tmpfs needs CAP_SYS_ADMIN";
    ASSERT_TRUE(QFile::link(disk.path(), applications()));
    disk.fill();
    EXPECT_TRUE(launch(env, downloaded, true)->hasFinishedLaunching());
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.at(0).second.toStdString(),
              ("There is not enough room in " + applications()
               + " for a copy of Velmora: " + QString::fromLocal8Bit(std::strerror(ENOSPC)) + ".")
                  .toStdString());
    EXPECT_EQ(entries(disk.path()), QStringList{"filler"}) << "the half copy goes";
    EXPECT_TRUE(relaunched.isEmpty());
}

// A copy in the way that this user may not move (installed by root) is kept, and the alert says what could not
// be done to which path.
TEST_F(MoveToApplicationsTest, ACopyInTheWayThatCannotBeMovedIsNamedInTheAlert)
{
    TestAppModel env;
    const QString old = makeTestApp(applications(), "1.0", home.filePath("marker"));
    const QByteArray before = folderFingerprint(old);
    // Run as another user than the old copy's owner; without root, a copy of one's own that is read-only stands in.
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        for (const QString& path : {home.path(), applications()})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0) << path.toStdString();
        ASSERT_EQ(QProcess::execute("/bin/chown", {"-R", "65534:65534", home.filePath("Downloads")}), 0);
        ASSERT_EQ(::setegid(nobody), 0);
        ASSERT_EQ(::seteuid(nobody), 0);
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0555), 0);
    }
    const bool finished = launch(env, downloaded, true)->hasFinishedLaunching();
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_EQ(::setegid(0), 0);
    } else {
        ::chmod(QFile::encodeName(old).constData(), 0755);
    }
    EXPECT_TRUE(finished);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.at(0).second.toStdString(),
              ("The copy of Velmora at " + applications()
               + "/Velmora.app could not be replaced: " + QString::fromLocal8Bit(std::strerror(EACCES)) + ".")
                  .toStdString());
    EXPECT_EQ(folderFingerprint(old), before);
    EXPECT_EQ(entries(applications()), QStringList{"Velmora.app"});
    EXPECT_TRUE(relaunched.isEmpty());
}

// A process killed with -9 in the middle of an install or a move leaves its folder beside the app; the next
// launch removes it, and with it an old app set aside by a swap. A folder newer than the launch stays.
TEST_F(MoveToApplicationsTest, LaunchingRemovesWhatKilledInstallsAndMovesLeftBehind)
{
    TestAppModel env;
    const QString installed = makeTestApp(applications(), "2.0", home.filePath("marker"));
    const QString script = QStringLiteral(
        "cd \"$1\" && mkdir -m 700 '.Velmora update-a1' '.Velmora move-b2' && mkdir '.Velmora update-a1/unpacked' "
        "&& cp -a Velmora.app '.Velmora update-a1/unpacked/Velmora.app' && cp -a Velmora.app '.Velmora "
        "move-b2/Velmora.app' "
        "&& chmod -R a-w '.Velmora update-a1/unpacked' && kill -9 $$");
    QProcess killed;
    killed.start("/bin/sh", {"-c", script, "sh", applications()});
    ASSERT_TRUE(killed.waitForFinished(10'000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(QDir(applications() + "/.Velmora update-a1/unpacked/Velmora.app").exists());
    QDir().mkdir(applications() + "/.Velmora update-c3");
    QDir().mkdir(applications() + "/.Velmora elsewhere");
    startedAt = QDateTime::currentSecsSinceEpoch() + 1;
    // The one made after the launch began: set a minute ahead.
    QProcess::execute("/usr/bin/touch",
                      {"-d", "@" + QString::number(startedAt + 60), applications() + "/.Velmora update-c3"});
    test::LogLines log;
    EXPECT_TRUE(launch(env, installed, true)->hasFinishedLaunching());
    EXPECT_EQ(entries(applications()), (QStringList{".Velmora elsewhere", ".Velmora update-c3", "Velmora.app"}));
    EXPECT_TRUE(log.contains("left by an interrupted install or move"));
    EXPECT_EQ(asked, 0);
}

TEST_F(MoveToApplicationsTest, AFailedMoveShowsTheErrorLosesNothingAndAsksAgainNextTime)
{
    TestAppModel env;
    // ~/Applications is a file here: nothing can be copied into it.
    QFile blocker(applications());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep me");
    blocker.close();
    EXPECT_TRUE(launch(env, downloaded, true)->hasFinishedLaunching());
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.at(0).first, AppDelegate::moveFailedTitle);
    EXPECT_FALSE(alerts.shown.at(0).second.isEmpty()) << "the alert says why";
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_FALSE(env.defaults().contains(AppDelegate::declinedMoveKey));
    ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
    EXPECT_EQ(blocker.readAll(), "keep me");
    blocker.close();
    launch(env, downloaded, true);
    EXPECT_EQ(asked, 2);
}

// Run from its own folder, the app puts its icon where notification servers and desktops look for it, and
// every window carries it.
TEST_F(MoveToApplicationsTest, AnAppRunFromItsFolderInstallsItsIconAndShowsItOnItsWindows)
{
    TestAppModel env;
    const QString installed = makeTestApp(applications(), "2.0", home.filePath("marker"));
    const QString image = "/share/icons/hicolor/48x48/apps/velmora.png";
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::darkMagenta);
    QDir().mkpath(QFileInfo(installed + image).absolutePath());
    ASSERT_TRUE(picture.save(installed + image));
    QGuiApplication::setWindowIcon({});
    EXPECT_TRUE(launch(env, installed, true)->hasFinishedLaunching());
    const QString placed = home.filePath(".local/share/icons") + image.mid(QStringLiteral("/share/icons").size());
    EXPECT_EQ(test::fileBytes(placed), test::fileBytes(installed + image));
    EXPECT_EQ(QFile(placed).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup | QFile::ReadOther);
    EXPECT_TRUE(QGuiApplication::windowIcon().availableSizes().contains(QSize(48, 48)));
}

// A real install in a process of its own, killed with -9 right after it swapped the folders: the old app stays
// in the install's folder beside the new one, until the new one is launched.
TEST_F(MoveToApplicationsTest, TheOldAppOfAnInstallKilledAfterTheSwapGoesWhenTheNewOneRuns)
{
    TestAppModel env;
    const QString app = makeTestApp(applications(), "1.0", home.filePath("marker"));
    const QString built = makeTestApp(home.filePath("build"), "2.0", home.filePath("marker"));
    QByteArray stageName = QFile::encodeName(applications() + "/" + AppBundle::updatePrefix + "XXXXXX");
    ASSERT_NE(::mkdtemp(stageName.data()), nullptr);
    const QString stage = QFile::decodeName(stageName);
    const QString archive = stage + "/release.tar.xz";
    ASSERT_TRUE(release::pack(built, archive));
    const test::TestSigningKey key;
    const QByteArray bytes = test::fileBytes(archive);
    QProcess probe;
    probe.start(VELMORA_INSTALL_PROBE,
                {app, stage, archive, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                 release::sign(key.privateKey, bytes).toBase64(), key.publicKey.toHex(), "1.0"});
    ASSERT_TRUE(probe.waitForFinished(30'000));
    ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit) << probe.readAllStandardError().toStdString();
    ASSERT_EQ(appFolderVersion(app), "2.0");
    ASSERT_EQ(appFolderVersion(stage + "/unpacked/Velmora.app"), "1.0") << "the old app, set aside by the swap";

    startedAt = QDateTime::currentSecsSinceEpoch() + 1;
    EXPECT_TRUE(launch(env, app, true)->hasFinishedLaunching());
    EXPECT_EQ(entries(applications()), QStringList{"Velmora.app"});
    EXPECT_EQ(appFolderVersion(app), "2.0");
}
