/*
 * Puts files, links, a device, a FIFO and a folder in front of the bounded reader and checks which
 * of them it reads. A success compares equal to the file's bytes and a failure tests as false,
 * with the reason in the optional error text. Temporary folders hold what is created, and a second
 * one serves as the place outside.
 */
#include "platform/RegularFile.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

// Returns void because the ASSERT macros need it; a failed one leaves this helper only, not the
// calling test.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

TEST(RegularFileTest, ReadsOnlyRegularFilesUpToTheCapAndNeverBlocks)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.json");
    write(plain, "{\"a\": 1}");
    // The text is 8 bytes long, so a cap of 8 still reads it and the cap of 7 below does not: the
    // limit is inclusive.
    EXPECT_EQ(readRegularFile(plain, 8), QByteArray("{\"a\": 1}"));
    EXPECT_EQ(readRegularFile(plain, 1 << 20), QByteArray("{\"a\": 1}"));
    QString error;
    EXPECT_FALSE(readRegularFile(plain, 7, &error));
    EXPECT_TRUE(error.contains("larger than 7")) << error.toStdString();
    EXPECT_FALSE(readRegularFile(dir.filePath("missing.json"), 100));

    const QString empty = dir.filePath("empty.json");
    write(empty, {});
    // An empty file is a success with no bytes, distinct from the failure a missing file gives.
    EXPECT_EQ(readRegularFile(empty, 100), QByteArray());

    // A link to another file of the same folder is followed; one out of it is not, nor to a device.
    const QString inside = dir.filePath("inside.json");
    ASSERT_TRUE(QFile::link(plain, inside));
    EXPECT_EQ(readRegularFile(inside, 100), QByteArray("{\"a\": 1}"));
    QTemporaryDir other;
    write(other.filePath("elsewhere.json"), "{}");
    const QString outside = dir.filePath("outside.json");
    ASSERT_TRUE(QFile::link(other.filePath("elsewhere.json"), outside));
    EXPECT_FALSE(readRegularFile(outside, 100, &error));
    EXPECT_TRUE(error.contains("out of its folder")) << error.toStdString();
    const QString device = dir.filePath("device.json");
    ASSERT_TRUE(QFile::link("/dev/null", device));
    EXPECT_FALSE(readRegularFile(device, 1 << 20));
    EXPECT_FALSE(readRegularFile("/dev/null", 1 << 20, &error));
    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();

    // A FIFO with no writer is refused at once instead of blocking the caller for ever.
    const QString fifo = dir.filePath("fifo.json");
    // Mode 0600 lets this user open the FIFO, so missing permission is not what gets it refused.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(readRegularFile(fifo, 100));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(readRegularFile(dir.path(), 100));
}
