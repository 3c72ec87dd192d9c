#include "services/BoundedGet.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {
const char* const kRefusal = "velmoraRefusal";
const char* const kTimeout = "velmoraTimeoutMs";
const char* const kHops = "velmoraRedirects";
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr int kMaxRedirects = 5;
} // namespace

QString BoundedGet::refusal(const QNetworkReply* reply)
{
    return reply->property(kRefusal).toString();
}

bool BoundedGet::stalled(const QNetworkReply* reply)
{
    // The silence timeout aborts the reply; every other abort of ours leaves its reason.
    return reply->error() == QNetworkReply::OperationCanceledError && !reply->property(kRefusal).isValid()
           && reply->property(kTimeout).isValid();
}

QString BoundedGet::failure(const QNetworkReply* reply)
{
    if (const QString why = refusal(reply); !why.isEmpty())
        return why;
    if (stalled(reply))
        return QStringLiteral("the transfer stalled: nothing arrived for %1 s")
            .arg(reply->property(kTimeout).toInt() / 1000.0);
    // At its redirect limit the network layer ends the reply as if it had succeeded, with no final answer.
    const int hops = reply->property(kHops).toInt();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool unanswered =
        hops > 0 && reply->error() == QNetworkReply::NoError && (status < 200 || status >= 300) && status < 400;
    if (reply->error() == QNetworkReply::TooManyRedirectsError || unanswered)
        return QStringLiteral("too many redirects (stopped after %1)").arg(hops);
    if (reply->error() == QNetworkReply::NoError || reply->error() >= QNetworkReply::ContentAccessDenied)
        return {};
    return reply->errorString();
}

void BoundedGet::refuse(QNetworkReply* reply, const QString& why)
{
    if (reply->property(kRefusal).isValid() || reply->isFinished())
        return;
    reply->setProperty(kRefusal, why);
    reply->abort();
}

BoundedGet BoundedGet::start(QNetworkAccessManager* network, const QUrl& url, Limits limits, QObject* owner,
                             HopAllowed hopAllowed, Take take)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(limits.timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    QNetworkReply* reply = network->get(request);
    reply->setParent(owner);
    reply->setProperty(kTimeout, limits.timeoutMs);
    reply->setReadBufferSize(kReadBufferBytes);
    auto body = std::make_shared<QByteArray>();
    const qint64 maxBytes = limits.maxBytes;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > maxBytes)
            refuse(reply, QStringLiteral("announced %1 bytes, above the limit of %2").arg(length).arg(maxBytes));
    });
    auto taken = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes, body, taken, take] {
        if (reply->property(kRefusal).isValid())
            return;
        const qint64 room = maxBytes + 1 - *taken;
        const QByteArray chunk = reply->read(std::min(room, reply->bytesAvailable()));
        *taken += chunk.size();
        if (*taken > maxBytes) {
            body->clear();
            refuse(reply, QStringLiteral("more than %1 bytes").arg(maxBytes));
        } else if (take) {
            if (!take(chunk))
                refuse(reply, QStringLiteral("the bytes could not be stored"));
        } else {
            body->append(chunk);
        }
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, url, hopAllowed](const QUrl& next) {
        reply->setProperty(kHops, reply->property(kHops).toInt() + 1);
        const int port = url.scheme() == QLatin1String("https") ? 443 : 80;
        const int nextPort = next.scheme() == QLatin1String("https") ? 443 : 80;
        if (next.scheme() != url.scheme())
            refuse(reply, QStringLiteral("redirect to another scheme refused (%1 instead of %2)")
                              .arg(next.scheme(), url.scheme()));
        else if (next.host() != url.host())
            refuse(reply,
                   QStringLiteral("redirect to another host refused (%1 instead of %2)").arg(next.host(), url.host()));
        else if (next.port(nextPort) != url.port(port))
            refuse(reply, QStringLiteral("redirect to another port refused (%1 instead of %2)")
                              .arg(next.port(nextPort))
                              .arg(url.port(port)));
        else if (hopAllowed && !hopAllowed(next))
            refuse(reply,
                   QStringLiteral("redirect to a refused address (%1)").arg(next.toString(QUrl::RemoveUserInfo)));
        else
            emit reply->redirectAllowed();
    });
    if (limits.deadlineMs > 0) {
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply, deadlineMs = limits.deadlineMs] {
            refuse(reply, QStringLiteral("not done within %1 s").arg(deadlineMs / 1000.0));
        });
        deadline->start(limits.deadlineMs);
    }
    return {reply, body};
}

} // namespace velmora
