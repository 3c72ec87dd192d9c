#include "services/UpdateService.hpp"

#include "platform/AppBundle.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/DesktopNotifications.hpp"
#include "platform/Ed25519.hpp"
#include "velmora/BuildConfig.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>

namespace velmora {

namespace {

const QString kStagePrefix = QStringLiteral(".Velmora update-");

// Errors of the transfer itself (no connection, time-out, aborted); an HTTP error status is not one of them:
// its body still counts.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QNetworkReply* startGet(QNetworkAccessManager* network, const QUrl& url, int timeoutMs, qint64 maxBytes,
                        QObject* owner)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = network->get(request);
    reply->setParent(owner);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
    return reply;
}

// A private (0700) folder beside the app, so the unpacked copy is on the app's file system.
QString makeStage(const QString& parent)
{
    QByteArray name = QFile::encodeName(parent + u'/' + kStagePrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(name.data()))
        return {};
    return QFile::decodeName(name);
}

void removeStage(const QString& stage)
{
    if (!stage.isEmpty())
        QDir(stage).removeRecursively();
}

} // namespace

UpdateService& UpdateService::shared()
{
    static UpdateService* service = [] {
        Setup setup;
        setup.defaults = &DefaultsStore::shared();
        setup.current = QString::fromUtf8(build::version);
        setup.websiteBase = QString::fromUtf8(build::websiteBase);
        setup.publicKey = ed25519::publicKeyFromHex(QString::fromLatin1(build::updatePublicKey));
        const QString folder = AppBundle::runningFolder();
        if (AppBundle::isAppFolder(folder))
            setup.appFolder = folder;
        setup.desktopNotifications = true;
        setup.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        setup.relaunch = &UpdateService::relaunch;
#ifdef NDEBUG
        setup.debugBuild = false;
#else
        setup.debugBuild = true;
#endif
        return new UpdateService(setup);
    }();
    return *service;
}

UpdateService::UpdateService(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup))
{
    current_ = setup_.current.isEmpty() ? QStringLiteral("0") : setup_.current;
    if (!setup_.network)
        setup_.network = new QNetworkAccessManager(this);
    if (setup_.notifier)
        connect(setup_.notifier, &Notifier::clicked, this, &UpdateService::clicked);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UpdateService::finishBeforeQuit);
}

UpdateService::~UpdateService()
{
    finishBeforeQuit();
}

void UpdateService::start()
{
    if (timer_)
        return;
    // The session bus is joined only now, so merely showing the updater's state never starts one.
    if (!setup_.notifier && setup_.desktopNotifications && QDBusConnection::sessionBus().isConnected()) {
        setup_.notifier = new DesktopNotifications(QDBusConnection::sessionBus(), this);
        connect(setup_.notifier, &Notifier::clicked, this, &UpdateService::clicked);
    }
    timer_ = new QTimer(this);
    timer_->setInterval(checkIntervalSeconds * 1000);
    connect(timer_, &QTimer::timeout, this, [this] { check(); });
    timer_->start();
    check();
}

QUrl UpdateService::feedAddress() const
{
    if (setup_.defaults) {
        if (const std::optional<QString> override = setup_.defaults->stringValue(feedKey);
            override && allowed(*override))
            return QUrl(*override, QUrl::StrictMode);
    }
    QUrl base(setup_.websiteBase, QUrl::StrictMode);
    if (!base.isValid() || base.isRelative())
        return {};
    QString path = base.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    base.setPath(path + QStringLiteral("updates.json"));
    // The built-in address passes the same test as an override.
    return allowed(base.toString()) ? base : QUrl();
}

UpdateService::CheckResult UpdateService::result(bool feedRead) const
{
    if (available_)
        return CheckResult::available;
    return feedRead ? CheckResult::latest : CheckResult::failed;
}

void UpdateService::check(std::function<void(CheckResult)> done)
{
    const QUrl address = feedAddress();
    if (address.isEmpty()) {
        if (done)
            done(result(false));
        return;
    }
    QNetworkReply* reply = startGet(setup_.network, address, setup_.transferTimeoutMs, maxFeedBytes, this);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] { finishCheck(reply, done); });
}

void UpdateService::finishCheck(QNetworkReply* reply, const std::function<void(CheckResult)>& done)
{
    reply->deleteLater();
    bool read = false;
    if (!isTransportError(reply->error())) {
        if (const std::optional<UpdateFeed> feed = UpdateFeed::read(reply->readAll())) {
            read = true;
            if (const std::optional<Release>& r = feed->release;
                r && allowed(r->url) && r->sha256.size() == 64 && updates::isNewer(r->version, current_)) {
                setAvailable(*r);
                announceRelease(*r);
            }
            if (feed->news)
                announceNews(*feed->news);
        }
    }
    if (done)
        done(result(read));
}

void UpdateService::announceRelease(const Release& release)
{
    if (!setup_.defaults || setup_.defaults->stringValue(notifiedVersionKey) == release.version)
        return;
    // Marked before posting: an announcement that cannot be shown is not tried again.
    setup_.defaults->setString(notifiedVersionKey, release.version);
    const QString body = release.notes && !release.notes->isEmpty() ? *release.notes : defaultReleaseBody;
    if (setup_.notifier)
        setup_.notifier->post(releaseIdentifier, QStringLiteral("Velmora ") + release.version + QStringLiteral(" is ready"),
                              body, {{QStringLiteral("update"), true}});
}

void UpdateService::announceNews(const News& news)
{
    if (!setup_.defaults || setup_.defaults->stringValue(seenNewsKey) == news.id)
        return;
    setup_.defaults->setString(seenNewsKey, news.id);
    QVariantMap info;
    if (news.url)
        info.insert(QStringLiteral("url"), *news.url);
    if (setup_.notifier)
        setup_.notifier->post(news.id, news.title, news.body, info);
}

void UpdateService::clicked(const QVariantMap& info)
{
    const QVariant url = info.value(QStringLiteral("url"));
    const QString text = url.typeId() == QMetaType::QString ? url.toString() : QString();
    // Only an https address is opened, as written: not "HTTPS:", not http.
    if (text.startsWith(QLatin1String("https:")) && QUrl(text, QUrl::StrictMode).isValid()) {
        if (setup_.openUrl)
            setup_.openUrl(QUrl(text, QUrl::StrictMode));
        return;
    }
    const QVariant update = info.value(QStringLiteral("update"));
    if (update.typeId() == QMetaType::Bool && update.toBool())
        install();
}

void UpdateService::setAvailable(const Release& release)
{
    emit availableChanged(release);
    available_ = release;
}

void UpdateService::setInstalling(bool installing)
{
    emit installingChanged(installing);
    installing_ = installing;
}

bool UpdateService::openable(const QString& address) const
{
    if (address.startsWith(QLatin1String("https:")))
        return allowed(address);
    return setup_.debugBuild && allowed(address);
}

void UpdateService::fallBack(const Release& release, const QString& reason)
{
    // The user can still install by hand from the release's page; only a safe address is opened.
    if (!quitting_ && setup_.openUrl && openable(release.url))
        setup_.openUrl(QUrl(release.url, QUrl::StrictMode));
    setInstalling(false);
    emit installEnded(false, reason);
}

void UpdateService::install()
{
    if (!available_)
        return;
    const Release release = *available_;
    const QUrl url(release.url, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return;
    if (installing_ || quitting_)
        return;
    setInstalling(true);

    const QString folder = setup_.appFolder;
    if (setup_.publicKey.isEmpty() || !AppBundle::isReplaceable(folder)) {
        fallBack(release, QStringLiteral("the app does not run from a Velmora.app folder it may replace"));
        return;
    }
    // What an earlier install left behind (a crash, a power cut) goes first.
    const QString parent = QFileInfo(folder).absolutePath();
    const QStringList leftovers =
        QDir(parent).entryList({kStagePrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : leftovers)
        removeStage(parent + u'/' + name);
    const QString stage = makeStage(parent);
    if (stage.isEmpty()) {
        fallBack(release, QStringLiteral("no private folder beside the app"));
        return;
    }

    auto file = std::make_shared<QFile>(stage + QStringLiteral("/release.tar.xz"));
    if (!file->open(QIODevice::WriteOnly)) {
        removeStage(stage);
        fallBack(release, QStringLiteral("the download cannot be stored"));
        return;
    }
    QNetworkReply* reply = startGet(setup_.network, url, setup_.transferTimeoutMs, maxReleaseBytes, this);
    download_ = reply;
    connect(reply, &QNetworkReply::readyRead, this, [reply, file] {
        const QByteArray chunk = reply->readAll();
        if (file->write(chunk) != chunk.size())
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, release, stage] {
        const QByteArray rest = reply->readAll();
        const bool stored = file->write(rest) == rest.size() && file->flush();
        file->close();
        downloaded(reply, release, stage, stored);
    });
}

void UpdateService::downloaded(QNetworkReply* reply, const Release& release, const QString& stage, bool stored)
{
    reply->deleteLater();
    download_ = nullptr;
    // The HTTP status is not examined: an error page fails the digest.
    if (isTransportError(reply->error()) || !stored || quitting_) {
        removeStage(stage);
        fallBack(release, QStringLiteral("the download failed: ") + reply->errorString());
        return;
    }
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    InstallJob job{setup_.appFolder, stage, stage + QStringLiteral("/release.tar.xz"), release.sha256,
                   release.signature(), setup_.publicKey, current_, cancel_.get()};
    worker_ = std::make_unique<QFutureWatcher<InstallOutcome>>();
    connect(worker_.get(), &QFutureWatcher<InstallOutcome>::finished, this, [this, release, stage] {
        swapped(worker_->result(), release, stage);
    });
    // The flag lives as long as the task: the task holds it too.
    worker_->setFuture(QtConcurrent::run([job, keep = cancel_] {
        InstallOutcome outcome = installArchive(job);
        // After a swap the stage holds the old app; either way it goes.
        removeStage(job.stage);
        return outcome;
    }));
}

void UpdateService::swapped(const InstallOutcome& outcome, const Release& release, const QString& stage)
{
    worker_.release()->deleteLater();
    cancel_.reset();
    if (!outcome.swapped) {
        fallBack(release, outcome.reason);
        return;
    }
    if (!quitting_ && setup_.relaunch)
        setup_.relaunch(setup_.appFolder);
    setInstalling(false);
    emit installEnded(true, {});
}

void UpdateService::finishBeforeQuit()
{
    quitting_ = true;
    if (download_)
        download_->abort();
    if (worker_) {
        if (cancel_)
            cancel_->store(true);
        // Stops at once before the swap; a swap under way is one rename, so this wait is short.
        worker_->waitForFinished();
    }
}

void UpdateService::relaunch(const QString& folder)
{
    AppBundle::startAfterExit(QCoreApplication::applicationPid(), folder);
    QCoreApplication::quit();
}

} // namespace velmora
