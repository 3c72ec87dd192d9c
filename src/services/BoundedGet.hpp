#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace velmora {

// A GET bounded where the bytes arrive, not where progress is reported: an announced length above the cap is
// refused before the body is read, the body is taken out of a small read buffer as it comes (the network layer
// stops reading while the buffer is full) and refused one byte past the cap, the whole transfer may have a
// deadline besides the silence timeout, and a redirect is followed only to the same scheme, host and port, and
// only when `hopAllowed` (when given) accepts the address it leads to.
struct BoundedGet {
    QNetworkReply* reply;
    std::shared_ptr<QByteArray> body; // gathered here unless the bytes go to `take`

    struct Limits {
        int timeoutMs = 60'000; // silence
        int deadlineMs = 0;     // the whole transfer; 0: none
        qint64 maxBytes = 0;
    };
    // Where the bytes go as they arrive instead of `body`; false refuses the rest (a full disk).
    using Take = std::function<bool(QByteArrayView chunk)>;
    using HopAllowed = std::function<bool(const QUrl& next)>;

    // The reply belongs to `owner`: deleting it aborts what is still under way.
    static BoundedGet start(QNetworkAccessManager* network, const QUrl& url, Limits limits, QObject* owner,
                            HopAllowed hopAllowed = {}, Take take = {});

    // Why the transfer was refused by these bounds; empty when it was not.
    static QString refusal(const QNetworkReply* reply);
    // Why a finished transfer failed, in words for the log: a refusal, a stall, a redirect loop or the network's
    // own error; empty when it did not fail (an HTTP error status is no failure here).
    static QString failure(const QNetworkReply* reply);
    // Whether the transfer ended because nothing arrived within the silence timeout.
    static bool stalled(const QNetworkReply* reply);
    // Aborts the transfer and remembers why (the first reason counts).
    static void refuse(QNetworkReply* reply, const QString& why);
};

} // namespace velmora
