#include "platform/DefaultsStore.hpp"

#include "support/FullDisk.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>

using namespace velmora;

TEST(DefaultsStoreTest, EveryKindRoundTripsThroughTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Velmora/defaults.json");
    {
        DefaultsStore store(std::make_unique<FileDefaultsBackend>(path));
        store.setBool("b", true);
        store.setInteger("i", -42);
        store.setDouble("d", 0.72);
        store.setString("s", "héllo \"x\"");
        // The length is given because the data starts with a zero byte; without it QByteArray
        // would stop there and be empty.
        store.setData("data", QByteArray("\x00\x01\xff{", 4));
        store.setArray("a", QJsonArray{1, "x"});
        store.setDictionary("o", QJsonObject{{"k", 2}});
    }
    ASSERT_TRUE(QFile::exists(path));
    // The first store is gone, so these values can only come from the file.
    DefaultsStore store(std::make_unique<FileDefaultsBackend>(path));
    EXPECT_EQ(store.boolValue("b"), true);
    EXPECT_EQ(store.integerValue("i"), -42);
    EXPECT_EQ(store.doubleValue("d"), 0.72);
    EXPECT_EQ(store.stringValue("s"), QString("héllo \"x\""));
    EXPECT_EQ(store.dataValue("data"), QByteArray("\x00\x01\xff{", 4));
    EXPECT_EQ(store.arrayValue("a"), (QJsonArray{1, "x"}));
    EXPECT_EQ(store.dictionaryValue("o"), (QJsonObject{{"k", 2}}));
    // data is not a dictionary, and a value of another kind reads as absent
    EXPECT_FALSE(store.dictionaryValue("data"));
    EXPECT_FALSE(store.boolValue("s"));
    EXPECT_FALSE(store.stringValue("b"));
    // Numbers convert one way only: 0.72 does not read as an integer, while the integer -42 does
    // read as the double -42.0.
    EXPECT_FALSE(store.integerValue("d"));
    EXPECT_EQ(store.doubleValue("i"), -42.0);
    EXPECT_FALSE(store.boolValue("missing"));
}

TEST(DefaultsStoreTest, CorruptFileIsKeptAsideAndStoreStartsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Cut off in the middle of a literal, as after an interrupted write, so it does not parse
        // as JSON.
        f.write("{\"soundEnabled\": tru");
    }
    DefaultsStore store(std::make_unique<FileDefaultsBackend>(path));
    EXPECT_TRUE(store.all().isEmpty());
    // The damaged file is moved, not copied: its old path is free and its bytes live on under the
    // new name.
    EXPECT_FALSE(QFile::exists(path));
    const QStringList aside = QDir(dir.path()).entryList({"defaults.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"soundEnabled\": tru"));

    // The store stays usable after the move, and its next save creates a good file.
    store.setBool("soundEnabled", false);
    DefaultsStore reread(std::make_unique<FileDefaultsBackend>(path));
    EXPECT_EQ(reread.boolValue("soundEnabled"), false);
}

TEST(DefaultsStoreTest, TopLevelThatIsNotAnObjectCountsAsCorrupt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // This is valid JSON, so parsing alone would not reject it.
    f.write("[1, 2]");
    f.close();
    DefaultsStore store(std::make_unique<FileDefaultsBackend>(path));
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"defaults.json.corrupt-*"}).size(), 1);
}

TEST(DefaultsStoreTest, EverySetWritesAndAnnounces)
{
    auto backend = std::make_unique<MemoryDefaultsBackend>();
    // The store takes ownership of the backend, so this pointer is good only as long as the store
    // lives.
    auto* raw = backend.get();
    DefaultsStore store(std::move(backend));
    QStringList changed;
    QObject::connect(&store, &DefaultsStore::changed, [&](const QString& k) { changed << k; });
    store.setInteger("a", 1);
    store.setDouble("nan", std::numeric_limits<double>::quiet_NaN());
    store.remove("a");
    store.remove("never");
    // Of the four calls only setting and removing "a" count. NaN is refused and removing an
    // unknown key changes nothing, so neither saves or announces.
    EXPECT_EQ(raw->saveCount(), 2);
    EXPECT_EQ(changed, (QStringList{"a", "a"}));
    EXPECT_FALSE(store.contains("nan"));
}

TEST(DefaultsStoreTest, AFailedSaveKeepsTheFileAndTheValueAndTheNextChangeSavesEverything)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Velmora/defaults.json");
    {
        DefaultsStore store(std::make_unique<FileDefaultsBackend>(path));
        store.setString("selectedCharm", "scarab");
        store.setString("customEmoji", "x");
        test::LogLines log;
        {
            // The room of 16 is less than the JSON of the two settings needs, so this save must
            // fail.
            const test::FullDisk full(16);
            store.setString("selectedCharm", "daruma");
            // The new value stays in memory although it did not reach the disk.
            EXPECT_EQ(store.stringValue("selectedCharm"), QString("daruma"));
        }
        EXPECT_TRUE(log.contains("could not save")) << log.lines.join('\n').toStdString();
        // The old file is whole: the next start finds the last saved settings, not an empty file.
        DefaultsStore reread(std::make_unique<FileDefaultsBackend>(path));
        EXPECT_EQ(reread.stringValue("selectedCharm"), QString("scarab"));
        EXPECT_EQ(reread.stringValue("customEmoji"), QString("x"));
        EXPECT_TRUE(QDir(dir.filePath("Velmora")).entryList({"*.corrupt-*"}).isEmpty());

        // Each save writes the whole set, so changing an unrelated key also brings the earlier
        // "daruma" to disk.
        store.setBool("soundEnabled", false);
    }
    DefaultsStore reread(std::make_unique<FileDefaultsBackend>(path));
    EXPECT_EQ(reread.stringValue("selectedCharm"), QString("daruma"));
    EXPECT_EQ(reread.boolValue("soundEnabled"), false);
}

TEST(DefaultsStoreTest, OnlyABoundedRegularFileIsReadAndAHugeValueIsRefused)
{
    QTemporaryDir dir;
    test::LogLines log;

    // Above the cap: moved aside like a corrupt file, and the store starts empty.
    const QString big = dir.filePath("big/defaults.json");
    QDir().mkpath(dir.filePath("big"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray value = "{\"s\": \"" + QByteArray(FileDefaultsBackend::maxFileBytes, 'a') + "\"}";
        f.write(value);
    }
    {
        DefaultsStore store(std::make_unique<FileDefaultsBackend>(big));
        EXPECT_TRUE(store.all().isEmpty());
        EXPECT_EQ(QDir(dir.filePath("big")).entryList({"defaults.json.corrupt-*"}).size(), 1);
        EXPECT_TRUE(log.contains("larger than"));
    }

    // A FIFO or a link to a device reads as no settings at once and is moved aside (the link itself, not what
    // it leads to), so the first save puts a plain file there.
    for (const QString& name : {QStringLiteral("fifo"), QStringLiteral("device")}) {
        QDir().mkpath(dir.filePath(name));
        const QString path = dir.filePath(name + "/defaults.json");
        if (name == "fifo")
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link("/dev/full", path));
        QElapsedTimer timer;
        timer.start();
        DefaultsStore store(std::make_unique<FileDefaultsBackend>(path));
        EXPECT_LT(timer.elapsed(), 1000) << name.toStdString();
        EXPECT_TRUE(store.all().isEmpty());
        store.setBool("soundEnabled", false);
        DefaultsStore reread(std::make_unique<FileDefaultsBackend>(path));
        EXPECT_EQ(reread.boolValue("soundEnabled"), false) << name.toStdString();
        EXPECT_EQ(
            QDir(dir.filePath(name)).entryList({"defaults.json.corrupt-*"}, QDir::AllEntries | QDir::System).size(), 1);
    }
    EXPECT_TRUE(QFileInfo("/dev/full").isSymLink() || !QFileInfo("/dev/full").isFile());

    // A value above its cap is refused and never written; one at the cap is kept.
    auto memory = std::make_unique<MemoryDefaultsBackend>();
    MemoryDefaultsBackend* backend = memory.get();
    DefaultsStore store(std::move(memory));
    store.setString("customEmoji", QString(DefaultsStore::maxValueBytes + 1, u'x'));
    EXPECT_FALSE(store.contains("customEmoji"));
    EXPECT_EQ(backend->saveCount(), 0);
    store.setArray("a", QJsonArray{QString(DefaultsStore::maxValueBytes, u'y')});
    EXPECT_FALSE(store.contains("a"));
    store.setString("customEmoji", QString(DefaultsStore::maxValueBytes, u'x'));
    EXPECT_TRUE(store.contains("customEmoji"));
    EXPECT_TRUE(log.contains("\"customEmoji\" is refused"));
}

TEST(DefaultsStoreTest, LenientReadingsOfTextNeverGiveANonFiniteNumber)
{
    DefaultsStore store(std::make_unique<MemoryDefaultsBackend>(QJsonObject{
        {"nan", "nan"}, {"inf", " inf"}, {"minusInf", "-inf"}, {"half", " 0.5 "}, {"word", "two"}, {"huge", "1e999"}}));
    const std::pair<const char*, double> cases[] = {{"nan", 0.0},  {"inf", 0.0},  {"minusInf", 0.0}, {"half", 0.5},
                                                    {"word", 0.0}, {"huge", 0.0}, {"missing", 0.0}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(store.doubleReading(key), expected) << key;
    EXPECT_EQ(store.integerReading("nan"), 0);
}
