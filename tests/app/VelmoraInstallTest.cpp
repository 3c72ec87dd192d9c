#include "support/BuildInstallLock.hpp"
#include "velmora/BuildConfig.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Installs the build into a throwaway prefix, as a packager would.
class VelmoraInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installing = velmora::test::lockBuildInstalls();
        ASSERT_TRUE(installing);
        const QString cmake = QStandardPaths::findExecutable("cmake");
        ASSERT_FALSE(cmake.isEmpty());
        QProcess install;
        install.start(cmake, {"--install", qEnvironmentVariable("VELMORA_BUILD_DIR"), "--prefix", prefix.path()});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }

    QString path(const char* relative) const { return prefix.filePath(QString::fromUtf8(relative)); }

    std::unique_ptr<QLockFile> installing;
    QTemporaryDir prefix;
};

// Lists files by their path relative to the folder, hidden ones included. The result is sorted
// because QDirIterator promises no order and callers compare whole lists. Folders are left out, so
// an empty folder that stays behind does not show here.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

TEST_F(VelmoraInstallTest, InstallsTheAppItsBundleAndItsDesktopIntegration)
{
    for (const char* file :
         {"bin/velmora", "share/velmora/Velmora_Velmora.bundle/catalog.json", "share/applications/velmora.desktop",
          "share/icons/hicolor/scalable/apps/velmora.svg", "share/icons/hicolor/16x16/apps/velmora.png",
          "share/icons/hicolor/256x256/apps/velmora.png", "share/metainfo/app.velmora.velmora.metainfo.xml",
          "share/doc/velmora/copyright"})
        EXPECT_TRUE(QFile::exists(path(file))) << file;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(path(QStringLiteral("share/icons/hicolor/%1x%1/apps/velmora.png").arg(size).toUtf8()));
        EXPECT_EQ(icon.size(), QSize(size, size));
        // Drawn, not blank: the centre of the icon is opaque.
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << size;
    }

    QProcess version;
    version.start(path("bin/velmora"), {"--version"});
    ASSERT_TRUE(version.waitForFinished(5000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_TRUE(version.readAllStandardOutput().startsWith("Velmora "));
}

TEST_F(VelmoraInstallTest, TheDesktopEntryAnswersVelmoraLinks)
{
    QFile file(path("share/applications/velmora.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> entry;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    ASSERT_EQ(lines.value(0), "[Desktop Entry]");
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            entry.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(entry.value("Type"), "Application");
    EXPECT_EQ(entry.value("Exec"), "velmora %u");
    EXPECT_EQ(entry.value("Icon"), "velmora");
    EXPECT_EQ(entry.value("MimeType"), "x-scheme-handler/velmora;");
}

static bool httpWebsite()
{
    return QString::fromLatin1(velmora::build::websiteBase).startsWith(QLatin1String("http://"));
}

// The validators' remarks ("E: ", "W: ", "I: ", "P: " lines), less the infos that an http website base brings.
static QStringList remarks(const QString& said, bool httpWebsite = ::httpWebsite())
{
    static const QRegularExpression insecure(QStringLiteral("^I: \\S+ (screenshot-media-)?url-not-secure\\b"));
    QStringList found;
    for (const QString& line : said.split(QLatin1Char('\n'))) {
        if (!QRegularExpression(QStringLiteral("^[EWIP]: ")).match(line).hasMatch())
            continue;
        if (httpWebsite && insecure.match(line).hasMatch())
            continue;
        found << line;
    }
    return found;
}

TEST(VelmoraInstallRemarksTest, OnlyAnHttpWebsitesAddressInfosAreForgiven)
{
    const QString infos = QStringLiteral("I: app.velmora.velmora:21: url-not-secure http://127.0.0.1:9/\n"
                                         "I: app.velmora.velmora:26: screenshot-media-url-not-secure\n"
                                         "     http://127.0.0.1:9/screenshots/a.png\n");
    for (const bool http : {false, true}) {
        EXPECT_EQ(remarks(infos, http).size(), http ? 0 : 2) << http;
        EXPECT_EQ(remarks(QStringLiteral("W: app.velmora.velmora:3: summary-too-long\n"), http).size(), 1) << http;
        EXPECT_EQ(remarks(QStringLiteral("I: app.velmora.velmora:3: description-first-para-too-short\n"), http).size(),
                  1)
            << http;
        EXPECT_EQ(remarks(infos + QStringLiteral("E: app.velmora.velmora:7: cid-invalid\n"), http).size(), http ? 1 : 3)
            << http;
    }
}

TEST_F(VelmoraInstallTest, TheDesktopEntryAndMetainfoPassDebiansValidators)
{
    struct Check {
        const char* tool;
        QStringList arguments;
    };
    const Check checks[] = {
        {"desktop-file-validate", {path("share/applications/velmora.desktop")}},
        {"appstreamcli",
         {"validate", "--pedantic", "--no-net", path("share/metainfo/app.velmora.velmora.metainfo.xml")}},
    };
    for (const Check& check : checks) {
        const QString tool = QStandardPaths::findExecutable(check.tool);
        ASSERT_FALSE(tool.isEmpty()) << check.tool << ": scripts/install-deps.sh installs it";
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(tool, check.arguments);
        ASSERT_TRUE(validate.waitForFinished(30000));
        const QString said = QString::fromUtf8(validate.readAll());
        EXPECT_EQ(validate.exitCode(), 0) << check.tool << "\n" << said.toStdString();
        // Not even a pedantic remark or a hint, but for what a build configured with an http website says of
        // its addresses (a local test site is a legitimate setting).
        EXPECT_FALSE(said.contains(QRegularExpression("error|warning|hint"))) << check.tool << "\n"
                                                                              << said.toStdString();
        EXPECT_EQ(remarks(said), QStringList()) << check.tool << "\n" << said.toStdString();
    }

    // The release and the homepage follow the build's settings.
    QFile metainfo(path("share/metainfo/app.velmora.velmora.metainfo.xml"));
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(metainfo.readAll());
    EXPECT_TRUE(
        text.contains(QStringLiteral("<release version=\"%1\"").arg(QString::fromLatin1(velmora::build::version))));
    EXPECT_TRUE(text.contains(
        QStringLiteral("<url type=\"homepage\">%1</url>").arg(QString::fromLatin1(velmora::build::websiteBase))));
}

TEST_F(VelmoraInstallTest, UninstallRemovesEverythingTheInstallPutInPlace)
{
    const QString manifest = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/install_manifest.txt";
    QFile list(manifest);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList installed = QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(filesUnder(prefix.path()).size(), installed.size());
    for (const QString& file : installed)
        ASSERT_TRUE(file.startsWith(prefix.path())) << file.toStdString();
    // Something of the user's beside ours stays.
    QFile mine(path("share/applications/mine.desktop"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();

    QProcess uninstall;
    uninstall.setProcessChannelMode(QProcess::MergedChannels);
    uninstall.start(
        QStandardPaths::findExecutable("cmake"),
        {"-DVELMORA_MANIFEST=" + manifest, "-P", qEnvironmentVariable("VELMORA_BUILD_DIR") + "/cmake_uninstall.cmake"});
    ASSERT_TRUE(uninstall.waitForFinished(30000));
    EXPECT_EQ(uninstall.exitCode(), 0) << uninstall.readAll().toStdString();
    EXPECT_EQ(filesUnder(prefix.path()), QStringList{"share/applications/mine.desktop"});
    EXPECT_FALSE(QFileInfo::exists(path("share/velmora")));
    EXPECT_FALSE(QFileInfo::exists(path("share/doc/velmora")));
}
