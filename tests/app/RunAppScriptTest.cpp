#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// scripts/run-app.sh on a build folder of its own: the real catalog host and host tree, the catalog root
// setting in its cache, and in place of the app a script that fetches the catalog from the build's port.
class RunAppScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString real = qEnvironmentVariable("VELMORA_BUILD_DIR");
        ASSERT_TRUE(QDir().mkpath(build.filePath("bin")));
        ASSERT_TRUE(QFile::link(real + "/bin/velmora-catalog-host", build.filePath("bin/velmora-catalog-host")));
        ASSERT_TRUE(QFile::link(real + "/catalog-host", build.filePath("catalog-host")));
        port = freePort();
        write("CMakeCache.txt",
              QStringLiteral("CMAKE_BUILD_TYPE:STRING=Debug\nVELMORA_CATALOG_ROOT:STRING=http://127.0.0.1:%1/\n")
                  .arg(port));
        write("bin/velmora", QStringLiteral("#!/usr/bin/env bash\n"
                                            "exec 3<>/dev/tcp/127.0.0.1/%1\n"
                                            "printf 'GET /catalog.json HTTP/1.0\\r\\nHost: 127.0.0.1\\r\\n\\r\\n' >&3\n"
                                            "head -n 1 <&3\n")
                                 .arg(port));
        QFile::setPermissions(build.filePath("bin/velmora"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Listening on port 0 makes the system pick an unused port. The probe closes when it goes out
    // of scope, which leaves the number free for the host to bind.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    void write(const char* name, const QString& text)
    {
        QFile file(build.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    struct Ran {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // With no argument the script sees no VELMORA_CATALOG_PORT at all: a value from the
    // developer's own environment is removed first, so it cannot change the result.
    Ran run(const QString& portVariable = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("VELMORA_CATALOG_PORT");
        if (!portVariable.isEmpty())
            env.insert("VELMORA_CATALOG_PORT", portVariable);
        process.setProcessEnvironment(env);
        process.start("bash", {qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/scripts/run-app.sh", build.path()});
        EXPECT_TRUE(process.waitForFinished(20000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QTemporaryDir build;
    quint16 port = 0;
};

} // namespace

TEST_F(RunAppScriptTest, TheHostServesOnTheBuildsOwnPort)
{
    const Ran r = run();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The host says where it serves, then the app's fetch of the catalog succeeded there.
    EXPECT_TRUE(r.out.contains(QStringLiteral("on http://127.0.0.1:%1/\n").arg(port))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression("^HTTP/1\\.[01] 200 ", QRegularExpression::MultilineOption)))
        << r.out.toStdString();
    // The same port named again is no conflict.
    EXPECT_EQ(run(QString::number(port)).exitCode, 0);
}

TEST_F(RunAppScriptTest, ATakenPortOrAnotherPortIsRefusedWithTheReason)
{
    const Ran other = run(QString::number(port == 65535 ? port - 1 : port + 1));
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_TRUE(other.err.startsWith("run-app: ")
                && other.err.contains(QStringLiteral("http://127.0.0.1:%1/").arg(port)))
        << other.err.toStdString();
    EXPECT_EQ(other.out, "");

    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
    const Ran taken = run();
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_TRUE(taken.err.startsWith(QStringLiteral("run-app: port %1 is taken by another process").arg(port)))
        << taken.err.toStdString();
    // The app never ran against the other process.
    EXPECT_EQ(taken.out, "");
}
