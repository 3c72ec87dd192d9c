#include "platform/SingleInstance.hpp"
#include "support/XvfbFixture.hpp"
#include "velmora/BuildConfig.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using velmora::test::waitUntil;

namespace {

// The app's binary run as a user would, with its own runtime folder, while this process may play the
// running instance in that folder.
class VelmoraCommandLineTest : public ::testing::Test {
protected:
    // The folder is closed to other users because the binary refuses an instance folder that they
    // may enter, as the last test shows for mode 0777.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(runtime()));
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
    }

    QString runtime() const { return home.filePath("run"); }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
        // Takes standard output when there is any and standard error otherwise, so one expected
        // text serves both; which stream it came from has to be checked separately.
        QString firstLine() const { return (out.isEmpty() ? err : out).section('\n', 0, 0); }
    };

    // Starts the binary and waits up to 15 seconds in short steps of 10 ms, between which the
    // event loop can run. One long blocking wait would stop the test's own instance from
    // answering.
    Run run(const QStringList& arguments, QProcessEnvironment env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + "/bin/velmora", arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
        // This thread's loop serves the instance the launch talks to.
        waitUntil([&] { return process.state() == QProcess::NotRunning || process.waitForFinished(10); }, 15000);
        Run result;
        // A crash counts as -1, which no test expects, since QProcess gives no valid exit code for
        // a process that crashed.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime());
        // The offscreen platform lets the binary start without an X server; the display test takes
        // this setting out again.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    QTemporaryDir home;
};

} // namespace

TEST_F(VelmoraCommandLineTest, OptionsAndArgumentsAnswerInTheUsualForm)
{
    // A running instance that takes what its answer accepts and records it.
    SingleInstance first(runtime() + "/velmora");
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    first.setAnswer([](const QString& m) {
        return m == "velmora://hide" ? QStringLiteral("the charm cannot hide now") : QString();
    });
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    const QString version = QStringLiteral("Velmora %1").arg(QString::fromLatin1(build::version));
    struct Case {
        QStringList arguments;
        int exitCode;
        QString firstLine;
        bool onStderr;
        QStringList delivered; // what the running instance took
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: velmora [OPTION] [velmora:COMMAND]", false, {}},
        {{"-h"}, 0, "Usage: velmora [OPTION] [velmora:COMMAND]", false, {}},
        {{"velmora://show", "--help"}, 0, "Usage: velmora [OPTION] [velmora:COMMAND]", false, {}},
        {{"--version"}, 0, version, false, {}},
        {{"-v"}, 0, version, false, {}},
        {{"--frobnicate"}, 2, "velmora: unknown option '--frobnicate'", true, {}},
        {{"-x"}, 2, "velmora: unknown option '-x'", true, {}},
        {{"http://example.org/"},
         2,
         "velmora: not a velmora: link: http://example.org/ (see velmora --help)",
         true,
         {}},
        // A velmora: link that names no command is handed over like any other; the running instance ignores it.
        {{"velmora://frob"}, 0, "", false, {"velmora://frob"}},
        {{"velmora://show", "velmora://bless"}, 2, "velmora: one command at a time", true, {}},
        {{"velmora://show"}, 0, "", false, {"velmora://show"}},
        {{"--", "velmora:Settings"}, 0, "", false, {"velmora:Settings"}},
        {{}, 0, "", false, {""}},
        // The running instance's refusal is what this launch reports.
        {{"velmora://hide"}, 2, "velmora: the charm cannot hide now", true, {}},
    };
    for (const Case& c : cases) {
        received.clear();
        const Run r = run(c.arguments, environment());
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err.toStdString();
        EXPECT_EQ(r.firstLine(), c.firstLine) << what;
        EXPECT_EQ(r.out.isEmpty(), c.onStderr || c.firstLine.isEmpty()) << what;
        waitUntil([&] { return received.size() >= c.delivered.size(); }, 2000);
        EXPECT_EQ(received, c.delivered) << what;
    }
    const Run unknown = run({"--frobnicate"}, environment());
    EXPECT_EQ(unknown.err.section('\n', 1, 1), "Try 'velmora --help' for more information.");
    const Run help = run({"--help"}, environment());
    for (const char* mentioned : {"velmora://COMMAND", "bless", "Shift+Ctrl+D", "Shift+Ctrl+S", "~/.config/Velmora"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(mentioned))) << mentioned;
}

TEST_F(VelmoraCommandLineTest, WithoutAnInstanceHelpStartsNothingAndNoDisplayIsOneLine)
{
    const Run help = run({"--help"}, environment());
    EXPECT_EQ(help.exitCode, 0);
    // No instance was started: it would have made its folder and lock.
    EXPECT_FALSE(QFile::exists(runtime() + "/velmora"));

    QProcessEnvironment env = environment();
    // Without the offscreen setting the binary needs a real display, and with both display
    // variables gone it has none to try.
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.remove("DISPLAY");
    const Run unset = run({}, env);
    EXPECT_EQ(unset.exitCode, 1) << unset.err.toStdString();
    EXPECT_EQ(unset.err, "velmora: cannot open the display: DISPLAY is not set (Velmora needs an X11 or XWayland "
                         "session)\n");
    // Now the variable is set but names a display on which no server is expected, so the message
    // must name that display instead of the missing variable.
    env.insert("DISPLAY", ":7391");
    const Run absent = run({}, env);
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err, "velmora: cannot open the display :7391\n");
}

TEST_F(VelmoraCommandLineTest, AnUnsafeInstanceFolderIsRefusedWithItsReason)
{
    // No runtime folder, and the predictable fallback was made by someone else first, open to all.
    QProcessEnvironment env = environment();
    // Without a runtime folder the binary falls back to a folder in TMPDIR named after the user
    // id, for example velmora-1000 for user 1000. Pointing TMPDIR at the test's folder keeps the
    // real temporary folder out of it.
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", home.path());
    const QString fallback = home.filePath(QStringLiteral("velmora-%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(fallback));
    ::chmod(QFile::encodeName(fallback).constData(), 0777);
    const Run r = run({"velmora://show"}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("velmora: %1 may be entered by other users (mode 0777); remove it, or set "
                                    "XDG_RUNTIME_DIR to a folder only you can enter\n")
                         .arg(fallback));
}
