#include "services/CharmCatalog.hpp"

#include "platform/DefaultsStore.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/SafeName.hpp"
#include "support/FullDisk.hpp"
#include "support/TestHttpServer.hpp"

#include "velmora/BuildConfig.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Readable failure messages for texts.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace velmora;
using velmora::test::TestHttpServer;

namespace {

// The two nazar pictures must differ, because a key is made from the bytes and equal bytes would
// give one key.
const QByteArray kNazarV1 = "old picture of the nazar";
const QByteArray kNazarV2 = "new picture of the nazar";
const QByteArray kBeads = "bead picture";
const QByteArray kChime = "chime sound";

QString nazarV1Key()
{
    return makeFileKey(QStringLiteral("nazar"), kNazarV1, QStringLiteral("png"));
}
QString nazarV2Key()
{
    return makeFileKey(QStringLiteral("nazar"), kNazarV2, QStringLiteral("png"));
}
QString beadsKey()
{
    return makeFileKey(QStringLiteral("beaded"), kBeads, QStringLiteral("png"));
}
QString chimeKey()
{
    return makeFileKey(QStringLiteral("chime"), kChime, QStringLiteral("wav"));
}

QString artPath(const QString& key)
{
    return QStringLiteral("/art/") + key;
}
QString cordPath(const QString& key)
{
    return u'/' + QString::fromUtf8(build::cordFolder) + u'/' + key;
}
QString soundPath(const QString& key)
{
    return u'/' + QString::fromUtf8(build::soundFolder) + u'/' + key;
}

// A null assetName or art leaves the key out of the object instead of storing a null. By default
// both are left out, which gives a charm that has no picture to fetch.
QJsonObject charmObject(const QString& id, const QString& collection, const QJsonValue& assetName = {},
                        const QJsonValue& art = {})
{
    QJsonObject o{{"id", id},
                  {"name", id.toUpper()},
                  {"origin", "somewhere"},
                  {"story", "a story"},
                  {"systemSymbol", "sparkles"},
                  {"ritualTitle", "Wish"},
                  {"collection", collection}};
    if (!assetName.isNull())
        o.insert("assetName", assetName);
    if (!art.isNull())
        o.insert("art", art);
    return o;
}

// Without art the cord has no bead picture, and prefetching skips it.
QJsonObject cordObject(const QString& id, const QJsonValue& art = {})
{
    QJsonObject o{{"id", id}, {"name", id}, {"bead", 6}, {"gap", 2}, {"thread", "#112233"}, {"fallback", "#445566"}};
    if (!art.isNull())
        o.insert("art", art);
    return o;
}

// The same ids serve as the featured charms and as all charms of the drop.
QJsonObject dropObject(const QString& id, const QStringList& charms)
{
    return QJsonObject{{"id", id},
                       {"title", "New"},
                       {"text", "Fresh charms"},
                       {"featured", QJsonArray::fromStringList(charms)},
                       {"charms", QJsonArray::fromStringList(charms)}};
}

// A catalog document of two charms, two cords (one with a bead picture) and one sound.
struct Doc {
    QJsonArray collections{QJsonArray{"amulets", "Amulets"}, QJsonArray{"luck", "Luck"}};
    // Only the nazar has an art key. The clover names an asset but has no key, so it never leads
    // to a download.
    QJsonArray charms{charmObject("nazar", "amulets", "nazar", nazarV2Key()), charmObject("clover", "luck", "clover")};
    QJsonValue cords = QJsonArray{cordObject("beaded", beadsKey()), cordObject("plain")};
    QJsonValue drop;
    QJsonValue sounds = QJsonObject{{"chime", chimeKey()}};
    QJsonObject extra;

    // Parts that are null are left out of the document. The same content in the same format gives
    // the same bytes, which the tests of unchanged documents rely on; the indented format gives
    // other bytes with equal content.
    QByteArray bytes(QJsonDocument::JsonFormat format = QJsonDocument::Compact) const
    {
        QJsonObject o = extra;
        o.insert("collections", collections);
        o.insert("charms", charms);
        if (!cords.isNull())
            o.insert("cords", cords);
        if (!drop.isNull())
            o.insert("drop", drop);
        if (!sounds.isNull())
            o.insert("sounds", sounds);
        return QJsonDocument(o).toJson(format);
    }
};

// Creates the parent folders as well, and fails unless the whole content was taken.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing file reads as empty, just like an empty one; a test that must tell them apart has to
// check that the file exists.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An atomic write replaces the file, so its inode tells whether anything wrote it.
ino_t inodeOf(const QString& path)
{
    // Gives 0 when there is no such file.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Lists hidden entries and folders too, relative to the root and sorted, so that two lists of the
// same tree can be compared directly.
QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Includes hidden files, so a temporary file left behind by a write would show. A folder that does
// not exist gives an empty list.
QStringList entriesOf(const QString& folder)
{
    QStringList out = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    out.sort();
    return out;
}

QSet<QString> setOf(std::initializer_list<const char*> items)
{
    QSet<QString> out;
    for (const char* s : items)
        out.insert(QString::fromUtf8(s));
    return out;
}

// The fixed starting time of the manual clock, in UTC so that the result does not depend on the
// time zone. Waiting times are checked as offsets from it.
const QDateTime kNoon(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);

// Holds all that a catalog is built from. Each test gets its own folder, server, defaults and
// clock, and writes the files it needs before it calls make().
class CharmCatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(server.isListening());
        // The server runs on this machine; a proxy from the environment would otherwise take the
        // requests.
        network.setProxy(QNetworkProxy::NoProxy);
        resources = temp.filePath("resources");
        appFolder = temp.filePath("data/Velmora");
        QDir().mkpath(resources);
        // Each test starts with a usable resource copy. The application folder is left uncreated
        // on purpose, since some tests check that the catalog does not create it either.
        writeResource(Doc().bytes());
    }

    // A failed assertion in this helper, or in the next one, leaves only the helper; the test
    // marks a failure and goes on.
    void writeResource(const QByteArray& bytes) { ASSERT_TRUE(writeBytes(resources + "/catalog.json", bytes)); }
    void writeCache(const QByteArray& bytes) { ASSERT_TRUE(writeBytes(cachePath(), bytes)); }
    QString cachePath() const { return appFolder + "/catalog.json"; }
    QString charmsFolder() const { return appFolder + "/Charms"; }

    // The setup is filled from the fixture at this moment, so changes to the resources folder or
    // the transfer deadline count only if made before the call. On failure the result is null and
    // the reason is in error.
    std::unique_ptr<CharmCatalog> make(int transferTimeoutMs = 60'000, QString* error = nullptr)
    {
        CharmCatalog::Setup setup;
        setup.resourceFolder = resources;
        setup.applicationFolder = appFolder;
        setup.defaults = &defaults;
        setup.server = server.root();
        setup.clock = clock;
        setup.network = &network;
        setup.transferTimeoutMs = transferTimeoutMs;
        setup.transferDeadlineMs = transferDeadlineMs;
        return CharmCatalog::create(setup, error);
    }

    // Runs the event loop for at most 10 seconds. With no refresh under way it returns at once, so
    // call refresh() first.
    static bool waitForRefreshes(const CharmCatalog& c)
    {
        return QTest::qWaitFor([&] { return c.refreshesUnderWay() == 0; }, 10'000);
    }
    // Says only that the download is over, not that it succeeded; tests check the stored files or
    // retryAfter for that.
    static bool waitForDownload(const CharmCatalog& c, const QString& key)
    {
        return QTest::qWaitFor([&] { return !c.isFetching(key); }, 10'000);
    }

    QTemporaryDir temp;
    QString resources;
    QString appFolder;
    TestHttpServer server;
    // The defaults store below owns this object. The bare pointer is kept to read the save count,
    // and it must be declared before the store that takes it over.
    MemoryDefaultsBackend* backend = new MemoryDefaultsBackend;
    DefaultsStore defaults{std::unique_ptr<DefaultsBackend>(backend)};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNoon);
    QNetworkAccessManager network;
    // Limits the whole transfer, however steadily data comes, while the timeout given to make() is
    // a separate limit.
    int transferDeadlineMs = 600'000;
};

// Counts the announcements of a catalog and the bus notifications of stored files.
struct Observer {
    // The art signal comes from the shared bus, so it counts files stored by any catalog in the
    // process. Create the observer after the catalog and before the action to be counted.
    explicit Observer(CharmCatalog& catalog)
    {
        QObject::connect(&catalog, &CharmCatalog::changed, &context, [this] { ++announcements; });
        QObject::connect(&NotificationBus::shared(), &NotificationBus::charmArtDidArrive, &context, [this] {
            ++arrived;
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }
    // Both connections hang on this object and end with the observer, so the lambdas cannot run
    // with a dead this pointer.
    QObject context;
    int announcements = 0;
    int arrived = 0;
    // Goes to false at the first signal that arrives on another thread and stays there.
    bool onMainThread = true;
};

// ---- loading ----

TEST_F(CharmCatalogTest, LoadsTheResourceCopyWithoutCreatingTheApplicationFolder)
{
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->charms().size(), 2);
    EXPECT_EQ(catalog->charms().at(0).id.rawValue, "nazar");
    EXPECT_EQ(catalog->drawers(), (QList<Drawer>{{"amulets", "Amulets"}, {"luck", "Luck"}}));
    EXPECT_EQ(catalog->cords().size(), 2);
    EXPECT_FALSE(catalog->drop());
    EXPECT_EQ(catalog->arrivals(), 0);
    // Merely loading must leave no trace on disk and ask the server nothing.
    EXPECT_FALSE(QFileInfo::exists(appFolder));
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(CharmCatalogTest, TheBuiltResourceBundleIsAUsableCatalog)
{
    const QString buildDir = qEnvironmentVariable("VELMORA_BUILD_DIR");
    ASSERT_FALSE(buildDir.isEmpty()) << "run through ctest, which names the build folder";
    resources = buildDir + "/share/velmora/Velmora_Velmora.bundle";
    ASSERT_TRUE(QFileInfo::exists(resources + "/catalog.json")) << "the velmora_catalog target builds it";
    QString error;
    const auto catalog = make(60'000, &error);
    ASSERT_TRUE(catalog) << error.toStdString();
    EXPECT_FALSE(catalog->charms().isEmpty());
    EXPECT_FALSE(catalog->drawers().isEmpty());
    for (const CharmDefinition& charm : catalog->charms())
        EXPECT_TRUE(std::any_of(catalog->drawers().cbegin(), catalog->drawers().cend(), [&](const Drawer& d) {
            return d.id == charm.collection;
        })) << charm.id.rawValue.toStdString();
}

TEST_F(CharmCatalogTest, AFreshInstallationMeetsTheHostsCurrentDropAsSeen)
{
    const QString buildDir = qEnvironmentVariable("VELMORA_BUILD_DIR");
    ASSERT_FALSE(buildDir.isEmpty()) << "run through ctest, which names the build folder";
    resources = buildDir + "/share/velmora/Velmora_Velmora.bundle";
    const QByteArray hostCatalog = readBytes(buildDir + "/catalog-host/catalog.json");
    ASSERT_FALSE(hostCatalog.isEmpty()) << "the velmora_catalog target builds the host tree";
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    server.serve("/catalog.json", hostCatalog);
    catalog->refresh();
    ASSERT_TRUE(waitForRefreshes(*catalog));
    ASSERT_TRUE(catalog->drop().has_value()) << "the host names a drop";
    ASSERT_EQ(readBytes(cachePath()), hostCatalog) << "the host's document was adopted";
    EXPECT_FALSE(catalog->dropUnseen());
    EXPECT_TRUE(catalog->newCharms().isEmpty());
    EXPECT_TRUE(catalog->newDrawers().isEmpty());

    // A later drop is presented, and once seen its charms are new.
    QJsonObject next = QJsonDocument::fromJson(hostCatalog).object();
    QJsonObject drop = next.value("drop").toObject();
    drop.insert("id", drop.value("id").toString() + "-next");
    next.insert("drop", drop);
    server.serve("/catalog.json", QJsonDocument(next).toJson());
    catalog->refresh();
    ASSERT_TRUE(waitForRefreshes(*catalog));
    EXPECT_TRUE(catalog->dropUnseen());
    catalog->markDropSeen();
    EXPECT_EQ(catalog->newCharms().size(), drop.value("charms").toArray().size());
    EXPECT_FALSE(catalog->newDrawers().isEmpty());
}

TEST_F(CharmCatalogTest, PrefersAUsableCachedCopy)
{
    Doc cached;
    // Differs from the resource copy in its charms, so that the id shows which copy was loaded.
    cached.charms = QJsonArray{charmObject("heart", "amulets")};
    writeCache(cached.bytes());
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->charms().size(), 1);
    EXPECT_EQ(catalog->charms().at(0).id.rawValue, "heart");
}

TEST_F(CharmCatalogTest, UnusableCachedCopyFallsBackToTheResourceAndStaysOnDisk)
{
    Doc emptyCharms;
    emptyCharms.charms = QJsonArray{};
    Doc badCord;
    // Has all the fields of a cord but fallback, which refuses the whole document.
    badCord.cords = QJsonArray{QJsonObject{{"id", "x"}, {"name", "x"}, {"bead", 1}, {"gap", 1}, {"thread", "#000000"}}};
    const std::pair<const char*, QByteArray> cases[] = {
        {"invalid JSON", "{\"charms\": [ oops"},
        {"top level is an array", "[]"},
        {"empty charms", emptyCharms.bytes()},
        {"cord without fallback", badCord.bytes()},
        {"empty file", ""},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        writeCache(bytes);
        const auto catalog = make();
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->charms().size(), 2);
        // The bad copy is neither deleted nor overwritten at the start; only a refresh replaces
        // it.
        EXPECT_EQ(readBytes(cachePath()), bytes);
    }
}

TEST_F(CharmCatalogTest, ABrokenResourceCopyIsAFailureTheCallerSees)
{
    Doc emptyCharms;
    emptyCharms.charms = QJsonArray{};
    const std::pair<const char*, std::optional<QByteArray>> cases[] = {
        {"missing", std::nullopt},
        {"invalid JSON", QByteArray("not json")},
        {"no charms", emptyCharms.bytes()},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        // Removes what the previous case wrote, and is all that the first case needs.
        QFile::remove(resources + "/catalog.json");
        if (bytes)
            writeResource(*bytes);
        QString error;
        EXPECT_FALSE(make(60'000, &error));
        // The message must name the file, so that a user can see which one is broken.
        EXPECT_TRUE(error.contains(resources + "/catalog.json")) << error.toStdString();
    }
    // A usable cached copy never needs the resource copy.
    writeCache(Doc().bytes());
    EXPECT_TRUE(make());
}

TEST_F(CharmCatalogTest, PersonalDrawersGoLast)
{
    Doc doc;
    doc.collections = QJsonArray{QJsonArray{"Personal", "Mine"}, QJsonArray{"a", "A"}, QJsonArray{"lonely"},
                                 QJsonArray{"Personal", "Me"},   QJsonArray{"b", "B"}, QJsonArray{"x", "y", "z"}};
    writeResource(doc.bytes());
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->drawers(), (QList<Drawer>{{"a", "A"}, {"b", "B"}, {"Personal", "Mine"}, {"Personal", "Me"}}));
}

TEST_F(CharmCatalogTest, DefinitionLookupTakesTheFirstMatchElseTheFirstCharm)
{
    Doc doc;
    QJsonObject second = charmObject("clover", "luck");
    second.insert("name", "Second clover");
    QJsonObject first = charmObject("clover", "luck");
    first.insert("name", "First clover");
    // The two clovers share an id and differ by name, which shows that the earlier one is taken.
    doc.charms = QJsonArray{charmObject("nazar", "amulets"), first, second};
    writeResource(doc.bytes());
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->definition(CharmID("clover")).name, "First clover");
    EXPECT_EQ(catalog->definition(CharmID("unknown")).id.rawValue, "nazar");
    // Ids are compared with case: Clover does not match clover, so the first charm of the list is
    // returned.
    EXPECT_EQ(catalog->definition(CharmID("Clover")).id.rawValue, "nazar");
}

TEST_F(CharmCatalogTest, EffectsAndSoundsFollowTheDocument)
{
    Doc doc;
    QJsonObject withFx = charmObject("nazar", "amulets");
    withFx.insert("fx", QJsonObject{{"sparkle", 1}});
    QJsonObject laterFx = charmObject("nazar", "amulets");
    laterFx.insert("fx", QJsonObject{{"sparkle", 2}});
    doc.charms = QJsonArray{withFx, laterFx, charmObject("clover", "luck")};
    // The bell has a number in place of text, which takes the good chime with it.
    doc.sounds = QJsonObject{{"chime", chimeKey()}, {"bell", 3}};
    writeResource(doc.bytes());
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    // The duplicate nazar adds no second entry and does not overwrite the first, while the list of
    // charms still has all three.
    ASSERT_EQ(catalog->effects().size(), 1);
    EXPECT_EQ(catalog->effects().value(CharmID("nazar")).value("sparkle").toInt(), 1);
    // One non-text sound value means no sounds at all, and so no download of them.
    EXPECT_FALSE(catalog->soundURL("chime"));
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(catalog->charms().size(), 3);
}

// ---- first-run rule ----

TEST_F(CharmCatalogTest, FirstRunWithoutDropStoresNothingAndTriesAgainNextLaunch)
{
    {
        const auto catalog = make();
        ASSERT_TRUE(catalog);
        // The rule found no drop to mark, so it stored nothing at all. That is why the next start
        // counts as a first run again.
        EXPECT_TRUE(defaults.all().isEmpty());
        Doc remote;
        remote.drop = dropObject("d2", {"clover"});
        server.serve("/catalog.json", remote.bytes());
        catalog->refresh();
        ASSERT_TRUE(waitForRefreshes(*catalog));
        ASSERT_TRUE(catalog->drop());
        // A drop that arrives by refresh during the run is news and stays unseen. Only a drop
        // already there at the start is marked without being shown.
        EXPECT_TRUE(catalog->dropUnseen());
        EXPECT_FALSE(defaults.contains("dropSeen"));
    }
    // The next launch starts from the cached copy and counts its drop as seen at time 0.
    const auto next = make();
    ASSERT_TRUE(next);
    EXPECT_EQ(defaults.stringValue("dropSeen"), "d2");
    EXPECT_EQ(defaults.doubleValue("dropSeenAt"), 0.0);
    EXPECT_FALSE(next->dropUnseen());
}

TEST_F(CharmCatalogTest, FirstRunRuleMarksTheStartingDropSeenAtTimeZero)
{
    // storedSeen is written before the start: null writes nothing, a text is stored with a time,
    // and a number stands for a mark of the wrong kind.
    struct Case {
        const char* label;
        QJsonValue storedSeen;
        QString seen;
        double seenAt;
        bool unseen;
    };
    const Case cases[] = {
        {"fresh installation", {}, "d1", 0.0, false},
        {"an earlier drop was seen", "d0", "d0", 1234.5, true},
        {"the stored mark is not a text", 7, "d1", 0.0, false},
    };
    Doc doc;
    doc.drop = dropObject("d1", {"clover"});
    writeResource(doc.bytes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The defaults outlive each round, so marks of the previous case are cleared first.
        for (const QString& key : defaults.all().keys())
            defaults.remove(key);
        if (c.storedSeen.isString()) {
            defaults.setString("dropSeen", c.storedSeen.toString());
            defaults.setDouble("dropSeenAt", 1234.5);
        } else if (!c.storedSeen.isNull()) {
            // A number is not a valid mark, so the rule treats it as absent and overwrites it with
            // d1 at time 0.
            defaults.setInteger("dropSeen", c.storedSeen.toInteger());
        }
        const auto catalog = make();
        ASSERT_TRUE(catalog);
        // In the second case d0 was seen and the document has d1: the stored mark and its time
        // stay as they are, and d1 is unseen.
        EXPECT_EQ(defaults.stringValue("dropSeen"), c.seen);
        EXPECT_EQ(defaults.doubleValue("dropSeenAt"), c.seenAt);
        EXPECT_EQ(catalog->dropUnseen(), c.unseen);
        // No case has new charms: time 0 lies far outside the window in which charms are new, and
        // a drop that is unseen has no marks yet.
        EXPECT_TRUE(catalog->newCharms().isEmpty());
        EXPECT_TRUE(catalog->newDrawers().isEmpty());
    }
}

// ---- refresh ----

TEST_F(CharmCatalogTest, RefreshAdoptsOnlyChangedUsableDocuments)
{
    // The bytes that each round caches and loads; a response is compared with them.
    const QByteArray cached = Doc().bytes();
    Doc emptyCharms;
    emptyCharms.charms = QJsonArray{};
    Doc other;
    other.charms = QJsonArray{charmObject("heart", "amulets")};
    struct Case {
        // The two error statuses carry a usable document, so it is the status that has to stop
        // them.
        const char* label;
        TestHttpServer::Response response;
        bool adopted;
    };
    const Case cases[] = {
        {"byte-identical", {200, cached}, false},
        {"only whitespace differs", {200, Doc().bytes(QJsonDocument::Indented)}, true},
        {"another document", {200, other.bytes()}, true},
        {"404", {404, other.bytes()}, false},
        {"500", {500, other.bytes()}, false},
        {"empty body", {200, QByteArray()}, false},
        {"empty charms", {200, emptyCharms.bytes()}, false},
        {"not JSON", {200, "<html>maintenance</html>"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each round starts with the same cached copy, since an adopted case has replaced it.
        writeCache(cached);
        // Taken after the cached copy is written, so that only what the catalog does can change
        // it.
        const ino_t before = inodeOf(cachePath());
        const auto catalog = make();
        ASSERT_TRUE(catalog);
        Observer observer(*catalog);
        server.serve("/catalog.json", c.response);
        server.serve(cordPath(beadsKey()), kBeads);
        // The server counts over all cases, so only the difference to this number belongs to this
        // round.
        const int catalogRequests = server.requests("/catalog.json");
        const int cordRequests = server.requests(cordPath(beadsKey()));

        catalog->refresh();
        ASSERT_TRUE(waitForRefreshes(*catalog));
        EXPECT_EQ(server.requests("/catalog.json"), catalogRequests + 1);
        if (c.adopted) {
            // One adoption announces four times, even when only whitespace differs and the content
            // is equal.
            EXPECT_EQ(observer.announcements, 4);
            EXPECT_EQ(readBytes(cachePath()), c.response.body);
            // The prefetch asks for the bead picture that is not stored yet.
            EXPECT_TRUE(catalog->isFetching(beadsKey()));
            ASSERT_TRUE(waitForDownload(*catalog, beadsKey()));
            EXPECT_EQ(server.requests(cordPath(beadsKey())), cordRequests + 1);
        } else {
            EXPECT_EQ(observer.announcements, 0);
            // The same inode means that nothing was written, not even the same bytes again.
            EXPECT_EQ(inodeOf(cachePath()), before);
            EXPECT_EQ(readBytes(cachePath()), cached);
            EXPECT_FALSE(catalog->isFetching(beadsKey()));
            EXPECT_EQ(server.requests(cordPath(beadsKey())), cordRequests);
            EXPECT_EQ(catalog->charms().size(), 2);
        }
        // Removes the stored bead picture; otherwise the next adopted case would find it on disk
        // and ask for nothing.
        QDir(appFolder + "/Cords").removeRecursively();
    }
}

TEST_F(CharmCatalogTest, RefreshWritesTheFirstCachedCopy)
{
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    Doc remote;
    remote.charms = QJsonArray{charmObject("heart", "amulets")};
    server.serve("/catalog.json", remote.bytes(QJsonDocument::Indented));
    catalog->refresh();
    ASSERT_TRUE(waitForRefreshes(*catalog));
    EXPECT_EQ(catalog->charms().at(0).id.rawValue, "heart");
    // The bytes are stored as served, with their indentation, not written out anew from the parsed
    // document. The next comparison with a download depends on that.
    EXPECT_EQ(readBytes(cachePath()), remote.bytes(QJsonDocument::Indented));
}

TEST_F(CharmCatalogTest, AFailedCacheWriteKeepsTheDocumentAdoptedAndRetriesNextRefresh)
{
    // A file where the application folder should be makes every write into it fail.
    ASSERT_TRUE(writeBytes(appFolder, "in the way"));
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    Doc remote;
    remote.charms = QJsonArray{charmObject("heart", "amulets")};
    server.serve("/catalog.json", remote.bytes());
    // The second round serves the same bytes. With a cached copy they would count as unchanged, so
    // the repeated announcements show that the comparison is with the file and not with the
    // document in memory.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Observer observer(*catalog);
        catalog->refresh();
        ASSERT_TRUE(waitForRefreshes(*catalog));
        EXPECT_EQ(catalog->charms().at(0).id.rawValue, "heart");
        // Nothing was cached, so the same bytes are adopted again.
        EXPECT_EQ(observer.announcements, 4);
        // Lets the prefetch started by the adoption end before the next round.
        ASSERT_TRUE(waitForDownload(*catalog, beadsKey()));
    }
    // The file in the way is left as it was, neither removed nor replaced by a folder.
    EXPECT_EQ(readBytes(appFolder), "in the way");
}

TEST_F(CharmCatalogTest, ObserversOfAnyAnnouncementSeeTheWholeNewDocument)
{
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    Doc remote;
    remote.charms = QJsonArray{charmObject("heart", "love")};
    remote.collections = QJsonArray{QJsonValue(QJsonArray{"love", "Love"})};
    // A null value leaves the cords out of the document, which clears the two that were loaded at
    // the start.
    remote.cords = QJsonValue();
    remote.drop = dropObject("d9", {"heart"});
    QJsonObject fx = charmObject("heart", "love");
    fx.insert("fx", QJsonObject{{"glow", true}});
    remote.charms = QJsonArray{fx};
    QStringList seen;
    // Writes down all parts of the catalog at the moment of one signal: charm id, drawer id,
    // number of cords, drop id and number of effects.
    const auto record = [&](const char* which) {
        seen.append(QStringLiteral("%1:%2/%3/%4/%5/%6")
                        .arg(which, catalog->charms().at(0).id.rawValue, catalog->drawers().value(0).id)
                        .arg(catalog->cords().size())
                        .arg(catalog->drop() ? catalog->drop()->id : QString("-"))
                        .arg(catalog->effects().size()));
    };
    QObject context;
    QObject::connect(catalog.get(), &CharmCatalog::charmsChanged, &context, [&] { record("charms"); });
    QObject::connect(catalog.get(), &CharmCatalog::drawersChanged, &context, [&] { record("drawers"); });
    QObject::connect(catalog.get(), &CharmCatalog::cordsChanged, &context, [&] { record("cords"); });
    QObject::connect(catalog.get(), &CharmCatalog::dropChanged, &context, [&] { record("drop"); });
    // use() has adopted the document and sent all its signals by the time it returns, so nothing
    // needs to be waited for.
    ASSERT_TRUE(catalog->use(remote.bytes()));
    // All four lines are alike except for the signal's name. A catalog that announced each part
    // right after setting it would show old values in the first lines.
    EXPECT_EQ(seen, (QStringList{"charms:heart/love/0/d9/1", "drawers:heart/love/0/d9/1", "cords:heart/love/0/d9/1",
                                 "drop:heart/love/0/d9/1"}));

    // A later document without a drop clears it.
    ASSERT_TRUE(catalog->use(Doc().bytes()));
    EXPECT_FALSE(catalog->drop());
}

TEST_F(CharmCatalogTest, StalledRefreshTimesOutWithoutChange)
{
    Doc other;
    other.charms = QJsonArray{charmObject("heart", "amulets")};
    // The answer stalls although it carries a usable document, so an adopted heart would show that
    // a transfer which never ended was accepted.
    server.serve("/catalog.json", TestHttpServer::Response{200, other.bytes(), 0, true});
    // 300 ms in place of the usual minute, so that the test does not wait long.
    const auto catalog = make(300);
    ASSERT_TRUE(catalog);
    catalog->refresh();
    ASSERT_TRUE(waitForRefreshes(*catalog));
    EXPECT_EQ(catalog->charms().at(0).id.rawValue, "nazar");
    EXPECT_FALSE(QFileInfo::exists(cachePath()));
}

TEST_F(CharmCatalogTest, AHostileHostIsBoundedInSizeTimeAndPlace)
{
    Doc other;
    other.charms = QJsonArray{charmObject("heart", "amulets")};
    const QByteArray body = other.bytes();
    // 8 MiB are 8,388,608 bytes; the two numbers in the expected log lines are this cap and one
    // byte more.
    const qint64 cap = 8 * 1024 * 1024;
    // The same server and port under the name localhost. The host in the address differs, which is
    // enough to count as another host.
    const QString elsewhere = QStringLiteral("http://localhost:%1/elsewhere.json").arg(server.root().port());
    const QString moved = server.root().toString() + "moved.json";
    server.serve("/elsewhere.json", body);
    server.serve("/moved.json", body);
    struct Case {
        const char* label;
        TestHttpServer::Response response;
        const char* logged; // empty: adopted
    };
    TestHttpServer::Response announced{200, body};
    // One byte over the cap, so the refusal can be based on the header alone, before any of the 64
    // MiB is read.
    announced.contentLength = cap + 1;
    announced.endlessBytes = 64 * 1024 * 1024;
    TestHttpServer::Response endless{200, body};
    // Makes the server send no length, so the limit can only be applied while the bytes come in.
    endless.contentLength = -2;
    endless.endlessBytes = 1024LL * 1024 * 1024;
    TestHttpServer::Response trickle{200, body};
    // Data keeps coming in small pieces, so a limit on idle time alone might never end it; the
    // deadline for the whole transfer does.
    trickle.trickleMs = 20;
    TestHttpServer::Response away{302, {}};
    away.headers = "Location: " + elsewhere.toUtf8() + "\r\n";
    TestHttpServer::Response here{302, {}};
    here.headers = "Location: " + moved.toUtf8() + "\r\n";
    const Case cases[] = {
        {"a length above the cap is refused before the body", announced, "announced 8388609 bytes"},
        {"a body without a length stops at the cap", endless, "more than 8388608 bytes"},
        {"a host that trickles meets the deadline", trickle, "not done within"},
        {"a redirect to another host is not followed", away, "redirect to another host refused"},
        {"a redirect on the same host is followed", here, ""},
    };
    // Must be set before make() reads it. It is longer than the 1000 ms given as the timeout and
    // well below the 5 seconds allowed per case.
    transferDeadlineMs = 1500;
    // The case that is adopted has to stay last: it writes the cached copy, and the refused cases
    // check that there is none and that the start is from the nazar.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::LogLines log;
        server.serve("/catalog.json", c.response);
        // Requests and bytes are counted over all cases, so each round works with differences.
        const qint64 takenBefore = server.bytesTaken();
        const int elsewhereBefore = server.requests("/elsewhere.json");
        const auto catalog = make(1000);
        ASSERT_TRUE(catalog);
        QElapsedTimer timer;
        timer.start();
        catalog->refresh();
        ASSERT_TRUE(waitForRefreshes(*catalog));
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(server.requests("/elsewhere.json"), elsewhereBefore);
        // What the host got rid of stays near the cap, whatever it offered (socket buffers come on top).
        EXPECT_LT(server.bytesTaken() - takenBefore, cap + 48 * 1024 * 1024);
        // An empty text marks the case that is adopted, which has nothing to log.
        if (*c.logged) {
            EXPECT_EQ(catalog->charms().at(0).id.rawValue, "nazar");
            EXPECT_FALSE(QFileInfo::exists(cachePath()));
            EXPECT_TRUE(log.contains(c.logged)) << log.lines.join('\n').toStdString();
            EXPECT_TRUE(log.contains("download of " + server.root().toString() + "catalog.json failed"));
        } else {
            EXPECT_EQ(catalog->charms().at(0).id.rawValue, "heart");
        }
    }
}

TEST_F(CharmCatalogTest, AFullDiskKeepsTheCachedCatalogWhole)
{
    const QByteArray cached = Doc().bytes();
    writeCache(cached);
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    Doc remote;
    remote.charms = QJsonArray{charmObject("heart", "amulets")};
    server.serve("/catalog.json", remote.bytes());
    test::LogLines log;
    {
        // The disk is full only inside this block, which also covers the bead download that the
        // adoption starts. The files are read after it.
        const test::FullDisk full(16);
        catalog->refresh();
        ASSERT_TRUE(waitForRefreshes(*catalog));
        ASSERT_TRUE(waitForDownload(*catalog, beadsKey()));
    }
    // The new document is used from memory although it could not be saved, and the old file is
    // still complete on disk.
    EXPECT_EQ(catalog->charms().at(0).id.rawValue, "heart");
    EXPECT_EQ(readBytes(cachePath()), cached);
    EXPECT_TRUE(log.contains("could not save " + cachePath()));
}

TEST_F(CharmCatalogTest, UnusableLocalCatalogFilesAreRefusedAtOnce)
{
    // A link to a device, a FIFO or an oversized file in place of the cached copy: the resource copy is used.
    const QString cases[] = {"device", "fifo", "big"};
    for (const QString& which : cases) {
        SCOPED_TRACE(which.toStdString());
        // Removes the link, the FIFO or the file of the previous case, since each kind has to be
        // created in an empty place.
        QFile::remove(cachePath());
        QDir().mkpath(appFolder);
        if (which == "device")
            ASSERT_TRUE(QFile::link("/dev/null", cachePath()));
        else if (which == "fifo")
            ASSERT_EQ(::mkfifo(QFile::encodeName(cachePath()).constData(), 0600), 0);
        else
            writeCache(QByteArray(8 * 1024 * 1024 + 1, ' '));
        test::LogLines log;
        QElapsedTimer timer;
        timer.start();
        const auto catalog = make();
        ASSERT_TRUE(catalog);
        // Opening a FIFO for reading blocks while nobody writes to it, so a plain open would hang
        // here instead of refusing the file.
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_EQ(catalog->charms().at(0).id.rawValue, "nazar");
        EXPECT_TRUE(log.contains("catalog file refused")) << log.lines.join('\n').toStdString();
    }
}

TEST_F(CharmCatalogTest, StartRefreshesNowAndEverySixHours)
{
    server.serve("/catalog.json", Doc().bytes());
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    catalog->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests("/catalog.json") == 1; }, 10'000));
    ASSERT_TRUE(waitForRefreshes(*catalog));
    // Finds the timer as a direct child of the catalog; exactly one is expected, so another timer
    // owned by the catalog would need a change here.
    const auto timers = catalog->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.at(0)->isActive());
    EXPECT_FALSE(timers.at(0)->isSingleShot());
    // 21,600 seconds are six hours.
    EXPECT_EQ(timers.at(0)->interval(), 21'600 * 1000);
    // Fires the timer by hand in place of waiting, which shows that the timer leads to a refresh.
    ASSERT_TRUE(QMetaObject::invokeMethod(timers.at(0), "timeout"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests("/catalog.json") == 2; }, 10'000));
    ASSERT_TRUE(waitForRefreshes(*catalog));
}

// ---- downloads ----

TEST_F(CharmCatalogTest, DownloadsMissingArtOnceAndAnnouncesItsArrival)
{
    // The answer is held back a little, so the download is certain to be under way while the first
    // checks run.
    server.serve(artPath(nazarV2Key()), TestHttpServer::Response{200, kNazarV2, 200});
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    Observer observer(*catalog);
    const CharmDefinition nazar = catalog->charms().at(0);

    // The first call starts the download and returns nothing. The second finds the same key under
    // way and starts no other, so the server counts one request.
    EXPECT_FALSE(catalog->artURL(nazar));
    EXPECT_FALSE(catalog->artURL(nazar));
    EXPECT_TRUE(catalog->isFetching(nazarV2Key()));
    ASSERT_TRUE(waitForDownload(*catalog, nazarV2Key()));

    EXPECT_EQ(server.requests(artPath(nazarV2Key())), 1);
    EXPECT_EQ(catalog->arrivals(), 1);
    EXPECT_EQ(observer.arrived, 1);
    // A stored file is announced once to the observers of the catalog and once on the bus.
    EXPECT_EQ(observer.announcements, 1);
    EXPECT_TRUE(observer.onMainThread);
    const auto url = catalog->artURL(nazar);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), charmsFolder() + "/" + nazarV2Key());
    EXPECT_EQ(readBytes(url->toLocalFile()), kNazarV2);
    EXPECT_EQ(server.requests(artPath(nazarV2Key())), 1);
    // The folder holds just the finished file: the write leaves no temporary file next to it.
    EXPECT_EQ(entriesOf(charmsFolder()), QStringList{nazarV2Key()});
}

TEST_F(CharmCatalogTest, ServesTheOlderVersionWhileTheNewOneDownloads)
{
    // A file under the older key, as a catalog from before the change would have left it.
    ASSERT_TRUE(writeBytes(charmsFolder() + "/" + nazarV1Key(), kNazarV1));
    server.serve(artPath(nazarV2Key()), TestHttpServer::Response{200, kNazarV2, 300});
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    const CharmDefinition nazar = catalog->charms().at(0);

    // The call does two things: it returns the older file that has the same name, so that there is
    // a picture to show, and it starts the download of the new one.
    const auto during = catalog->artURL(nazar);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->toLocalFile(), charmsFolder() + "/" + nazarV1Key());
    EXPECT_TRUE(catalog->isFetching(nazarV2Key()));
    ASSERT_TRUE(waitForDownload(*catalog, nazarV2Key()));

    const auto after = catalog->artURL(nazar);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->toLocalFile(), charmsFolder() + "/" + nazarV2Key());
}

TEST_F(CharmCatalogTest, ANewVersionReplacesOnlyFilesOfTheSameName)
{
    const QString old = "nazar.1111111111111111.png";
    // The name begins with nazar but is another one. Comparing by prefix without the dot would
    // delete this file too.
    const QString neighbour = "nazarx.2222222222222222.png";
    ASSERT_TRUE(writeBytes(charmsFolder() + "/" + old, "old"));
    ASSERT_TRUE(writeBytes(charmsFolder() + "/" + neighbour, "neighbour"));
    server.serve(artPath(nazarV2Key()), kNazarV2);
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    catalog->artURL(catalog->charms().at(0));
    ASSERT_TRUE(waitForDownload(*catalog, nazarV2Key()));
    // The older nazar file is gone once the new one is stored; the neighbour stays with its
    // content.
    EXPECT_EQ(entriesOf(charmsFolder()), sorted({nazarV2Key(), neighbour}));
    EXPECT_EQ(readBytes(charmsFolder() + "/" + neighbour), "neighbour");
}

TEST_F(CharmCatalogTest, AFailedWriteKeepsTheWorkingVersion)
{
    ASSERT_TRUE(writeBytes(charmsFolder() + "/" + nazarV1Key(), kNazarV1));
    // A folder in the way of the new file makes its final rename fail.
    ASSERT_TRUE(QDir().mkpath(charmsFolder() + "/" + nazarV2Key()));
    server.serve(artPath(nazarV2Key()), kNazarV2);
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    Observer observer(*catalog);
    const CharmDefinition nazar = catalog->charms().at(0);
    catalog->artURL(nazar);
    ASSERT_TRUE(waitForDownload(*catalog, nazarV2Key()));
    // The bytes did arrive; what fails is the storing. It must count as a failed download, with no
    // arrival announced and a time set for the next try.
    EXPECT_EQ(server.requests(artPath(nazarV2Key())), 1);
    EXPECT_EQ(observer.arrived, 0);
    EXPECT_EQ(catalog->arrivals(), 0);
    EXPECT_TRUE(catalog->retryAfter(nazarV2Key()));
    EXPECT_EQ(readBytes(charmsFolder() + "/" + nazarV1Key()), kNazarV1);
    // The old file is removed only after the new one is in place, so it is still here, next to the
    // folder that blocked the rename.
    EXPECT_EQ(entriesOf(charmsFolder()), sorted({nazarV1Key(), nazarV2Key()}));
    // The clock has not moved, so the key is still waiting and this call returns the older
    // version.
    const auto url = catalog->artURL(nazar);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), charmsFolder() + "/" + nazarV1Key());
}

TEST_F(CharmCatalogTest, FailedDownloadsStoreNothingAndWaitBeforeTheNextTry)
{
    // The two error statuses carry the right bytes, so the status alone must refuse them. The
    // third case has a good status but the bytes of the first version, whose hash does not fit the
    // key asked for.
    const std::pair<const char*, TestHttpServer::Response> cases[] = {
        {"404", {404, kNazarV2}},
        {"500", {500, kNazarV2}},
        {"bytes that do not hash to the key", {200, kNazarV1}},
        {"empty body", {200, QByteArray()}},
        {"stalled transfer", {200, kNazarV2, 0, true}},
    };
    for (const auto& [label, response] : cases) {
        SCOPED_TRACE(label);
        server.serve(artPath(nazarV2Key()), response);
        // A new catalog for each case: the waiting time after a failure belongs to the catalog
        // object, so the key may be asked for again although the clock stands still.
        const auto catalog = make(300);
        ASSERT_TRUE(catalog);
        Observer observer(*catalog);
        const int requests = server.requests(artPath(nazarV2Key()));
        EXPECT_FALSE(catalog->artURL(catalog->charms().at(0)));
        ASSERT_TRUE(waitForDownload(*catalog, nazarV2Key()));
        EXPECT_EQ(server.requests(artPath(nazarV2Key())), requests + 1);
        EXPECT_EQ(entriesOf(charmsFolder()), QStringList());
        EXPECT_EQ(catalog->arrivals(), 0);
        EXPECT_EQ(observer.arrived, 0);
        EXPECT_EQ(observer.announcements, 0);
        // The wait is counted from the manual clock: a failure at noon allows the next try after
        // 12:01.
        EXPECT_EQ(catalog->retryAfter(nazarV2Key()), kNoon.addSecs(60));
        // Asking again within the wait starts nothing, so the number of requests stays the same.
        EXPECT_FALSE(catalog->artURL(catalog->charms().at(0)));
        EXPECT_EQ(server.requests(artPath(nazarV2Key())), requests + 1);
    }
}

TEST_F(CharmCatalogTest, AFailedKeyIsFetchedAgainOnlyAfterSixtySeconds)
{
    server.serve(artPath(nazarV2Key()), TestHttpServer::Response{404, "gone"});
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    const CharmDefinition nazar = catalog->charms().at(0);

    catalog->artURL(nazar);
    ASSERT_TRUE(waitForDownload(*catalog, nazarV2Key()));
    EXPECT_EQ(catalog->retryAfter(nazarV2Key()), kNoon.addSecs(60));

    // Seconds after noon and the requests expected in all by then. At 60 the time for the next try
    // is reached but not passed, so nothing is sent; at 61 the second request goes out.
    const std::pair<int, int> timeline[] = {{30, 1}, {60, 1}, {61, 2}};
    for (const auto& [offset, requests] : timeline) {
        SCOPED_TRACE(offset);
        clock->set(kNoon.addSecs(offset));
        EXPECT_FALSE(catalog->artURL(nazar));
        EXPECT_EQ(catalog->isFetching(nazarV2Key()), requests == 2);
        // Returns at once in the first two rounds, where nothing is being fetched.
        ASSERT_TRUE(waitForDownload(*catalog, nazarV2Key()));
        EXPECT_EQ(server.requests(artPath(nazarV2Key())), requests);
    }
    // The second failure, at 61 seconds, starts a new wait that ends at 121.
    EXPECT_EQ(catalog->retryAfter(nazarV2Key()), kNoon.addSecs(61 + 60));
}

TEST_F(CharmCatalogTest, StoredSoundsAndBeadPicturesAreAnnouncedToo)
{
    server.serve(soundPath(chimeKey()), kChime);
    server.serve(cordPath(beadsKey()), kBeads);
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    Observer observer(*catalog);

    // The first call finds no file and starts the download; the same call below, after the
    // arrival, returns the stored file.
    EXPECT_FALSE(catalog->soundURL("chime"));
    ASSERT_TRUE(waitForDownload(*catalog, chimeKey()));
    EXPECT_EQ(catalog->arrivals(), 1);
    EXPECT_EQ(observer.arrived, 1);
    const auto sound = catalog->soundURL("chime");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->toLocalFile(), appFolder + "/Sounds/" + chimeKey());

    // Two cords, one without a bead picture: one download.
    catalog->prefetchCords();
    ASSERT_TRUE(waitForDownload(*catalog, beadsKey()));
    // One request for the sound and one for the bead picture; the plain cord adds none.
    EXPECT_EQ(server.totalRequests(), 2);
    EXPECT_EQ(catalog->arrivals(), 2);
    EXPECT_EQ(observer.arrived, 2);
    const auto bead = catalog->beadURL(catalog->cords().at(0));
    ASSERT_TRUE(bead);
    EXPECT_EQ(bead->toLocalFile(), appFolder + "/Cords/" + beadsKey());
    // A cord without a picture key gives nothing and also leads to no request.
    EXPECT_FALSE(catalog->beadURL(catalog->cords().at(1)));
    EXPECT_EQ(server.totalRequests(), 2);
}

TEST_F(CharmCatalogTest, ResolversThatNeverDownload)
{
    // Bundled pictures have no hash in their names and are found by the asset name, in the Charms
    // folder or at the top level.
    ASSERT_TRUE(writeBytes(resources + "/Charms/inbundle.png", "bundled"));
    ASSERT_TRUE(writeBytes(resources + "/toplevel.png", "top"));
    Doc doc;
    // The first two have a bundled picture as well as a key, the third has a key but no asset
    // name, and the fourth an asset name but no key or file.
    doc.charms = QJsonArray{
        charmObject("inbundle", "a", "inbundle", makeFileKey("inbundle", "x", "png")),
        charmObject("toplevel", "a", "toplevel", makeFileKey("toplevel", "x", "png")),
        charmObject("noasset", "a", QJsonValue(), makeFileKey("noasset", "x", "png")),
        charmObject("noart", "a", "noart"),
    };
    writeResource(doc.bytes());
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    const QList<CharmDefinition> charms = catalog->charms();

    // The bundled file is enough: although the key asks for certain bytes, no download is started
    // for it.
    EXPECT_EQ(catalog->artURL(charms.at(0)), QUrl::fromLocalFile(resources + "/Charms/inbundle.png"));
    EXPECT_EQ(catalog->artURL(charms.at(1)), QUrl::fromLocalFile(resources + "/toplevel.png"));
    EXPECT_FALSE(catalog->artURL(charms.at(2)));
    EXPECT_FALSE(catalog->artURL(charms.at(3)));
    EXPECT_FALSE(catalog->soundURL("unknown"));
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_FALSE(QFileInfo::exists(appFolder));
}

TEST_F(CharmCatalogTest, HostileNamesAndKeysNeverBecomeRequestsOrPaths)
{
    const QString hash = ".0123456789abcdef.png";
    Doc doc;
    doc.charms = QJsonArray{
        charmObject("up", "a", "..", ".." + hash),
        charmObject("escape", "a", "../../outside", "../../outside" + hash),
        charmObject("slash", "a", "a/b", "a/b" + hash),
        charmObject("absolute", "a", "/tmp/evil", "/tmp/evil" + hash),
        charmObject("keyescape", "a", "nazar", "nazar" + hash + "/../../../x"),
        charmObject("othername", "a", "nazar", "clover" + hash),
        charmObject("upperhex", "a", "nazar", "nazar.0123456789ABCDEF.png"),
        charmObject("longext", "a", "nazar", "nazar.0123456789abcdef.pngpngpng"),
        charmObject("query", "a", "nazar", "nazar.0123456789abcdef.png?x=1"),
    };
    doc.cords = QJsonArray{cordObject("../c", "../c" + hash), cordObject("c", "../c" + hash),
                           cordObject("c", "c.0123456789abcdef.p/g")};
    doc.sounds = QJsonObject{{"../s", "../s.0123456789abcdef.wav"},
                             {"s", "../../s.0123456789abcdef.wav"},
                             {"t", "t.0123456789abcdef.wav/.."}};
    writeResource(doc.bytes());
    const QStringList before = filesUnder(temp.path());
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->charms().size(), 9);
    for (const CharmDefinition& charm : catalog->charms()) {
        SCOPED_TRACE(charm.id.rawValue.toStdString());
        EXPECT_FALSE(catalog->artURL(charm));
    }
    for (const CharmCatalog::BeadCord& cord : catalog->cords())
        EXPECT_FALSE(catalog->beadURL(cord));
    for (const char* sound : {"../s", "s", "t"})
        EXPECT_FALSE(catalog->soundURL(sound));
    catalog->prefetchCords();
    QTest::qWait(50); // a span in which no request may go out
    EXPECT_EQ(server.totalRequests(), 0) << server.requestedPaths().join(", ").toStdString();
    EXPECT_EQ(filesUnder(temp.path()), before);
}

// ---- drop marks ----

// A drop of the charms a and b (drawer X) and of an id that the catalog does not list; c in drawer Y is old.
class CharmCatalogDropTest : public CharmCatalogTest {
protected:
    void SetUp() override
    {
        // The base class makes the folders and writes its own resource copy, which the one below
        // replaces.
        CharmCatalogTest::SetUp();
        Doc doc;
        doc.collections = QJsonArray{QJsonArray{"X", "Drawer X"}, QJsonArray{"Y", "Drawer Y"}};
        doc.charms = QJsonArray{charmObject("a", "X"), charmObject("b", "X"), charmObject("c", "Y")};
        doc.drop = dropObject("d2", {"a", "b", "ghost"});
        writeResource(doc.bytes());
    }
    // A round time in seconds since 1970, the unit in which the seen time is stored.
    static constexpr double seenAt = 1'714'000'000.0;
    // The drop was seen a minute ago, so its charms are new.
    std::unique_ptr<CharmCatalog> makeSeenAMinuteAgo()
    {
        // The marks have to be there before make(): with nothing stored, the first-run rule would
        // set the seen time to 0 and no charm would be new.
        defaults.setString("dropSeen", "d2");
        defaults.setDouble("dropSeenAt", seenAt);
        clock->set(at(seenAt + 60));
        return make();
    }
    // Works in milliseconds, so that fractions of a second survive the conversion.
    static QDateTime at(double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC); }
};

TEST_F(CharmCatalogDropTest, MarksFollowTheStoredStateAndTheFourteenDays)
{
    struct Case {
        const char* label;
        QJsonValue seen;
        QJsonValue seenTime;
        QJsonValue opened;
        double now;
        bool unseen;
        QSet<QString> charms;
        QSet<QString> drawers;
    };
    const Case cases[] = {
        {"another drop seen, recently", "d1", seenAt, {}, seenAt + 10, true, {}, {}},
        {"seen, last second of the window",
         "d2",
         seenAt,
         {},
         seenAt + 1'209'599,
         false,
         setOf({"a", "b", "ghost"}),
         setOf({"X"})},
        {"seen, window over", "d2", seenAt, {}, seenAt + 1'209'600, false, {}, {}},
        {"seen at the first run", "d2", 0.0, {}, seenAt, false, {}, {}},
        {"seen time missing", "d2", {}, {}, seenAt, false, {}, {}},
        {"seen time of another kind", "d2", "1714000000", {}, seenAt, false, {}, {}},
        {"clock set back before the seen time",
         "d2",
         seenAt,
         {},
         seenAt - 86'400,
         false,
         setOf({"a", "b", "ghost"}),
         setOf({"X"})},
        {"a opened", "d2", seenAt, QJsonArray{"a"}, seenAt + 5, false, setOf({"b", "ghost"}), setOf({"X"})},
        {"a and b opened", "d2", seenAt, QJsonArray{"a", "b"}, seenAt + 5, false, setOf({"ghost"}), {}},
        {"drawer opened", "d2", seenAt, QJsonArray{"X"}, seenAt + 5, false, setOf({"a", "b", "ghost"}), {}},
        {"opened holds a non-text", "d2", seenAt, QJsonArray{"a", 5}, seenAt + 5, false, setOf({"a", "b", "ghost"}),
         setOf({"X"})},
        {"opened is not an array", "d2", seenAt, "a", seenAt + 5, false, setOf({"a", "b", "ghost"}), setOf({"X"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const QString& key : defaults.all().keys())
            defaults.remove(key);
        defaults.setString("dropSeen", c.seen.toString());
        if (!c.seenTime.isNull())
            c.seenTime.isString() ? defaults.setString("dropSeenAt", c.seenTime.toString())
                                  : defaults.setDouble("dropSeenAt", c.seenTime.toDouble());
        if (c.opened.isArray())
            defaults.setArray("dropOpened", c.opened.toArray());
        else if (c.opened.isString())
            defaults.setString("dropOpened", c.opened.toString());
        clock->set(at(c.now));
        const auto catalog = make();
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->dropUnseen(), c.unseen);
        EXPECT_EQ(catalog->newCharms(), c.charms);
        EXPECT_EQ(catalog->newDrawers(), c.drawers);
    }
}

TEST_F(CharmCatalogDropTest, NothingIsStoredWhenThereIsNoDrop)
{
    // Replaces the document with the drop by one that has none, before the catalog loads it.
    writeResource(Doc().bytes());
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    Observer observer(*catalog);
    EXPECT_FALSE(catalog->dropUnseen());
    EXPECT_TRUE(catalog->newCharms().isEmpty());
    EXPECT_TRUE(catalog->newDrawers().isEmpty());
    catalog->open("nazar");
    catalog->markDropSeen();
    // Not one save, not even of unchanged values, from the start through both calls.
    EXPECT_EQ(backend->saveCount(), 0);
    EXPECT_TRUE(defaults.all().isEmpty());
    EXPECT_EQ(observer.announcements, 0);
}

TEST_F(CharmCatalogDropTest, DropWithNoMarkStoredIsUnseen)
{
    const auto catalog = make();
    ASSERT_TRUE(catalog);
    // The start has just marked d2 as seen, so the mark is removed afterwards to get a drop
    // without one.
    defaults.remove("dropSeen");
    EXPECT_TRUE(catalog->dropUnseen());
    EXPECT_TRUE(catalog->newCharms().isEmpty());
}

TEST_F(CharmCatalogDropTest, OpeningForgetsOneMarkAndAnnouncesIt)
{
    const auto catalog = makeSeenAMinuteAgo();
    ASSERT_TRUE(catalog);
    Observer observer(*catalog);
    const int saves = backend->saveCount();

    catalog->open("c"); // an old charm
    catalog->open("Y"); // a drawer without new charms
    EXPECT_EQ(backend->saveCount(), saves);
    EXPECT_FALSE(defaults.contains("dropOpened"));
    EXPECT_EQ(observer.announcements, 0);

    catalog->open("a");
    EXPECT_EQ(observer.announcements, 1);
    EXPECT_EQ(defaults.arrayValue("dropOpened"), QJsonArray{"a"});
    EXPECT_EQ(catalog->newCharms(), setOf({"b", "ghost"}));
    EXPECT_EQ(catalog->newDrawers(), setOf({"X"}));

    catalog->open("a"); // no longer new
    EXPECT_EQ(observer.announcements, 1);
    EXPECT_EQ(defaults.arrayValue("dropOpened"), QJsonArray{"a"});

    catalog->open("X");
    EXPECT_EQ(observer.announcements, 2);
    EXPECT_TRUE(catalog->newDrawers().isEmpty());
    EXPECT_EQ(catalog->newCharms(), setOf({"b", "ghost"}));
    const QJsonArray opened = defaults.arrayValue("dropOpened").value_or(QJsonArray());
    EXPECT_EQ(QSet<QString>(opened.toVariantList().size() == 2
                                ? QSet<QString>{opened.at(0).toString(), opened.at(1).toString()}
                                : QSet<QString>{}),
              setOf({"a", "X"}));
}

TEST_F(CharmCatalogDropTest, MarkingSeenStartsTheWindowAgainAndForgetsWhatWasOpened)
{
    const auto catalog = make(); // first run: seen at time 0, no marks
    ASSERT_TRUE(catalog);
    clock->set(at(seenAt));
    // The start marked the drop at time 0, so its window is long over at the present time.
    EXPECT_TRUE(catalog->newCharms().isEmpty());
    Observer observer(*catalog);

    // Marking a drop that counts as seen already is still a change: it stores the present time,
    // and its charms become new from now on.
    catalog->markDropSeen();
    EXPECT_EQ(observer.announcements, 1);
    EXPECT_EQ(defaults.stringValue("dropSeen"), "d2");
    EXPECT_EQ(defaults.doubleValue("dropSeenAt"), seenAt);
    EXPECT_EQ(catalog->newCharms(), setOf({"a", "b", "ghost"}));
    catalog->open("a");
    ASSERT_TRUE(defaults.contains("dropOpened"));

    // Thirteen days later, still inside the first window. The quarter of a second checks that the
    // time is stored with its fraction.
    const double later = seenAt + 13 * 86'400.0 + 0.25;
    clock->set(at(later));
    catalog->markDropSeen();
    // The mark that a was opened goes too, so a is new again in the second window.
    EXPECT_FALSE(defaults.contains("dropOpened"));
    EXPECT_EQ(defaults.doubleValue("dropSeenAt"), later);
    // 20 days after the first marking and about 7 after the second. The charms are new only
    // because the window was started again.
    clock->set(at(seenAt + 20 * 86'400.0));
    EXPECT_EQ(catalog->newCharms(), setOf({"a", "b", "ghost"}));
    EXPECT_EQ(catalog->newDrawers(), setOf({"X"}));
}

TEST_F(CharmCatalogDropTest, ADropOfAnotherIdIsUnseenAgain)
{
    const auto catalog = makeSeenAMinuteAgo();
    ASSERT_TRUE(catalog);
    // Makes sure there are new charms at first, so that their absence below comes from the new
    // document.
    ASSERT_FALSE(catalog->newCharms().isEmpty());
    Doc next;
    next.charms = QJsonArray{charmObject("a", "X")};
    // The drop has another id but lists the same charm a. The seen time belongs to d2, so a is not
    // new until d3 itself has been marked as seen.
    next.drop = dropObject("d3", {"a"});
    ASSERT_TRUE(catalog->use(next.bytes()));
    EXPECT_TRUE(catalog->dropUnseen());
    EXPECT_TRUE(catalog->newCharms().isEmpty());
    EXPECT_TRUE(catalog->newDrawers().isEmpty());
}

// ---- the shared instance ----

// The shared instance reads the process's own folders, so these run in a child process each.
TEST(CharmCatalogDeathTest, SharedInstanceStopsWithAClearMessageWhenTheResourceCopyIsMissing)
{
    // In this style the child runs the test program again instead of only forking, which suits a
    // process that may have threads. The child therefore goes through these lines itself and makes
    // its own temporary folder, and the expected message leaves the path open.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir emptyBundle;
    ASSERT_TRUE(emptyBundle.isValid());
    const QByteArray bundle = emptyBundle.path().toUtf8();
    EXPECT_DEATH(
        {
            qputenv("VELMORA_RESOURCE_BUNDLE", bundle);
            qputenv("XDG_DATA_HOME", bundle + "/data");
            CharmCatalog::shared();
        },
        "Velmora cannot start: the built-in charm catalog .*/catalog.json is missing");
}

TEST(CharmCatalogDeathTest, DefinitionLookupReadsTheSharedCatalog)
{
    // The child sets the environment before its first use of the shared catalog, because the
    // folders are read when that is created. The parent's environment does not change.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir bundle;
    ASSERT_TRUE(bundle.isValid());
    // The bundle needs only the document; the pictures it names are not asked for here.
    ASSERT_TRUE(writeBytes(bundle.filePath("catalog.json"), Doc().bytes()));
    const QByteArray path = bundle.path().toUtf8();
    // The child reports by its exit code: 0 if clover is found, an unknown id gives the first
    // charm, and shared() returns the same object both times. Any other outcome ends with 1, so a
    // failure does not say which of the three it was.
    EXPECT_EXIT(
        {
            qputenv("VELMORA_RESOURCE_BUNDLE", path);
            qputenv("XDG_DATA_HOME", path + "/data");
            qputenv("XDG_CONFIG_HOME", path + "/config");
            const bool found = CharmDefinition::definition(CharmID("clover")).id.rawValue == "clover";
            const bool fallback = CharmDefinition::definition(CharmID("missing")).id.rawValue == "nazar";
            std::exit(found && fallback && &CharmCatalog::shared() == &CharmCatalog::shared() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
