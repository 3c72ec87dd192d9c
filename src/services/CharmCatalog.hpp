#pragma once

#include "platform/MonotonicClock.hpp"
#include "services/CatalogDocument.hpp"
#include "services/CharmDefinition.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmora {

class DefaultsStore;

// The application's charm catalog: the adopted catalog document, its refresh from the catalog host, the
// content-hash verified downloads of its files and the marks of the current drop. Main thread only.
class CharmCatalog : public QObject {
    Q_OBJECT
public:
    using BeadCord = velmora::BeadCord;
    using Drop = velmora::Drop;

    // Everything the catalog reads or writes outside itself.
    struct Setup {
        QString resourceFolder;    // holds catalog.json and optional charm art (Charms/<assetName>.png)
        QString applicationFolder; // F: the cached catalog.json and the Charms, Cords and Sounds folders
        DefaultsStore* defaults = nullptr;
        QUrl server; // root address of the catalog host, ending in "/"
        std::shared_ptr<Clock> clock;
        QNetworkAccessManager* network = nullptr;
        int transferTimeoutMs = 60'000;   // silence allowed during a transfer
        int transferDeadlineMs = 600'000; // the whole transfer, however steadily it trickles
    };

    // Builds a catalog from the cached copy, else the resource copy. Answers nullptr with the reason in
    // `error` when the resource copy is needed and missing or unusable: a defect of the build.
    static std::unique_ptr<CharmCatalog> create(const Setup& setup, QString* error = nullptr);

    // The application's instance, built on first use from the user's folders; stops the process when the
    // resource copy is broken.
    static CharmCatalog& shared();

    // The catalog host's root address from the build; stops the process when it is not a valid address.
    static QUrl server();

    static constexpr int refreshIntervalSeconds = 21'600;
    static constexpr int retryHoldOffSeconds = 60;
    static inline const QString dropSeenKey = QStringLiteral("dropSeen");
    static inline const QString dropSeenAtKey = QStringLiteral("dropSeenAt");
    static inline const QString dropOpenedKey = QStringLiteral("dropOpened");

    ~CharmCatalog() override;

    const QList<CharmDefinition>& charms() const { return charms_; }
    const QList<Drawer>& drawers() const { return drawers_; }
    const QList<BeadCord>& cords() const { return cords_; }
    const std::optional<Drop>& drop() const { return drop_; }
    const QHash<CharmID, QJsonObject>& effects() const { return effects_; }
    int arrivals() const { return arrivals_; }
    const QString& folder() const { return folder_; }

    // The first charm with this id, else the first charm of the catalog (never empty).
    CharmDefinition definition(const CharmID& id) const;

    // Adopts a document; false, with nothing changed, when it is not usable.
    bool use(const QByteArray& bytes);

    // Fetches the remote document and adopts it when its bytes changed and it is usable.
    void refresh();
    // Refreshes now and every six hours.
    void start();

    // Local files of the catalog. Each answers at once: the current version when stored, else (after
    // starting its download) an older stored version of the same name, or nothing.
    std::optional<QUrl> artURL(const CharmDefinition& charm);
    // The same for a charm the user asked for: a download of its art that failed is tried again now, not
    // after the pause that holds back the automatic tries.
    std::optional<QUrl> askForArt(const CharmDefinition& charm);
    std::optional<QUrl> beadURL(const BeadCord& cord);
    std::optional<QUrl> soundURL(const QString& name);
    void prefetchCords();

    // Drop marks, computed afresh from the defaults on each read.
    bool dropUnseen() const;
    QSet<QString> newCharms() const;
    QSet<QString> newDrawers() const;
    void open(const QString& id);
    void markDropSeen();

    // State of the downloads and refreshes, for observers that wait on them.
    bool isFetching(const QString& key) const { return fetching_.contains(key); }
    std::optional<QDateTime> retryAfter(const QString& key) const;
    int refreshesUnderWay() const { return refreshesUnderWay_; }

signals:
    // One per announcement: each of the property signals below, an arrival, open() and markDropSeen().
    void changed();
    void charmsChanged();
    void drawersChanged();
    void cordsChanged();
    void dropChanged();
    void arrivalsChanged();
    // A download ended without storing its file (the key waits out the hold-off before the next try).
    void downloadFailed(const QString& key);

private:
    explicit CharmCatalog(const Setup& setup);

    void announce(void (CharmCatalog::*signal)());
    std::optional<QUrl> resolve(const QString& localFolder, const QString& remoteFolder, const QString& key,
                                const QString& name);
    void download(const QString& remoteFolder, const QString& key, const QString& name, const QString& into);
    void finishDownload(const QString& key, bool stored);
    void finishRefresh(const QByteArray& bytes);
    double nowSeconds() const;
    QSet<QString> openedIds() const;

    QList<CharmDefinition> charms_;
    QList<Drawer> drawers_;
    QList<BeadCord> cords_;
    std::optional<Drop> drop_;
    QHash<CharmID, QJsonObject> effects_;
    QMap<QString, QString> sounds_;
    int arrivals_ = 0;

    QString resourceFolder_;
    QString folder_;
    QSet<QString> fetching_;
    QHash<QString, QDateTime> failed_;
    QTimer* timer_ = nullptr;
    DefaultsStore* defaults_;
    QUrl server_;
    std::shared_ptr<Clock> clock_;
    QNetworkAccessManager* network_;
    int transferTimeoutMs_;
    int transferDeadlineMs_;
    int refreshesUnderWay_ = 0;
    QThreadPool fileWork_; // hashing and file writes of downloads; drained before the catalog goes
};

} // namespace velmora
