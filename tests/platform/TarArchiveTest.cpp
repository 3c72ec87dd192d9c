#include "platform/TarArchive.hpp"

#include "ReleaseBuilder.hpp"
#include "support/ReleaseArchive.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velmora::test::tarBytes;
using velmora::test::TarEntry;

namespace {

// No value means the archive passes; otherwise the text is the reason for refusing it.
std::optional<QString> refusalOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return velmora::tar::refusal(buffer, QStringLiteral("Velmora.app"));
}

// The characters are tar's type flags: 0 a file, 1 a hard link, 2 a symbolic link, 3 and 4
// devices, 5 a folder, 6 a FIFO and g a global header.
const TarEntry kRoot{"Velmora.app/", '5'};
const TarEntry kBin{"Velmora.app/bin/", '5'};
const TarEntry kExe{"Velmora.app/bin/velmora", '0', "#!/bin/sh\n", {}, 0755};

QByteArray nul(int count)
{
    return QByteArray(count, '\0');
}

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
        {"a hard link to an earlier file",
         {kRoot, kBin, kExe, {"Velmora.app/bin/copy", '1', {}, "Velmora.app/bin/velmora"}},
         true},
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
         {kRoot,
          {"Velmora.app/a/b/c/x", '2', {}, "../../.."},
          {"Velmora.app/a/b/c/s", '2', {}, "x/../../../../outside"}},
         false},
        {"a chain made by a later link",
         {kRoot,
          {"Velmora.app/a/b/c/s", '2', {}, "x/../../../../outside"},
          {"Velmora.app/a/b/c/x", '2', {}, "../../.."}},
         false},
        {"a chain through a link to a link",
         {kRoot,
          {"Velmora.app/a/b/y", '2', {}, "../.."},
          {"Velmora.app/a/b/c/x", '2', {}, "../y"},
          {"Velmora.app/a/b/c/s", '2', {}, "x/../../../outside"}},
         false},
        {"a loop", {kRoot, {"Velmora.app/a", '2', {}, "b"}, {"Velmora.app/b", '2', {}, "a"}}, false},
        {"a chain that stays inside",
         {kRoot,
          kBin,
          kExe,
          {"Velmora.app/bin/x", '2', {}, "velmora"},
          {"Velmora.app/s", '2', {}, "bin/x"},
          {"Velmora.app/bin/up", '2', {}, ".."},
          {"Velmora.app/t", '2', {}, "bin/up/bin/velmora"}},
         true},
        {"a link shadowed by a later folder of its name",
         {kRoot,
          kBin,
          {"Velmora.app/bin/x", '2', {}, ".."},
          {"Velmora.app/bin/x", '5'},
          {"Velmora.app/s", '2', {}, "bin/x/.."}},
         false},
        {"a member under a link",
         {kRoot, kBin, {"Velmora.app/up", '2', {}, "bin"}, {"Velmora.app/up/x", '0', "x"}},
         false},
        {"a hard link to a link",
         {kRoot, {"Velmora.app/l", '2', {}, "bin"}, {"Velmora.app/h", '1', {}, "Velmora.app/l"}},
         false},
        {"a hard link to a file outside", {kRoot, {"Velmora.app/h", '1', {}, "/etc/passwd"}}, false},
        {"a character device", {kRoot, {"Velmora.app/null", '3'}}, false},
        {"a block device", {kRoot, {"Velmora.app/disk", '4'}}, false},
        {"a fifo", {kRoot, {"Velmora.app/fifo", '6'}}, false},
        {"a global header", {{"pax_global_header", 'g'}, kRoot}, false},
        {"nothing", {}, false},
        {"a file given twice", {kRoot, kBin, kExe, {"Velmora.app/bin/velmora", '0', "other"}}, false},
        {"a folder given twice", {kRoot, kBin, {"Velmora.app/bin", '5'}}, false},
        {"a link given twice",
         {kRoot, kBin, kExe, {"Velmora.app/l", '2', {}, "bin"}, {"Velmora.app/l", '2', {}, "."}},
         false},
        {"a member under a file", {kRoot, kBin, kExe, {"Velmora.app/bin/velmora/x", '0', "x"}}, false},
        {"a member under a later file", {kRoot, {"Velmora.app/f/x", '0', "x"}, {"Velmora.app/f", '0', "f"}}, false},
        {"a file named as a folder", {kRoot, {"Velmora.app/f/", '0', "x"}}, false},
        {"a folder with data", {kRoot, {"Velmora.app/d/", '5', "x"}}, false},
        {"a contiguous file", {kRoot, {"Velmora.app/c", '7', "x"}}, false},
        {"a GNU long name",
         {kRoot,
          {"././@LongLink", 'L', QByteArray("Velmora.app/") + QByteArray(150, 'n') + '\0'},
          {"Velmora.app/short", '0', "x"}},
         true},
        {"a GNU long name outside",
         {kRoot, {"././@LongLink", 'L', "../outside\0"}, {"Velmora.app/short", '0', "x"}},
         false},
        {"two GNU long names for one member",
         {kRoot,
          {"././@LongLink", 'L', "Velmora.app/a\0"},
          {"././@LongLink", 'L', "Velmora.app/b\0"},
          {"Velmora.app/short", '0', "x"}},
         false},
        {"a GNU long name with a NUL inside",
         {kRoot, {"././@LongLink", 'L', "Velmora.app/a\0b\0"}, {"Velmora.app/s", '0', "x"}},
         false},
        {"a GNU long name for no member", {kRoot, {"././@LongLink", 'L', "Velmora.app/a\0"}}, false},
        {"a pax path",
         {kRoot, {"PaxHeaders/x", 'x', "27 path=Velmora.app/longer\n"}, {"Velmora.app/x", '0', "x"}},
         true},
        {"a pax path outside",
         {kRoot, {"PaxHeaders/x", 'x', "22 path=../../outside\n"}, {"Velmora.app/x", '0', "x"}},
         false},
        {"a pax key given twice",
         {kRoot,
          {"PaxHeaders/x", 'x', "24 path=Velmora.app/one\n24 path=Velmora.app/two\n"},
          {"Velmora.app/x", '0', "x"}},
         false},
        {"a pax path and a GNU long name",
         {kRoot,
          {"PaxHeaders/x", 'x', "24 path=Velmora.app/one\n"},
          {"././@LongLink", 'L', "Velmora.app/two\0"},
          {"Velmora.app/x", '0', "x"}},
         false},
        {"a pax length with a sign",
         {kRoot, {"PaxHeaders/x", 'x', "+24 path=Velmora.app/one\n"}, {"Velmora.app/x", '0', "x"}},
         false},
        {"a name that is not UTF-8", {kRoot, {"Velmora.app/\xff\xfe", '0', "x"}}, false},
        {"a component longer than a file name may be",
         {kRoot,
          {"././@LongLink", 'L', QByteArray("Velmora.app/") + QByteArray(300, 'n') + '\0'},
          {"Velmora.app/x", '0', "x"}},
         false},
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

// Every number is read as tar writes it, so no other reading of the same header exists: digits from the field's
// first byte, closed by NULs or spaces.
TEST(TarArchive, HeadersThatAreNotWrittenAsTarWritesThemAreRefused)
{
    const QByteArray good = tarBytes({kRoot, kBin, kExe});
    ASSERT_FALSE(refusalOf(good).has_value());
    const qsizetype exe = 1024; // the third header
    struct Case {
        const char* name;
        int offset;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"a size with two leading NULs", 124, nul(2) + "000000012" + nul(1)},
        {"a size with leading spaces", 124, "  000000012" + nul(1)},
        {"a NUL inside the size's digits", 124, "00000" + nul(1) + "00012" + nul(1)},
        {"a size without a closing NUL", 124, "000000000012"},
        {"a base-256 size", 124, "\x80" + nul(10) + "\x0a"},
        {"an empty size", 124, nul(12)},
        {"a digit 8 in the mode", 100, "0000785" + nul(1)},
        {"a mode with a leading NUL", 100, nul(1) + "000755" + nul(1)},
        {"an unreadable time", 136, "1531677266x" + nul(1)},
        {"an unreadable owner", 108, "00000x0" + nul(1)},
        {"no magic", 257, nul(8)},
        {"another magic", 257, "ustar" + nul(1) + "01"},
        {"bytes after the name's NUL", 60, QByteArray("x")},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        velmora::test::rewriteTarField(bad, exe, c.offset, c.bytes);
        EXPECT_TRUE(refusalOf(bad).has_value()) << c.name;
    }
    // The GNU magic and a space after the digits pass, as GNU tar writes them.
    QByteArray gnu = good;
    velmora::test::rewriteTarField(gnu, exe, 257, "ustar  " + nul(1));
    velmora::test::rewriteTarField(gnu, exe, 124, "00000000012 ");
    EXPECT_FALSE(refusalOf(gnu).has_value()) << refusalOf(gnu).value_or(QString()).toStdString();
}

// A size field with two leading NULs once read as 512·n here and as 0 by tar, which then unpacked the members
// hidden in the "data": a FIFO and a link to /etc.
TEST(TarArchive, MembersHiddenBehindASizeFieldAreNeverUnpacked)
{
    QByteArray hidden = tarBytes({{"Velmora.app/fifo", '6'}, {"Velmora.app/etc", '2', {}, "/etc"}});
    hidden.chop(1024);
    QByteArray archive = tarBytes({kRoot, kBin, kExe, {"Velmora.app/pad", '0', hidden}});
    velmora::test::rewriteTarField(archive, 2048, 124, nul(2) + "000002000" + nul(1));
    const std::optional<QString> refusal = refusalOf(archive);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->contains("numbers are unreadable")) << refusal->toStdString();

    // Read as a plain file, the same bytes are data, and unpacked they stay data.
    const QByteArray honest = tarBytes({kRoot, kBin, kExe, {"Velmora.app/pad", '0', hidden}});
    QBuffer buffer;
    buffer.setData(honest);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const velmora::tar::Listing listing = velmora::tar::read(buffer, "Velmora.app");
    ASSERT_FALSE(listing.refusal.has_value()) << listing.refusal->toStdString();
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(velmora::tar::extract(buffer, listing, dir.path(), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(QDir(dir.filePath("Velmora.app"))
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"bin", "pad"}));
    EXPECT_EQ(velmora::test::fileBytes(dir.filePath("Velmora.app/pad")), hidden);
}

namespace {

// A tar stream of `head` and then zeros up to `size` bytes, made as it is read.
class ZeroTail final : public QIODevice {
public:
    ZeroTail(QByteArray head, qint64 size) : head_(std::move(head)), size_(size) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min(max, size_ - at_);
        for (qint64 i = 0; i < n; ++i)
            data[i] = at_ + i < head_.size() ? head_.at(at_ + i) : '\0';
        at_ += n;
        return n > 0 ? n : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray head_;
    qint64 size_;
    qint64 at_ = 0;
};

} // namespace

// A 10 GiB member of zeros is refused at its header, long before its bytes; an archive just over a smaller cap is
// refused too, one just under it passes.
TEST(TarArchive, AnArchiveMayUnpackToNoMoreThanTheCap)
{
    const qint64 tenGiB = Q_INT64_C(10) * 1024 * 1024 * 1024;
    QByteArray head =
        tarBytes({kRoot, kBin, kExe, {"PaxHeaders/zeros", 'x', "20 size=10737418240\n"}, {"Velmora.app/zeros", '0'}});
    head.chop(1024);
    ZeroTail zeros(head, head.size() + tenGiB + 1024);
    const velmora::tar::Listing listing = velmora::tar::read(zeros, "Velmora.app");
    ASSERT_TRUE(listing.refusal.has_value());
    EXPECT_TRUE(listing.refusal->contains("more than 512 MiB")) << listing.refusal->toStdString();
    EXPECT_LT(zeros.pos(), 64 * 1024) << "the zeros are never read";

    const QByteArray archive = tarBytes({kRoot, kBin, kExe, {"Velmora.app/data", '0', QByteArray(100'000, 'x')}});
    for (const qint64 cap : {archive.size() - 513, Q_INT64_C(4096)}) {
        QBuffer buffer;
        buffer.setData(archive);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_TRUE(velmora::tar::read(buffer, "Velmora.app", cap).refusal.has_value()) << cap;
    }
    QBuffer buffer;
    buffer.setData(archive);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_FALSE(velmora::tar::read(buffer, "Velmora.app", archive.size() - 512).refusal.has_value())
        << "the end block after the first is not read";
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
    ASSERT_TRUE(velmora::tar::decompressXz(archive, plain, velmora::tar::maxUnpackedBytes, nullptr, &error))
        << error.toStdString();
    QFile tarFile(plain);
    ASSERT_TRUE(tarFile.open(QIODevice::ReadOnly));
    const velmora::tar::Listing listing = velmora::tar::read(tarFile, QStringLiteral("Velmora.app"));
    EXPECT_FALSE(listing.refusal.has_value()) << listing.refusal.value_or(QString()).toStdString();

    const QString into = dir.filePath("into");
    ASSERT_TRUE(QDir().mkpath(into));
    ASSERT_TRUE(velmora::tar::extract(tarFile, listing, into, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(velmora::test::folderFingerprint(into + QStringLiteral("/Velmora.app")),
              velmora::test::folderFingerprint(app));

    std::atomic<bool> cancel{true};
    const QString again = dir.filePath("again");
    ASSERT_TRUE(QDir().mkpath(again));
    EXPECT_FALSE(velmora::tar::extract(tarFile, listing, again, &cancel, &error));
}

// The fuzzer's seeds are what they say: archives as GNU tar writes them (GNU, pax and ustar headers, long
// names, links, hard links, a read-only folder) pass; the two attacks do not.
TEST(TarArchive, TheFuzzSeedsAreReadAsTheirNamesSay)
{
    const QDir seeds(qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/tests/fuzz/seeds/tar_archive");
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_GE(names.size(), 5);
    for (const QString& name : names) {
        QFile file(seeds.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<QString> refusal = velmora::tar::refusal(file, "Velmora.app");
        const bool attack = name.startsWith("hidden-") || name.startsWith("link-given-twice");
        EXPECT_EQ(refusal.has_value(), attack) << name.toStdString() << ": " << refusal.value_or("").toStdString();
    }
}
