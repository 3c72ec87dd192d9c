#include "services/UpdateService.hpp"

#include "support/ReleaseArchive.hpp"
#include "support/UpdateFixture.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using velmora::test::folderFingerprint;
using velmora::test::TarEntry;
using velmora::test::UpdateFixture;

namespace {

const QList<TarEntry> kApp{{"Velmora.app/", '5'},
                           {"Velmora.app/bin/", '5'},
                           {"Velmora.app/bin/velmora", '0', "#!/bin/sh\necho Velmora 2.0\n", {}, 0755}};

// Every FIFO and symbolic link under `folder`, as paths relative to it.
QStringList specialFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISLNK(st.st_mode)))
            found.append(QDir(folder).relativeFilePath(path));
    }
    return found;
}

struct Attempt {
    bool ended = false;
    bool swapped = true;
    QString reason;
};

// Publishes `archive` as release 2.0, signed with the fixture's key, and runs one install of it.
Attempt install(UpdateFixture& f, const QByteArray& archive)
{
    f.server.serve("/Velmora.tar.xz", archive);
    f.serveFeed(f.entryFor(archive, "2.0"));
    auto service = f.makeService(nullptr);
    Attempt attempt;
    if (!f.checkNow(*service))
        return attempt;
    attempt.ended = f.installNow(*service, &attempt.swapped, &attempt.reason);
    return attempt;
}

} // namespace

// Both ways the member check and the unpacking tool once read one signed archive differently: what would have
// been installed unseen is refused, and the running app stays as it was.
TEST(UpdateServiceInstall, ArchivesThatTwoReadersWouldReadDifferentlyAreRefused)
{
    // Behind a size field with two leading NULs (512·n to one reader, 0 to the other): a FIFO and a link to /etc.
    QByteArray hidden = velmora::test::tarBytes({{"Velmora.app/fifo", '6'}, {"Velmora.app/etc", '2', {}, "/etc"}});
    hidden.chop(1024);
    QList<TarEntry> padded = kApp;
    padded.append({"Velmora.app/pad", '0', hidden});
    QByteArray sizeTrick = velmora::test::tarBytes(padded);
    velmora::test::rewriteTarField(sizeTrick, 2048, 124, QByteArray(2, '\0') + "000002000" + '\0');

    // A link given twice: the first target, kept on disk, leads out through the second link; the last one
    // does not.
    QList<TarEntry> twice = kApp;
    twice.append({{"Velmora.app/a/b/c/x", '2', {}, "../../.."},
                  {"Velmora.app/a/b/c/x", '2', {}, "."},
                  {"Velmora.app/a/b/c/s", '2', {}, "x/../../../outside"}});

    struct Case {
        const char* name;
        QByteArray tar;
        const char* why;
    };
    const QList<Case> cases = {
        {"members hidden behind a size field", sizeTrick, "numbers are unreadable"},
        {"a link given twice", velmora::test::tarBytes(twice), "\"Velmora.app/a/b/c/x\" is given twice"},
    };
    for (const Case& c : cases) {
        UpdateFixture f;
        const QByteArray before = folderFingerprint(f.appFolder);
        const Attempt attempt = install(f, velmora::test::xzBytes(c.tar));
        ASSERT_TRUE(attempt.ended) << c.name;
        EXPECT_FALSE(attempt.swapped) << c.name;
        EXPECT_TRUE(attempt.reason.contains(QLatin1String(c.why))) << c.name << ": " << attempt.reason.toStdString();
        EXPECT_EQ(folderFingerprint(f.appFolder), before) << c.name;
        EXPECT_TRUE(f.besideApp().isEmpty()) << c.name << ": " << f.besideApp().join(", ").toStdString();
        EXPECT_TRUE(specialFiles(f.root.path()).isEmpty())
            << c.name << ": " << specialFiles(f.root.path()).join(", ").toStdString();
        EXPECT_TRUE(f.relaunched.isEmpty()) << c.name;
    }
}

// What an archive unpacks to is capped, and an install never fills the disk: the plain archive stops growing at
// the cap or at the room the disk has left, and the members are unpacked only when there is room for them.
TEST(UpdateServiceInstall, UnpackingStopsAtTheCapAndNeverFillsTheDisk)
{
    const qint64 spare = velmora::InstallJob::spareBytes;
    struct Case {
        const char* name;
        qint64 cap;
        qint64 free;     // -1: the disk's own answer
        qint64 zeros;    // bytes of a zero-filled file in the release
        const char* why; // empty: installed
    };
    const QList<Case> cases = {
        {"a release within the cap", 1024 * 1024, -1, 100 * 1024, ""},
        {"a zero-filled member past the cap", 64 * 1024, -1, 1024 * 1024, "unpacks to more than 65536 bytes"},
        {"a plain archive larger than the room left", velmora::tar::maxUnpackedBytes, spare + 2 * 1024, 0,
         "not enough room on the disk: 32 MiB are free"},
        {"members that need more than the room left", velmora::tar::maxUnpackedBytes, spare + 10 * 1024, 0,
         "not enough room on the disk: 33 MiB are needed, 32 MiB are free"},
        {"members with room to spare", velmora::tar::maxUnpackedBytes, spare + 1024 * 1024, 0, ""},
    };
    for (const Case& c : cases) {
        UpdateFixture f;
        f.setup.unpackByteLimit = c.cap;
        QStringList asked;
        if (c.free >= 0) {
            f.setup.freeBytes = [&asked, free = c.free](const QString& folder) {
                asked.append(folder);
                return free;
            };
        }
        QList<TarEntry> members = kApp;
        if (c.zeros > 0)
            members.append({"Velmora.app/share/zeros", '0', QByteArray(c.zeros, '\0')});
        const QByteArray before = folderFingerprint(f.appFolder);
        const Attempt attempt = install(f, velmora::test::xzBytes(velmora::test::tarBytes(members)));
        ASSERT_TRUE(attempt.ended) << c.name;
        EXPECT_EQ(attempt.swapped, !*c.why) << c.name << ": " << attempt.reason.toStdString();
        EXPECT_TRUE(attempt.reason.contains(QLatin1String(c.why))) << c.name << ": " << attempt.reason.toStdString();
        if (*c.why) {
            EXPECT_EQ(folderFingerprint(f.appFolder), before) << c.name;
        }
        EXPECT_TRUE(f.besideApp().isEmpty()) << c.name << ": " << f.besideApp().join(", ").toStdString();
        if (c.free >= 0) {
            ASSERT_FALSE(asked.isEmpty()) << c.name;
            EXPECT_TRUE(asked.front().startsWith(f.root.filePath("apps/.Velmora update-")))
                << asked.front().toStdString();
        }
    }
}

// Starting an install clears what earlier installs left as the start-up does: this user's folders from before
// this process started; a newer one may be another install's under way, another user's is theirs, and a link
// is not followed.
TEST(UpdateServiceInstall, StartingAnInstallClearsOnlyWhatTheStartUpWould)
{
    UpdateFixture f;
    const QString apps = f.root.filePath("apps");
    const utimbuf old{1'000'000'000, 1'000'000'000};
    auto leftover = [&](const QString& name, bool aged) {
        const QString path = apps + "/" + name;
        QDir().mkpath(path + "/Velmora.app/bin");
        QFile file(path + "/Velmora.app/bin/velmora");
        file.open(QIODevice::WriteOnly);
        file.close();
        if (aged)
            ::utime(QFile::encodeName(path).constData(), &old);
        return path;
    };
    const QString stale = leftover(".Velmora update-stale", true);
    const QString underWay = leftover(".Velmora update-under-way", false);
    const QString others = leftover(".Velmora update-others", true);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    }
    const QString target = f.root.filePath("elsewhere");
    QDir().mkpath(target + "/kept");
    ::utime(QFile::encodeName(target).constData(), &old);
    QFile::link(target, apps + "/.Velmora update-link");

    const QByteArray archive = f.packedApp("2.0");
    const Attempt attempt = install(f, archive);
    ASSERT_TRUE(attempt.ended);
    EXPECT_TRUE(attempt.swapped) << attempt.reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(underWay + "/Velmora.app/bin/velmora")) << "newer than this process";
    if (root) {
        EXPECT_TRUE(QFileInfo::exists(others + "/Velmora.app/bin/velmora")) << "another user's";
    }
    EXPECT_TRUE(QFileInfo(apps + "/.Velmora update-link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target + "/kept"));
}
