#pragma once

#include "services/UpdateServiceFeed.hpp"
#include "services/UpdateServiceInstall.hpp"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace velmora {

class DefaultsStore;
class Notifier;

// The self-updater: the running version, the newer release a check found and whether an install runs, for
// the panel and the general page; the feed check at launch and every six hours; the announcements of a
// release and of the feed's news; and the install of a signed release into the running app folder.
// Main thread only.
class UpdateService : public QObject {
    Q_OBJECT
public:
    using Release = UpdateRelease;
    using News = UpdateNews;

    // Everything the service reads or drives outside itself.
    struct Setup {
        DefaultsStore* defaults = nullptr;
        QNetworkAccessManager* network = nullptr;
        QString current;                          // the running version; empty reads as "0"
        QString websiteBase;                      // the feed is <base>/updates.json
        QByteArray publicKey;                     // Ed25519, 32 bytes; empty: every install falls back to the browser
        QString appFolder;                        // the running Velmora.app; empty when the app does not run from one
        Notifier* notifier = nullptr;             // absent: nothing is posted …
        bool desktopNotifications = false;        // … unless start() finds the desktop's server
        std::function<void(const QUrl&)> openUrl; // the browser
        std::function<void(const QString& folder)> relaunch; // starts the app at folder once this one ends
        int transferTimeoutMs = 60'000;
        qint64 releaseByteLimit = UpdateService::maxReleaseBytes; // the cap on a release download
        qint64 unpackByteLimit = tar::maxUnpackedBytes;           // the cap on what it unpacks to
        qint64 startedAt = 0; // when this process started (seconds since the epoch); 0: asked of the system
        std::function<qint64(const QString& folder)> freeBytes; // room on a folder's disk; unset: the disk's own
        bool debugBuild = false;                                // release addresses on http://localhost may be opened
    };

    static constexpr int checkIntervalSeconds = 21'600;
    static constexpr qint64 maxFeedBytes = 1024 * 1024;
    static constexpr qint64 maxReleaseBytes = Q_INT64_C(1024) * 1024 * 1024;
    static inline const QString feedKey = QStringLiteral("updateFeed");
    static inline const QString notifiedVersionKey = QStringLiteral("notifiedVersion");
    static inline const QString seenNewsKey = QStringLiteral("seenNews");
    static inline const QString releaseIdentifier = QStringLiteral("update");
    static inline const QString defaultReleaseBody =
        QStringLiteral("Click to update. Your charms and settings stay as they are.");
    static inline const QString notVerifiedTitle = QStringLiteral("Update not installed");
    // %1: the release's version.
    static inline const QString notVerifiedBody =
        QStringLiteral("The update to %1 could not be verified and was not installed. Velmora stays as it is.");

    // The application's instance: created on first use from the build's settings; creating it starts nothing.
    static UpdateService& shared();

    explicit UpdateService(Setup setup, QObject* parent = nullptr);
    ~UpdateService() override;

    const QString& current() const { return current_; }
    const std::optional<Release>& available() const { return available_; }
    bool installing() const { return installing_; }
    // Why the last install did not happen; none again from the next check on.
    InstallProblem installProblem() const { return problem_; }
    QTimer* timer() const { return timer_; }

    // Arms the six-hourly check and checks once now.
    void start();
    // How a check ended: a release is available (found now or earlier), the feed names none newer, or no
    // feed could be fetched and read.
    enum class CheckResult { available, latest, failed };
    // Fetches the feed; `done` gets how the check ended.
    void check(std::function<void(CheckResult)> done = {});
    // Installs the available release; does nothing without one or while an install runs.
    void install();
    // For quitting: an install that has not reached the swap is abandoned, one inside it is waited for.
    void finishBeforeQuit();

    static bool allowed(const QString& address) { return updates::allowed(address); }
    // Starts the app at `folder` as soon as this process has ended, and quits.
    static void relaunch(const QString& folder);
    // The built-in feed address, or the "updateFeed" override when it is allowed; empty when there is none.
    QUrl feedAddress() const;

signals:
    // Sent for every assignment, with the new value, before it takes effect (also when it stays the same).
    void availableChanged(const std::optional<velmora::UpdateRelease>& release);
    void installingChanged(bool installing);
    // An install ended: the swap happened (and the relaunch was asked for), or why not.
    void installEnded(bool swapped, const QString& reason);
    void installProblemChanged(velmora::InstallProblem problem);

private:
    void finishCheck(QNetworkReply* reply, const QByteArray& body, const std::function<void(CheckResult)>& done);
    CheckResult result(bool feedRead) const;
    void listen(Notifier* notifier);
    void announceRelease(const Release& release);
    void releaseSeen(const QString& identifier);
    void announceNews(const News& news);
    void clicked(const QVariantMap& info);
    void setAvailable(const Release& release);
    void setInstalling(bool installing);
    void setProblem(InstallProblem problem);
    void fail(const Release& release, InstallProblem problem, const QString& reason);
    struct StoreFailure {
        bool failed = false;
        bool noRoom = false;
        QString error;
    };
    void downloaded(QNetworkReply* reply, const Release& release, const QString& stage, const StoreFailure& stored);
    void swapped(const InstallOutcome& outcome, const Release& release, const QString& stage);
    bool openable(const QString& address) const;

    Setup setup_;
    QString current_;
    std::optional<Release> available_;
    bool installing_ = false;
    bool quitting_ = false;
    InstallProblem problem_ = InstallProblem::none;
    QString shownVersion_; // the release notification on the screen or in the server's history, not yet seen
    QTimer* timer_ = nullptr;
    QPointer<QNetworkReply> download_;
    std::unique_ptr<QFutureWatcher<InstallOutcome>> worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

} // namespace velmora
