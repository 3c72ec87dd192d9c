#include "platform/TarArchive.hpp"

#include "ReleaseBuilder.hpp"
#include "support/ReleaseArchive.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velmora::test::TarEntry;
using velmora::test::tarBytes;

namespace {

std::optional<QString> refusalOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return velmora::tar::refusal(buffer, QStringLiteral("Velmora.app"));
}

const TarEntry kRoot{"Velmora.app/", '5'};
const TarEntry kBin{"Velmora.app/bin/", '5'};
const TarEntry kExe{"Velmora.app/bin/velmora", '0', "#!/bin/sh\n", {}, 0755};

} // namespace

TEST(TarArchive, OnlyMembersThatStayInsideTheFolderPass)
{
    struct Case {
        const char* name;
        QList<TarEntry> members;
        bool passes;
    };
    const QList<Case> cases = {
        {"files and folders", {kRoot, kBin, kExe}, true},
        {"without a folder entry for the top", {kExe}, true},
        {"an in-folder link", {kRoot, kBin, kExe, {"Velmora.app/velmora", '2', {}, "bin/velmora"}}, true},
        {"a link up and back in", {kRoot, kBin, kExe, {"Velmora.app/bin/again", '2', {}, "../bin/velmora"}}, true},
        {"a hard link to an earlier file", {kRoot, kBin, kExe, {"Velmora.app/bin/copy", '1', {}, "Velmora.app/bin/velmora"}}, true},
        {"a member ../x", {kRoot, {"../x", '0', "x"}}, false},
        {"a member climbing out of the folder", {kRoot, {"Velmora.app/../../x", '0', "x"}}, false},
        {"an absolute member", {kRoot, {"/tmp/x", '0', "x"}}, false},
        {"a member beside the folder", {kRoot, {"Other.app/x", '0', "x"}}, false},
        {"a dot component", {kRoot, {"Velmora.app/./x", '0', "x"}}, false},
        {"an empty component", {kRoot, {"Velmora.app//x", '0', "x"}}, false},
        {"a link out of the folder", {kRoot, {"Velmora.app/etc", '2', {}, "../../etc"}}, false},
        {"an absolute link", {kRoot, {"Velmora.app/etc", '2', {}, "/etc"}}, false},
        {"the top folder as a link", {{"Velmora.app", '2', {}, "."}}, false},
        {"the top folder as a file", {{"Velmora.app", '0', "x"}}, false},
        // Each link of a chain stays inside when read alone; resolved through the others, some leave.
        {"a chain that climbs out through another link",
         {kRoot, {"Velmora.app/a/b/c/x", '2', {}, "../../.."}, {"Velmora.app/a/b/c/s", '2', {}, "x/../../../../outside"}},
         false},
        {"a chain made by a later link",
         {kRoot, {"Velmora.app/a/b/c/s", '2', {}, "x/../../../../outside"}, {"Velmora.app/a/b/c/x", '2', {}, "../../.."}},
         false},
        {"a chain through a link to a link",
         {kRoot, {"Velmora.app/a/b/y", '2', {}, "../.."}, {"Velmora.app/a/b/c/x", '2', {}, "../y"},
          {"Velmora.app/a/b/c/s", '2', {}, "x/../../../outside"}}, false},
        {"a loop", {kRoot, {"Velmora.app/a", '2', {}, "b"}, {"Velmora.app/b", '2', {}, "a"}}, false},
        {"a chain that stays inside",
         {kRoot, kBin, kExe, {"Velmora.app/bin/x", '2', {}, "velmora"}, {"Velmora.app/s", '2', {}, "bin/x"},
          {"Velmora.app/bin/up", '2', {}, ".."}, {"Velmora.app/t", '2', {}, "bin/up/bin/velmora"}}, true},
        {"a link shadowed by a later folder of its name",
         {kRoot, kBin, {"Velmora.app/bin/x", '2', {}, ".."}, {"Velmora.app/bin/x", '5'},
          {"Velmora.app/s", '2', {}, "bin/x/.."}}, false},
        {"a member under a link", {kRoot, kBin, {"Velmora.app/up", '2', {}, "bin"}, {"Velmora.app/up/x", '0', "x"}}, false},
        {"a hard link to a link", {kRoot, {"Velmora.app/l", '2', {}, "bin"}, {"Velmora.app/h", '1', {}, "Velmora.app/l"}}, false},
        {"a hard link to a file outside", {kRoot, {"Velmora.app/h", '1', {}, "/etc/passwd"}}, false},
        {"a character device", {kRoot, {"Velmora.app/null", '3'}}, false},
        {"a block device", {kRoot, {"Velmora.app/disk", '4'}}, false},
        {"a fifo", {kRoot, {"Velmora.app/fifo", '6'}}, false},
        {"a global header", {{"pax_global_header", 'g'}, kRoot}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        const std::optional<QString> refusal = refusalOf(tarBytes(c.members));
        EXPECT_EQ(!refusal.has_value(), c.passes) << c.name << ": " << refusal.value_or(QString()).toStdString();
    }

    QByteArray broken = tarBytes({kRoot, kExe});
    broken[600] = 'X'; // inside the second header's name: its checksum no longer matches
    EXPECT_TRUE(refusalOf(broken).has_value());
    EXPECT_TRUE(refusalOf(tarBytes({kRoot, kExe}).left(700)).has_value()) << "a cut archive";
}

TEST(TarArchive, ArchivesOfTheReleaseToolPassAndUnpack)
{
    QTemporaryDir dir;
    const QString app = velmora::test::makeTestApp(dir.path(), QStringLiteral("2.0"), dir.filePath("marker"));
    // A long path takes GNU's long-name header; an in-folder link stays a link.
    const QString deep = app + QStringLiteral("/share/velmora/") + QString(120, u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    QFile deepFile(deep + QStringLiteral("/file.txt"));
    ASSERT_TRUE(deepFile.open(QIODevice::WriteOnly));
    deepFile.write("deep");
    deepFile.close();
    ASSERT_TRUE(QFile::link(QStringLiteral("bin/velmora"), app + QStringLiteral("/velmora")));

    const QString archive = dir.filePath("release.tar.xz");
    QString error;
    ASSERT_TRUE(velmora::release::pack(app, archive, &error)) << error.toStdString();
    const QString plain = dir.filePath("release.tar");
    ASSERT_TRUE(velmora::tar::decompressXz(archive, plain, nullptr, &error)) << error.toStdString();
    QFile tarFile(plain);
    ASSERT_TRUE(tarFile.open(QIODevice::ReadOnly));
    const std::optional<QString> refusal = velmora::tar::refusal(tarFile, QStringLiteral("Velmora.app"));
    EXPECT_FALSE(refusal.has_value()) << refusal.value_or(QString()).toStdString();

    const QString into = dir.filePath("into");
    ASSERT_TRUE(QDir().mkpath(into));
    ASSERT_TRUE(velmora::tar::unpack(plain, into, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(velmora::test::folderFingerprint(into + QStringLiteral("/Velmora.app")),
              velmora::test::folderFingerprint(app));

    std::atomic<bool> cancel{true};
    EXPECT_FALSE(velmora::tar::unpack(plain, into, &cancel, &error));
}
