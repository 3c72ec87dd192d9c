#include "services/CharmCatalog.hpp"

#include "platform/AppFolders.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/QuietLog.hpp"
#include "platform/RegularFile.hpp"
#include "platform/SafeName.hpp"
#include "services/BoundedGet.hpp"

#include "velmora/BuildConfig.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <algorithm>
#include <memory>
#include <utility>

#include <sys/stat.h>

namespace velmora {

namespace {

const QString kCatalogFile = QStringLiteral("catalog.json");
const QString kCharmsFolder = QStringLiteral("Charms");
const QString kCordsFolder = QStringLiteral("Cords");
const QString kSoundsFolder = QStringLiteral("Sounds");
const QString kArtRemoteFolder = QStringLiteral("art");
const QString kPersonalDrawer = QStringLiteral("Personal");

// Answers larger than these are cut off and count as failed transfers, so a hostile host cannot exhaust memory.
constexpr qint64 kMaxCatalogBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

constexpr double kDropFreshSeconds = 1'209'600.0; // fourteen days

// One stat, no listing: resolvers call this for every file they answer with.
bool isRegularFile(const QString& path)
{
    // stat follows links, so a link to a regular file counts, while a folder, a pipe or a dangling
    // link does not.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The catalog document from a local file: a regular file of at most the catalog's cap, else nothing.
std::optional<QByteArray> readCatalogFile(const QString& path)
{
    // exists() follows links and is false for a dangling one, hence the second test: such a link
    // goes on to the read, where a failure is logged. A path with nothing there stays quiet, as on
    // a first run.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return std::nullopt;
    QString error;
    auto bytes = readRegularFile(path, kMaxCatalogBytes, &error);
    if (!bytes)
        logQuietly(QStringLiteral("catalog"), QStringLiteral("catalog file refused: %1").arg(error));
    return bytes;
}

// The bytes of a complete 200 answer, as gathered while it arrived; nothing for an empty body, another status
// or a failed transfer, each logged with its address.
std::optional<QByteArray> completeBody(QNetworkReply* reply, QByteArray& gathered)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString why = BoundedGet::failure(reply);
    if (why.isEmpty() && reply->error() != QNetworkReply::NoError)
        why = reply->errorString();
    else if (why.isEmpty() && (!status.isValid() || status.toInt() != 200))
        why = QStringLiteral("status %1").arg(status.toInt());
    else if (why.isEmpty() && gathered.isEmpty())
        why = QStringLiteral("empty answer");
    if (!why.isEmpty()) {
        logQuietly(QStringLiteral("download"), QStringLiteral("download of %1 failed: %2")
                                                   .arg(reply->request().url().toString(QUrl::RemoveUserInfo), why));
        return std::nullopt;
    }
    return std::move(gathered);
}

// Joins with one slash whether or not the root path ends in one: "/base" and "/base/" both give
// "/base/catalog.json". DecodedMode takes the path as plain text, so a percent sign in it is a
// literal character and not the start of an escape.
QUrl appendPath(QUrl root, const QString& relative)
{
    QString path = root.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    root.setPath(path + relative, QUrl::DecodedMode);
    return root;
}

// Runs off the main thread on the values handed over when the download started.
bool storeDownloadedFile(const QString& folder, const QString& key, const QString& name, const QByteArray& bytes)
{
    // Checked before anything is written, because resolve() later accepts a stored file by its
    // name alone and does not read its contents again.
    if (!fileKeyMatches(key, name, bytes)) {
        logQuietly(QStringLiteral("download"), QStringLiteral("%1 refused: its bytes do not match its key").arg(key));
        return false;
    }
    // The working version is never lost to a failed write.
    if (!writeFileAtomically(folder + u'/' + key, bytes))
        return false;
    // Only now that the new version is in place do the older versions of this name go.
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::System, QDir::Unsorted);
    for (const QString& entry : entries)
        if (entry != key && isFileKeyFor(entry, name))
            QFile::remove(dir.filePath(entry));
    return true;
}

} // namespace

std::unique_ptr<CharmCatalog> CharmCatalog::create(const Setup& setup, QString* error)
{
    std::unique_ptr<CharmCatalog> catalog(new CharmCatalog(setup));

    const auto cached = readCatalogFile(catalog->folder_ + u'/' + kCatalogFile);
    if (cached && !catalog->use(*cached))
        logQuietly(QStringLiteral("catalog"),
                   QStringLiteral("the cached catalog is not usable; the built-in one is used"));
    if (!cached || catalog->charms_.isEmpty()) {
        const QString resourcePath = setup.resourceFolder + u'/' + kCatalogFile;
        const auto resource = readCatalogFile(resourcePath);
        if (!resource) {
            if (error)
                *error = QStringLiteral("the built-in charm catalog %1 is missing or unreadable").arg(resourcePath);
            return nullptr;
        }
        if (!catalog->use(*resource)) {
            if (error)
                *error = QStringLiteral("the built-in charm catalog %1 is not a usable catalog").arg(resourcePath);
            return nullptr;
        }
    }

    // A fresh installation counts the drop it starts with as seen, so none of its charms show as new.
    DefaultsStore& defaults = *catalog->defaults_;
    if (!defaults.stringValue(dropSeenKey) && catalog->drop_) {
        defaults.setString(dropSeenKey, catalog->drop_->id);
        defaults.setDouble(dropSeenAtKey, 0.0);
    }
    return catalog;
}

CharmCatalog& CharmCatalog::shared()
{
    // The initialiser runs once. Nothing reached from create() may call shared(), as that would
    // re-enter this initialisation.
    static CharmCatalog* instance = [] {
        auto* network = new QNetworkAccessManager;
        Setup setup;
        setup.resourceFolder = AppFolders::resourceBundle();
        setup.applicationFolder = AppFolders::applicationFolder();
        setup.defaults = &DefaultsStore::shared();
        setup.server = server();
        setup.clock = Clock::system();
        setup.network = network;
        QString error;
        std::unique_ptr<CharmCatalog> catalog = create(setup, &error);
        if (!catalog) {
            std::fprintf(stderr, "Velmora cannot start: %s\n", qPrintable(error));
            std::fflush(stderr);
            std::abort();
        }
        // The manager has to exist before the catalog, whose setup needs it, and gets its parent
        // afterwards. The released catalog is never deleted here, so its destructor does not run
        // at exit.
        network->setParent(catalog.get());
        return catalog.release();
    }();
    return *instance;
}

QUrl CharmCatalog::server()
{
    static const QUrl root = [] {
        const QUrl url(QString::fromUtf8(build::catalogRoot), QUrl::StrictMode);
        const QString scheme = url.scheme();
        // QUrl also calls a relative address or one without a host valid, so these are tested
        // separately.
        if (!url.isValid() || url.isRelative() || url.host().isEmpty()
            || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
            std::fprintf(stderr, "Velmora cannot start: the catalog address \"%s\" is not a valid address\n",
                         build::catalogRoot);
            std::fflush(stderr);
            std::abort();
        }
        return url;
    }();
    return root;
}

CharmCatalog::CharmCatalog(const Setup& setup)
    : resourceFolder_(setup.resourceFolder), folder_(setup.applicationFolder),
      defaults_(setup.defaults ? setup.defaults : &DefaultsStore::shared()), server_(setup.server),
      clock_(setup.clock ? setup.clock : Clock::system()), network_(setup.network),
      transferTimeoutMs_(setup.transferTimeoutMs > 0 ? setup.transferTimeoutMs : 60'000),
      transferDeadlineMs_(setup.transferDeadlineMs > 0 ? setup.transferDeadlineMs : 600'000)
{
    Q_ASSERT(network_);
    fileWork_.setMaxThreadCount(2);
}

CharmCatalog::~CharmCatalog()
{
    // Waits for queued file jobs, so none is still running when the members and child objects are
    // destroyed.
    fileWork_.waitForDone();
}

CharmDefinition CharmCatalog::definition(const CharmID& id) const
{
    for (const CharmDefinition& charm : charms_)
        if (charm.id == id)
            return charm;
    // first() needs a non-empty list. That holds because use() refuses a document without charms
    // and create() returns no catalog until one has been adopted.
    return charms_.first();
}

CharmDefinition CharmDefinition::definition(const CharmID& id)
{
    return CharmCatalog::shared().definition(id);
}

// Sends the specific signal and then changed(), so an adopted document causes changed() four times
// and an arrival once. Observers of changed() should expect repeats.
void CharmCatalog::announce(void (CharmCatalog::*signal)())
{
    emit(this->*signal)();
    emit changed();
}

bool CharmCatalog::use(const QByteArray& bytes)
{
    std::optional<CatalogDocument> doc = CatalogDocument::read(bytes);
    if (!doc || doc->charms.isEmpty())
        return false;

    // Splits the drawers so that the personal one ends up last and the others keep their order: A,
    // Personal, B becomes A, B, Personal. This happens before the moves below take the document
    // apart.
    QList<Drawer> drawers;
    QList<Drawer> personal;
    for (const Drawer& drawer : doc->drawers())
        (drawer.id == kPersonalDrawer ? personal : drawers).append(drawer);
    drawers.append(personal);

    charms_ = std::move(doc->charms);
    drawers_ = std::move(drawers);
    cords_ = doc->cords.value_or(QList<BeadCord>{});
    drop_ = std::move(doc->drop);
    effects_ = std::move(doc->effects);
    sounds_ = std::move(doc->sounds);

    // Every field is set before the first announcement, so an observer that re-reads sees one document.
    announce(&CharmCatalog::charmsChanged);
    announce(&CharmCatalog::drawersChanged);
    announce(&CharmCatalog::cordsChanged);
    announce(&CharmCatalog::dropChanged);
    return true;
}

void CharmCatalog::refresh()
{
    const BoundedGet get = BoundedGet::start(network_, appendPath(server_, kCatalogFile),
                                             {transferTimeoutMs_, transferDeadlineMs_, kMaxCatalogBytes}, this);
    QNetworkReply* reply = get.reply;
    const std::shared_ptr<QByteArray> body = get.body;
    ++refreshesUnderWay_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        reply->deleteLater();
        if (const auto bytes = completeBody(reply, *body))
            finishRefresh(*bytes);
        --refreshesUnderWay_;
    });
}

void CharmCatalog::finishRefresh(const QByteArray& bytes)
{
    const QString cachePath = folder_ + u'/' + kCatalogFile;
    const auto cached = readCatalogFile(cachePath);
    // An unchanged document sends no signals and is not rewritten. The comparison is with the
    // cached file, so while the resource copy is in use with no cached file, the first usable
    // answer is adopted even if it is identical.
    if (cached && *cached == bytes)
        return;
    if (!use(bytes)) {
        logQuietly(QStringLiteral("catalog"), QStringLiteral("the catalog from %1 is refused: not a usable catalog")
                                                  .arg(server_.toString(QUrl::RemoveUserInfo)));
        return;
    }
    // Written after use() has accepted the bytes, so an unusable answer does not replace a good
    // cached copy. If the write fails, the document stays in use and the next refresh finds the
    // difference again and retries.
    writeFileAtomically(cachePath, bytes);
    prefetchCords();
}

void CharmCatalog::start()
{
    refresh();
    // A repeated start() reuses the timer, so there are never two; it refreshes again and begins a
    // new interval.
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setInterval(refreshIntervalSeconds * 1000);
        connect(timer_, &QTimer::timeout, this, &CharmCatalog::refresh);
    }
    timer_->start();
}

std::optional<QUrl> CharmCatalog::artURL(const CharmDefinition& charm)
{
    if (!charm.assetName || !isSafeName(*charm.assetName))
        return std::nullopt;
    const QString& name = *charm.assetName;
    const QString fileName = name + QStringLiteral(".png");
    for (const QString& candidate :
         {resourceFolder_ + u'/' + kCharmsFolder + u'/' + fileName, resourceFolder_ + u'/' + fileName}) {
        if (isRegularFile(candidate))
            return QUrl::fromLocalFile(candidate);
    }
    if (!charm.art)
        return std::nullopt;
    return resolve(kCharmsFolder, kArtRemoteFolder, *charm.art, name);
}

std::optional<QUrl> CharmCatalog::askForArt(const CharmDefinition& charm)
{
    if (charm.art)
        failed_.remove(*charm.art);
    return artURL(charm);
}

std::optional<QUrl> CharmCatalog::beadURL(const BeadCord& cord)
{
    if (!cord.art)
        return std::nullopt;
    return resolve(kCordsFolder, QString::fromUtf8(build::cordFolder), *cord.art, cord.id);
}

std::optional<QUrl> CharmCatalog::soundURL(const QString& name)
{
    const auto it = sounds_.constFind(name);
    if (it == sounds_.constEnd())
        return std::nullopt;
    return resolve(kSoundsFolder, QString::fromUtf8(build::soundFolder), *it, name);
}

void CharmCatalog::prefetchCords()
{
    const QList<BeadCord> cords = cords_;
    // The answers are dropped on purpose: the calls are made for the downloads they start for
    // missing pictures.
    for (const BeadCord& cord : cords)
        beadURL(cord);
}

std::optional<QUrl> CharmCatalog::resolve(const QString& localFolder, const QString& remoteFolder, const QString& key,
                                          const QString& name)
{
    // A name or key from the catalog that could leave the folder is no file at all.
    if (!isFileKeyFor(key, name))
        return std::nullopt;
    const QString folder = folder_ + u'/' + localFolder;
    const QString exact = folder + u'/' + key;
    if (isRegularFile(exact))
        return QUrl::fromLocalFile(exact);

    download(remoteFolder, key, name, folder);

    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    const QStringList entries = dir.entryList(QDir::Files | QDir::System, QDir::Unsorted);
    for (const QString& entry : entries)
        if (isFileKeyFor(entry, name))
            return QUrl::fromLocalFile(dir.filePath(entry));
    return std::nullopt;
}

void CharmCatalog::download(const QString& remoteFolder, const QString& key, const QString& name, const QString& into)
{
    if (fetching_.contains(key))
        return;
    if (const auto it = failed_.constFind(key); it != failed_.constEnd() && !(clock_->now() > *it))
        return;
    fetching_.insert(key);

    // The path is built from the checked key only.
    const QUrl url = appendPath(server_, remoteFolder + u'/' + key);
    const BoundedGet get =
        BoundedGet::start(network_, url, {transferTimeoutMs_, transferDeadlineMs_, kMaxFileBytes}, this);
    QNetworkReply* reply = get.reply;
    const std::shared_ptr<QByteArray> body = get.body;
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, key, name, into] {
        reply->deleteLater();
        const auto bytes = completeBody(reply, *body);
        if (!bytes) {
            finishDownload(key, false);
            return;
        }
        auto* watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, key] {
            watcher->deleteLater();
            finishDownload(key, watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(
            &fileWork_, [into, key, name, bytes = *bytes] { return storeDownloadedFile(into, key, name, bytes); }));
    });
}

void CharmCatalog::finishDownload(const QString& key, bool stored)
{
    fetching_.remove(key);
    if (stored) {
        ++arrivals_;
        announce(&CharmCatalog::arrivalsChanged);
        NotificationBus::shared().post(Notification::charmArtDidArrive);
    } else {
        failed_.insert(key, clock_->now().addSecs(retryHoldOffSeconds));
        emit downloadFailed(key);
    }
}

std::optional<QDateTime> CharmCatalog::retryAfter(const QString& key) const
{
    // Entries are not removed when they expire or when a later download succeeds, so the time
    // returned may lie in the past.
    const auto it = failed_.constFind(key);
    if (it == failed_.constEnd())
        return std::nullopt;
    return *it;
}

double CharmCatalog::nowSeconds() const
{
    return static_cast<double>(clock_->now().toMSecsSinceEpoch()) / 1000.0;
}

QSet<QString> CharmCatalog::openedIds() const
{
    QSet<QString> ids;
    const auto stored = defaults_->arrayValue(dropOpenedKey);
    if (!stored)
        return ids;
    for (const QJsonValue& value : *stored) {
        // One entry that is not a string discards the whole stored list instead of keeping part of
        // it.
        if (!value.isString())
            return {};
        ids.insert(value.toString());
    }
    return ids;
}

bool CharmCatalog::dropUnseen() const
{
    if (!drop_)
        return false;
    const auto seen = defaults_->stringValue(dropSeenKey);
    // Ids are compared for equality alone, so any other drop counts as unseen, as does a store
    // with no id yet.
    return !seen || *seen != drop_->id;
}

QSet<QString> CharmCatalog::newCharms() const
{
    const double seenAt = defaults_->doubleValue(dropSeenAtKey).value_or(0.0);
    // Charms are marked new after their drop has been seen, not before. Seen at second 1,000,000,
    // they stay marked until just before 2,209,600, unless opened earlier.
    if (!drop_ || dropUnseen() || !(seenAt > 0.0))
        return {};
    // Only the upper limit counts: a clock set back keeps the marks.
    if (!(nowSeconds() < seenAt + kDropFreshSeconds))
        return {};
    QSet<QString> fresh(drop_->charms.cbegin(), drop_->charms.cend());
    return fresh.subtract(openedIds());
}

QSet<QString> CharmCatalog::newDrawers() const
{
    const QSet<QString> fresh = newCharms();
    if (fresh.isEmpty())
        return {};
    QSet<QString> drawers;
    // A drawer is new while it holds a charm still marked new, so opening the last of those charms
    // clears it, as does opening the drawer itself.
    for (const CharmDefinition& charm : charms_)
        if (fresh.contains(charm.id.rawValue))
            drawers.insert(charm.collection);
    return drawers.subtract(openedIds());
}

void CharmCatalog::open(const QString& id)
{
    // Ids without a mark are ignored, so a second call for the same id writes nothing and sends no
    // signal. Charm and drawer ids share one stored set.
    if (!newCharms().contains(id) && !newDrawers().contains(id))
        return;
    QSet<QString> opened = openedIds();
    opened.insert(id);
    QJsonArray array;
    for (const QString& entry : std::as_const(opened))
        array.append(entry);
    defaults_->setArray(dropOpenedKey, array);
    emit changed();
}

void CharmCatalog::markDropSeen()
{
    if (!drop_)
        return;
    defaults_->setString(dropSeenKey, drop_->id);
    defaults_->setDouble(dropSeenAtKey, nowSeconds());
    // The opened ids belong to the drop before; if kept, a charm listed in both drops would start
    // out as opened. Calling this again for the same drop restarts the fourteen days and brings
    // its marks back. The signal follows all three writes, so observers do not read a half-updated
    // state.
    defaults_->remove(dropOpenedKey);
    emit changed();
}

} // namespace velmora
