#include "services/UpdateService.hpp"

#include "platform/AppBundle.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/DesktopNotifications.hpp"
#include "platform/DiskSpace.hpp"
#include "platform/Ed25519.hpp"
#include "platform/FolderRemoval.hpp"
#include "platform/QuietLog.hpp"
#include "services/BoundedGet.hpp"
#include "platform/QuitReason.hpp"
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

// Errors of the transfer itself (no connection, time-out, aborted); an HTTP error status is not one of them:
// its body still counts.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Qt numbers connection and proxy errors below ContentAccessDenied (201) and HTTP content and
    // server errors from there up. A 404 (203) is therefore not a transport error, while abort()
    // gives OperationCanceledError (5), which is.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// Every download of the updater: bounded as the bytes arrive, and a redirect passes the address check that a
// direct address passes, at every hop.
BoundedGet startGet(QNetworkAccessManager* network, const QUrl& url, int timeoutMs, qint64 maxBytes, QObject* owner,
                    BoundedGet::Take take = {})
{
    return BoundedGet::start(
        network, url, {timeoutMs, 0, maxBytes}, owner,
        [](const QUrl& next) { return updates::allowed(next.toString()); }, std::move(take));
}

// A private (0700) folder beside the app, so the unpacked copy is on the app's file system.
QString makeStage(const QString& parent)
{
    QByteArray name = QFile::encodeName(parent + u'/' + AppBundle::updatePrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(name.data()))
        return {};
    return QFile::decodeName(name);
}

void removeStage(const QString& stage)
{
    // After a swap it holds the old app, which may have read-only folders.
    if (!stage.isEmpty())
        removeOwnedFolder(stage);
}

} // namespace

UpdateService& UpdateService::shared()
{
    // Never deleted, so the destructor does not run for this instance; its clean-up at exit comes
    // from the aboutToQuit connection made in the constructor.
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
    if (setup_.startedAt == 0)
        setup_.startedAt = AppBundle::processStartTime();
    if (!setup_.network)
        setup_.network = new QNetworkAccessManager(this);
    if (setup_.notifier)
        listen(setup_.notifier);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UpdateService::finishBeforeQuit);
}

UpdateService::~UpdateService()
{
    // Done while the members still exist, because aborting a download calls back into this object.
    finishBeforeQuit();
}

void UpdateService::listen(Notifier* notifier)
{
    connect(notifier, &Notifier::clicked, this, &UpdateService::clicked);
    connect(notifier, &Notifier::seen, this, &UpdateService::releaseSeen);
    connect(notifier, &Notifier::notShown, this, &UpdateService::releaseSeen);
}

void UpdateService::start()
{
    if (timer_)
        return;
    // The session bus is joined only now, so merely showing the updater's state never starts one.
    if (!setup_.notifier && setup_.desktopNotifications && QDBusConnection::sessionBus().isConnected()) {
        setup_.notifier = new DesktopNotifications(QDBusConnection::sessionBus(), this);
        listen(setup_.notifier);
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
    // Keeps a base path whole: "/app" gives "/app/updates.json", and an empty path gives
    // "/updates.json".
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
    setProblem(InstallProblem::none);
    const QUrl address = feedAddress();
    if (address.isEmpty()) {
        if (done)
            done(result(false));
        return;
    }
    const BoundedGet get = startGet(setup_.network, address, setup_.transferTimeoutMs, maxFeedBytes, this);
    connect(get.reply, &QNetworkReply::finished, this,
            [this, get, done = std::move(done)] { finishCheck(get.reply, *get.body, done); });
}

void UpdateService::finishCheck(QNetworkReply* reply, const QByteArray& body,
                                const std::function<void(CheckResult)>& done)
{
    reply->deleteLater();
    const QString address = reply->request().url().toString(QUrl::RemoveUserInfo);
    bool read = false;
    if (const QString why = BoundedGet::failure(reply); !why.isEmpty()) {
        logQuietly(QStringLiteral("update"), QStringLiteral("update check of %1 failed: %2").arg(address, why));
    } else if (const std::optional<UpdateFeed> feed = UpdateFeed::read(body)) {
        read = true;
        if (const std::optional<Release>& r = feed->release;
            r && allowed(r->url) && r->sha256.size() == 64 && updates::isNewer(r->version, current_)) {
            setAvailable(*r);
            announceRelease(*r);
        }
        if (feed->news)
            announceNews(*feed->news);
    } else {
        logQuietly(QStringLiteral("update"),
                   QStringLiteral("update check of %1 failed: not a usable update feed").arg(address));
    }
    if (done)
        done(result(read));
}

void UpdateService::announceRelease(const Release& release)
{
    if (!setup_.defaults || setup_.defaults->stringValue(notifiedVersionKey) == release.version
        || shownVersion_ == release.version)
        return;
    if (!setup_.notifier) {
        // Nothing can show it: marked now, and not tried again.
        setup_.defaults->setString(notifiedVersionKey, release.version);
        return;
    }
    // Marked once the user has seen it (clicked or dismissed it), or once it turns out it cannot be shown; a
    // notification that expired unseen is offered again at the next launch.
    shownVersion_ = release.version;
    const QString body = release.notes && !release.notes->isEmpty() ? *release.notes : defaultReleaseBody;
    setup_.notifier->post(releaseIdentifier, QStringLiteral("Velmora ") + release.version + QStringLiteral(" is ready"),
                          body, {{QStringLiteral("update"), true}}, true);
}

void UpdateService::releaseSeen(const QString& identifier)
{
    if (identifier != releaseIdentifier || shownVersion_.isEmpty() || !setup_.defaults)
        return;
    setup_.defaults->setString(notifiedVersionKey, shownVersion_);
}

void UpdateService::announceNews(const News& news)
{
    if (!setup_.defaults || setup_.defaults->stringValue(seenNewsKey) == news.id)
        return;
    // Only the latest id is kept, so a feed that goes back to an earlier id announces that item
    // again.
    setup_.defaults->setString(seenNewsKey, news.id);
    QVariantMap info;
    if (news.url)
        info.insert(QStringLiteral("url"), *news.url);
    if (setup_.notifier)
        setup_.notifier->post(news.id, news.title, news.body, info);
}

void UpdateService::clicked(const QVariantMap& info)
{
    // An address takes precedence over the update mark. News carries no such mark, so clicking it
    // cannot start an install.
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

void UpdateService::setProblem(InstallProblem problem)
{
    if (problem == problem_)
        return;
    problem_ = problem;
    emit installProblemChanged(problem);
}

void UpdateService::fail(const Release& release, InstallProblem problem, const QString& reason)
{
    logQuietly(QStringLiteral("update"), QStringLiteral("update to %1 not installed: %2").arg(release.version, reason));
    if (quitting_) {
        setInstalling(false);
        emit installEnded(false, reason);
        return;
    }
    if (problem == InstallProblem::notVerified) {
        // The feed is not signed: sending the user to its address would vouch for what the checks refused.
        if (setup_.notifier)
            setup_.notifier->post(releaseIdentifier, notVerifiedTitle, notVerifiedBody.arg(release.version), {});
    } else if (setup_.openUrl && openable(release.url)) {
        // The release itself may be fine: the user can still install it by hand from its page.
        setup_.openUrl(QUrl(release.url, QUrl::StrictMode));
    }
    setProblem(problem);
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
        fail(release, InstallProblem::cannotReplace,
             QStringLiteral("the app does not run from a Velmora.app folder it may replace"));
        return;
    }
    // What an earlier install left behind (a crash, a power cut) goes first, as at start-up: newer folders
    // may be another install's under way.
    AppBundle::removeLeftovers(folder, setup_.startedAt);
    const QString parent = QFileInfo(folder).absolutePath();
    const QString stage = makeStage(parent);
    if (stage.isEmpty()) {
        fail(release, isOutOfRoom(parent) ? InstallProblem::noRoom : InstallProblem::cannotReplace,
             QStringLiteral("no private folder beside the app"));
        return;
    }

    auto file = std::make_shared<QFile>(stage + QStringLiteral("/release.tar.xz"));
    if (!file->open(QIODevice::WriteOnly)) {
        const InstallProblem problem = isOutOfRoom(stage) ? InstallProblem::noRoom : InstallProblem::cannotReplace;
        removeStage(stage);
        fail(release, problem, QStringLiteral("the download cannot be stored"));
        return;
    }
    const BoundedGet get =
        startGet(setup_.network, url, setup_.transferTimeoutMs, setup_.releaseByteLimit, this,
                 [file](QByteArrayView chunk) { return file->write(chunk.data(), chunk.size()) == chunk.size(); });
    QNetworkReply* reply = get.reply;
    download_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, release, stage] {
        file->flush();
        // Read before close(), which forgets it.
        const StoreFailure stored{file->error() != QFileDevice::NoError,
                                  file->error() == QFileDevice::ResourceError || isOutOfRoom(stage),
                                  file->errorString()};
        file->close();
        downloaded(reply, release, stage, stored);
    });
}

void UpdateService::downloaded(QNetworkReply* reply, const Release& release, const QString& stage,
                               const StoreFailure& stored)
{
    reply->deleteLater();
    download_ = nullptr;
    // What went wrong decides what the user is told and whether the release's page is worth opening: a refused
    // redirect or an oversized answer is no release; an error page is the server's fault, not the release's.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString why = BoundedGet::failure(reply);
    InstallProblem problem = InstallProblem::none;
    if (stored.failed) {
        problem = stored.noRoom ? InstallProblem::noRoom : InstallProblem::cannotReplace;
        why = (stored.noRoom ? QStringLiteral("no room left on the disk to store it (%1)")
                             : QStringLiteral("it could not be stored (%1)"))
                  .arg(stored.error);
    } else if (!BoundedGet::refusal(reply).isEmpty()) {
        problem = InstallProblem::notVerified;
    } else if (reply->error() == QNetworkReply::TooManyRedirectsError || (status >= 300 && status < 400)) {
        problem = InstallProblem::serverError;
        if (why.isEmpty())
            why = QStringLiteral("the server answered %1").arg(status);
    } else if (isTransportError(reply->error())) {
        problem = InstallProblem::noConnection;
    } else if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        problem = InstallProblem::serverError;
        why = QStringLiteral("the server answered %1").arg(status);
    }
    if (problem != InstallProblem::none || quitting_) {
        removeStage(stage);
        fail(release, quitting_ ? InstallProblem::none : problem,
             QStringLiteral("the download failed: %2 (%1)")
                 .arg(reply->request().url().toString(QUrl::RemoveUserInfo),
                      why.isEmpty() ? QStringLiteral("cancelled") : why));
        return;
    }
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    InstallJob job{setup_.appFolder,
                   stage,
                   stage + QStringLiteral("/release.tar.xz"),
                   release.sha256,
                   release.signature(),
                   setup_.publicKey,
                   current_,
                   cancel_.get()};
    job.maxUnpackedBytes = setup_.unpackByteLimit;
    job.freeBytes = setup_.freeBytes;
    worker_ = std::make_unique<QFutureWatcher<InstallOutcome>>();
    connect(worker_.get(), &QFutureWatcher<InstallOutcome>::finished, this,
            [this, release, stage] { swapped(worker_->result(), release, stage); });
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
        fail(release, outcome.problem, outcome.reason);
        return;
    }
    if (!quitting_ && setup_.relaunch)
        setup_.relaunch(setup_.appFolder);
    setInstalling(false);
    emit installEnded(true, {});
}

void UpdateService::finishBeforeQuit()
{
    // Set before the abort, which can run downloaded() at once; that path must see it so that
    // fallBack opens no browser. A second call, from the destructor after aboutToQuit, does no
    // harm.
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
    QuitReason::note(QStringLiteral("quitting to start again from %1").arg(folder));
    QCoreApplication::quit();
}

} // namespace velmora
