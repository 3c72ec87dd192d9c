/*
 * Checks the offer, made at launch, to move an app folder into ~/Applications. HOME points to a
 * temporary folder, and the question, the error message and the relaunch are replaced by callbacks
 * that only record, so no dialog opens and no program starts. Each test launches a delegate for
 * some folder and then looks at those records, the files and the saved refusal. Launching twice
 * with the same TestAppModel stands for starting the application again with its settings kept.
 */
#include "app/AppDelegate.hpp"

#include "support/RecordingOverlay.hpp"
#include "support/ReleaseArchive.hpp"
#include "support/TestAppModel.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::folderFingerprint;
using velmora::test::makeTestApp;
using velmora::test::TestAppModel;

namespace {

// A home folder of the test's own, so ~/Applications is a fresh folder.
class MoveToApplicationsTest : public ::testing::Test {
protected:
    // Puts a 2.0 app into Downloads but leaves ~/Applications uncreated, so a test can tell
    // whether a launch made it.
    void SetUp() override
    {
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        downloaded = makeTestApp(home.filePath("Downloads"), "2.0", home.filePath("marker"));
    }
    // The variable belongs to the whole process, so tests that run later need the old value back.
    void TearDown() override { qputenv("HOME", savedHome); }

    // Launches a delegate for the app at `folder`; `answer` is the user's choice when asked.
    std::unique_ptr<AppDelegate> launch(TestAppModel& env, const QString& folder, bool answer)
    {
        AppDelegate::Setup setup;
        // Holds a reference to env, so the caller's TestAppModel has to outlive the returned
        // delegate.
        setup.makeOverlay = [&env, this](AppModel&) { return std::make_unique<test::RecordingOverlay>(env.model(), calls); };
        setup.startServices = false;
        setup.appFolder = folder;
        setup.askToMove = [this, answer] {
            ++asked;
            return answer;
        };
        setup.showMoveError = [this](const QString& error) { errors.append(error); };
        setup.relaunch = [this](const QString& at) { relaunched.append(at); };
        auto delegate = std::make_unique<AppDelegate>(env.model(), env.bus(), setup);
        delegate->applicationWillFinishLaunching(nullptr);
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    QString applications() const { return home.filePath("Applications"); }

    QTemporaryDir home;
    QByteArray savedHome;
    QString downloaded;
    QStringList calls;
    int asked = 0;
    QStringList errors;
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

// After a successful move this delegate stops short of finishing its launch, as the relaunched
// copy takes over.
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
    // Equal fingerprints mean the 1.0 copy was replaced as a whole and not mixed with the new
    // files.
    EXPECT_EQ(folderFingerprint(destination), folderFingerprint(downloaded));
    EXPECT_TRUE(QDir(downloaded).exists()) << "the downloaded copy stays";
    // Hidden entries are listed too, so a temporary or backup folder left behind by the copying
    // would be noticed.
    EXPECT_EQ(QDir(applications()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Velmora.app"});
    EXPECT_TRUE(errors.isEmpty());
}

// When the move fails the application carries on from where it is, and the failure is not stored
// as a refusal.
TEST_F(MoveToApplicationsTest, AFailedMoveShowsTheErrorLosesNothingAndAsksAgainNextTime)
{
    TestAppModel env;
    // ~/Applications is a file here: nothing can be copied into it.
    QFile blocker(applications());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep me");
    blocker.close();
    EXPECT_TRUE(launch(env, downloaded, true)->hasFinishedLaunching());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_FALSE(env.defaults().contains(AppDelegate::declinedMoveKey));
    ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
    // The file in the way must survive with its content; clearing it to make room would lose the
    // user's data.
    EXPECT_EQ(blocker.readAll(), "keep me");
    blocker.close();
    // The same settings and the same obstacle again: the question comes a second time because only
    // a "no" is remembered.
    launch(env, downloaded, true);
    EXPECT_EQ(asked, 2);
}
