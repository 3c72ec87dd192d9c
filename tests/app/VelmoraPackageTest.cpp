#include "support/BuildInstallLock.hpp"
#include "velmora/BuildConfig.hpp"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The -1 stands for a tool that did not finish in time or crashed, so such a run cannot pass a
// check for exit code 0.
struct Ran {
    int exitCode = -1;
    QString output;
};

Ran runTool(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    const QString tool = QStandardPaths::findExecutable(program);
    EXPECT_FALSE(tool.isEmpty()) << program.toStdString() << ": scripts/install-deps.sh installs it";
    process.start(tool.isEmpty() ? program : tool, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Lists folders as well as files, so that an empty folder left by the purge is noticed. Paths are
// relative to the given folder and sorted.
QStringList entriesUnder(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

// The .deb as a Debian user gets it: built from this build folder, linted, installed into a throwaway root,
// run, and purged again.
TEST(VelmoraPackageTest, BuildsLintsInstallsRunsAndPurgesCleanly)
{
    const QString build = qEnvironmentVariable("VELMORA_BUILD_DIR");
    QTemporaryDir work;
    const QString out = work.filePath("out");
    std::unique_ptr<QLockFile> installing = velmora::test::lockBuildInstalls();
    ASSERT_TRUE(installing);
    const Ran packed = runTool("cpack", {"-G", "DEB", "-B", out, "--config", build + "/CPackConfig.cmake"}, build);
    installing.reset();
    ASSERT_EQ(packed.exitCode, 0) << packed.output.toStdString();
    const QString deb =
        QStringLiteral("%1/velmora_%2_amd64.deb").arg(out, QString::fromLatin1(velmora::build::version));
    ASSERT_TRUE(QFileInfo::exists(deb)) << packed.output.toStdString();

    // Depends read off the binary, and the platform plugin it loads.
    const Ran depends = runTool("dpkg-deb", {"-f", deb, "Depends"});
    for (const char* needed :
         {"libqt6core6", "libqt6widgets6", "libopenal1", "libsndfile1", "libxcb1", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.output.contains(QString::fromUtf8(needed)))
            << needed << " in " << depends.output.toStdString();

    const Ran lint = runTool("lintian", {"--fail-on", "error", deb});
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
    // No error, and not even a warning.
    EXPECT_FALSE(lint.output.contains(QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption)))
        << lint.output.toStdString();

    // A root of its own: dpkg's database inside it, nothing of the real system touched.
    const QString root = work.filePath("root");
    const QString admin = root + "/var/lib/dpkg";
    for (const char* folder : {"info", "updates", "triggers"})
        ASSERT_TRUE(QDir().mkpath(admin + "/" + folder));
    for (const char* file : {"status", "available"}) {
        QFile empty(admin + "/" + file);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    const QStringList before = entriesUnder(root);
    const QStringList dpkg = {"--root=" + root, "--log=/dev/null", "--force-not-root", "--force-depends",
                              "--force-script-chrootless"};
    const Ran installed = runTool("dpkg", dpkg + QStringList{"-i", deb});
    ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    for (const char* file :
         {"usr/bin/velmora", "usr/share/applications/velmora.desktop", "usr/share/icons/hicolor/48x48/apps/velmora.png",
          "usr/share/icons/hicolor/scalable/apps/velmora.svg", "usr/share/metainfo/app.velmora.velmora.metainfo.xml",
          "usr/share/velmora/Velmora_Velmora.bundle/catalog.json", "usr/share/doc/velmora/copyright",
          "usr/share/doc/velmora/changelog.gz", "usr/share/man/man1/velmora.1.gz"})
        EXPECT_TRUE(QFileInfo::exists(root + "/" + file)) << file;

    const Ran version = runTool(root + "/usr/bin/velmora", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, QStringLiteral("Velmora %1\n").arg(QString::fromLatin1(velmora::build::version)));

    const Ran purged = runTool("dpkg", dpkg + QStringList{"--purge", "velmora"});
    ASSERT_EQ(purged.exitCode, 0) << purged.output.toStdString();
    QStringList left;
    for (const QString& entry : entriesUnder(root)) {
        if (!before.contains(entry) && !entry.startsWith("var/lib/dpkg/"))
            left << entry;
    }
    EXPECT_EQ(left, QStringList{}) << left.join('\n').toStdString();
}
