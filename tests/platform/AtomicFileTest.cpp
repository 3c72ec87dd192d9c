/*
 * Checks that an atomic write either replaces the whole file or leaves the old one untouched. Each
 * test first writes known content, then writes again under a difficult condition, a full disk or a
 * link at the target, and reads the bytes back from disk.
 */
#include "platform/AtomicFile.hpp"

#include "support/FullDisk.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

QByteArray contents(const QString& path)
{
    // An unreadable file gives a marker text, so a failed open can't pass for an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(AtomicFileTest, AFullDiskKeepsThePreviousFileReportsAndLogsOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Velmora/defaults.json");
    ASSERT_TRUE(writeFileAtomically(path, "{\"selectedCharm\": \"scarab\"}"));

    test::LogLines log;
    QString error;
    {
        // The limit ends with this block, so the write at the end of the test has room again.
        const test::FullDisk full(64);
        // Small and large writes fail at different steps: the small one only at the flush of the buffer.
        for (const QByteArray& bytes : {QByteArray(100, 'x'), QByteArray(200'000, 'y')}) {
            EXPECT_FALSE(writeFileAtomically(path, bytes, &error));
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(contents(path), QByteArray("{\"selectedCharm\": \"scarab\"}"));
        }
    }
    // No temporary file may stay behind; hidden ones are listed too, as QDir leaves them out by
    // default.
    EXPECT_EQ(QDir(dir.filePath("Velmora")).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
    // Two failed writes with one log line each.
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_TRUE(log.contains("could not save " + path)) << log.lines.join('\n').toStdString();

    // With room again the next write goes through.
    EXPECT_TRUE(writeFileAtomically(path, QByteArray(100, 'z')));
    EXPECT_EQ(contents(path), QByteArray(100, 'z'));
}

TEST(AtomicFileTest, ALinkAtTheTargetIsReplacedNeverWrittenThrough)
{
    QTemporaryDir dir;
    QTemporaryDir other;
    const QString elsewhere = other.filePath("kept.json");
    ASSERT_TRUE(writeFileAtomically(elsewhere, "theirs"));
    const QString path = dir.filePath("catalog.json");
    ASSERT_TRUE(QFile::link(elsewhere, path));
    ASSERT_TRUE(writeFileAtomically(path, "ours"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(contents(path), QByteArray("ours"));
    EXPECT_EQ(contents(elsewhere), QByteArray("theirs"));
}
