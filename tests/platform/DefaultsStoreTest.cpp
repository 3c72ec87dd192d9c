#include "platform/DefaultsStore.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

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
        store.setData("data", QByteArray("\x00\x01\xff{", 4));
        store.setArray("a", QJsonArray{1, "x"});
        store.setDictionary("o", QJsonObject{{"k", 2}});
    }
    ASSERT_TRUE(QFile::exists(path));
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
        f.write("{\"soundEnabled\": tru");
    }
    DefaultsStore store(std::make_unique<FileDefaultsBackend>(path));
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    const QStringList aside = QDir(dir.path()).entryList({"defaults.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"soundEnabled\": tru"));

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
    f.write("[1, 2]");
    f.close();
    DefaultsStore store(std::make_unique<FileDefaultsBackend>(path));
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"defaults.json.corrupt-*"}).size(), 1);
}

TEST(DefaultsStoreTest, EverySetWritesAndAnnounces)
{
    auto backend = std::make_unique<MemoryDefaultsBackend>();
    auto* raw = backend.get();
    DefaultsStore store(std::move(backend));
    QStringList changed;
    QObject::connect(&store, &DefaultsStore::changed, [&](const QString& k) { changed << k; });
    store.setInteger("a", 1);
    store.setDouble("nan", std::numeric_limits<double>::quiet_NaN());
    store.remove("a");
    store.remove("never");
    EXPECT_EQ(raw->saveCount(), 2);
    EXPECT_EQ(changed, (QStringList{"a", "a"}));
    EXPECT_FALSE(store.contains("nan"));
}
