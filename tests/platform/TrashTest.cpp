#include "platform/Trash.hpp"

#include "support/EnvironmentValue.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using velmora::test::EnvironmentValue;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

// Without an absolute home or data folder there is no trash: nothing is made relative to the working folder,
// and the item stays where it is.
TEST(Trash, NoTrashIsMadeRelativeToTheWorkingFolder)
{
    QTemporaryDir dir;
    QTemporaryDir working;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    const QString item = dir.filePath("item");
    ASSERT_TRUE(makeFile(item));
    struct Case {
        const char* home;
        const char* dataHome;
    };
    for (const Case& c : {Case{"", nullptr}, Case{"relative/home", nullptr}, Case{"relative/home", "data"}}) {
        SCOPED_TRACE(std::string(c.home) + " " + (c.dataHome ? c.dataHome : "-"));
        EnvironmentValue home("HOME", c.home);
        EnvironmentValue data("XDG_DATA_HOME", c.dataHome);
        QString error;
        EXPECT_FALSE(velmora::moveToTrash(item, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QFile::exists(item));
        EXPECT_TRUE(entries(working.path()).isEmpty()) << entries(working.path()).join(' ').toStdString();
    }
    QDir::setCurrent(saved);
}

// A relative data folder is ignored for the home's; names already taken in the trash get a number.
TEST(Trash, TakenNamesGetANumberAndARelativeDataFolderIsIgnored)
{
    QTemporaryDir home;
    EnvironmentValue homeValue("HOME", QFile::encodeName(home.path()).constData());
    EnvironmentValue data("XDG_DATA_HOME", "data");
    const QString trash = home.filePath(".local/share/Trash");
    EXPECT_EQ(velmora::homeTrashFolder(), trash);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(makeFile(home.filePath("Velmora.app")));
        ASSERT_TRUE(velmora::moveToTrash(home.filePath("Velmora.app")));
    }
    EXPECT_EQ(entries(trash + "/files"), (QStringList{"Velmora.app", "Velmora.app.2"}));
    EXPECT_EQ(entries(trash + "/info"), (QStringList{"Velmora.app.2.trashinfo", "Velmora.app.trashinfo"}));
    EXPECT_FALSE(QFile::exists(home.filePath("Velmora.app")));
}

// An item on another file system than the home goes to the trash at the top of its own file system, as file
// managers look for it there (a rename cannot cross file systems).
TEST(Trash, AnItemOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    QTemporaryDir home;
    EnvironmentValue homeValue("HOME", QFile::encodeName(home.path()).constData());
    EnvironmentValue data("XDG_DATA_HOME", nullptr);
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/velmora-trash-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    struct stat homeStat {
    }, shmStat{};
    ASSERT_EQ(::stat(QFile::encodeName(home.path()).constData(), &homeStat), 0);
    ASSERT_EQ(::stat("/dev/shm", &shmStat), 0);
    ASSERT_NE(homeStat.st_dev, shmStat.st_dev) << "the test needs /dev/shm on a file system of its own";
    const QString name = QFileInfo(elsewhere.path()).fileName();
    const QString item = elsewhere.path() + "-item";
    ASSERT_TRUE(makeFile(item));
    QString error;
    const bool trashed = velmora::moveToTrash(item, &error);
    const QString trash = QStringLiteral("/dev/shm/.Trash-%1").arg(::getuid());
    const bool filed = QFile::exists(trash + "/files/" + name + "-item");
    const bool recorded = QFile::exists(trash + "/info/" + name + "-item.trashinfo");
    QFile::remove(trash + "/files/" + name + "-item");
    QFile::remove(trash + "/info/" + name + "-item.trashinfo");
    QFile::remove(item);
    EXPECT_TRUE(trashed) << error.toStdString();
    EXPECT_TRUE(filed);
    EXPECT_TRUE(recorded);
    EXPECT_FALSE(QFile::exists(home.filePath(".local/share/Trash/files/" + name + "-item")));
}
