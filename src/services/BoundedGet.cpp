#include "services/BoundedGet.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {
const char* const kRefusal = "velmoraRefusal";
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr int kMaxRedirects = 5;
} // namespace

QString BoundedGet::refusal(const QNetworkReply* reply)
{
    return reply->property(kRefusal).toString();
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
        const int port = url.scheme() == QLatin1String("https") ? 443 : 80;
        if (next.scheme() != url.scheme() || next.host() != url.host() || next.port(port) != url.port(port))
            refuse(reply, QStringLiteral("redirect to another host refused (%1)").arg(next.host()));
        else if (hopAllowed && !hopAllowed(next))
            refuse(reply, QStringLiteral("redirect to a refused address (%1)").arg(next.toString(QUrl::RemoveUserInfo)));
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
