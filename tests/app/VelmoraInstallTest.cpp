#include <QFile>
#include <QProcess>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Installs the build into a throwaway prefix, as a packager would.
class VelmoraInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString cmake = QStandardPaths::findExecutable("cmake");
        ASSERT_FALSE(cmake.isEmpty());
        QProcess install;
        install.start(cmake, {"--install", qEnvironmentVariable("VELMORA_BUILD_DIR"), "--prefix", prefix.path()});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }

    QString path(const char* relative) const { return prefix.filePath(QString::fromUtf8(relative)); }

    QTemporaryDir prefix;
};

} // namespace

TEST_F(VelmoraInstallTest, InstallsTheAppItsBundleAndItsDesktopIntegration)
{
    for (const char* file : {"bin/velmora", "share/velmora/Velmora_Velmora.bundle/catalog.json",
                             "share/applications/velmora.desktop", "share/icons/hicolor/scalable/apps/velmora.svg",
                             "share/metainfo/app.velmora.Velmora.metainfo.xml"})
        EXPECT_TRUE(QFile::exists(path(file))) << file;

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

TEST_F(VelmoraInstallTest, TheMetainfoIsValid)
{
    const QString appstream = QStandardPaths::findExecutable("appstreamcli");
    ASSERT_FALSE(appstream.isEmpty()) << "scripts/install-deps.sh installs appstream";
    QProcess validate;
    validate.start(appstream, {"validate", "--no-net", path("share/metainfo/app.velmora.Velmora.metainfo.xml")});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
}
