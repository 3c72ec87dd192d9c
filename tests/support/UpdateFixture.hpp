#pragma once

#include "platform/DefaultsStore.hpp"
#include "platform/DesktopNotifications.hpp"
#include "services/UpdateService.hpp"
#include "support/ReleaseArchive.hpp"
#include "support/TestHttpServer.hpp"

#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace velmora::test {

// Records what the updater posts; click() acts as the user's click on a posted notification.
class RecordingNotifier final : public Notifier {
public:
    struct Post {
        QString identifier;
        QString title;
        QString body;
        QVariantMap info;
        bool resident = false;
    };
    void post(const QString& identifier, const QString& title, const QString& body, const QVariantMap& info,
              bool resident) override
    {
        posts.append({identifier, title, body, info, resident});
    }
    void click(int index)
    {
        emit clicked(posts.at(index).info);
        emit seen(posts.at(index).identifier);
    }
    void dismiss(int index) { emit seen(posts.at(index).identifier); }
    void failToShow(int index) { emit notShown(posts.at(index).identifier); }
    QList<Post> posts;
};

// The running app (version 1.0) as a Velmora.app folder in a temporary directory, the feed and releases on a
// loopback host (over HTTPS with a certificate the process trusts while the fixture lives, when asked), in-memory
// defaults, a key pair of the test's own, and recorders for the browser and the relaunch.
class UpdateFixture {
public:
    enum class Transport { http, https };
    explicit UpdateFixture(Transport transport = Transport::http);

    // A service over all of it; `notifier` may be null (no notification server).
    std::unique_ptr<UpdateService> makeService(Notifier* notifier);

    // The archive of a test app of `version`, packed by the release tool.
    QByteArray packedApp(const QString& version);
    // The "linux" entry for archive bytes published at /<name>, with their digest and a signature by `key`
    // (the fixture's own when null).
    QJsonObject entryFor(const QByteArray& archive, const QString& version, const QString& name = "Velmora.tar.xz",
                         const TestSigningKey* key = nullptr) const;
    // Serves the feed {"linux": entry, "news": news} (either may be empty) at /updates.json.
    void serveFeed(const QJsonObject& entry, const QJsonObject& news = {}, int status = 200);

    // Runs one check to its end; its result.
    bool checkNow(UpdateService& service);
    // Starts an install and waits until it ended; false when it did not end in time.
    bool installNow(UpdateService& service, bool* swapped = nullptr, QString* reason = nullptr);

    QString localRoot() const; // http://localhost:<port>/ (https://)
    // Whether anything but the app folder lies beside it (a stage left behind).
    QStringList besideApp() const;

    QTemporaryDir root;
    QString appFolder;
    QString marker;
    std::unique_ptr<TrustedCertificate> certificate;
    TestHttpServer server;
    DefaultsStore defaults{std::make_unique<MemoryDefaultsBackend>()};
    TestSigningKey key;
    QList<QUrl> opened;
    QStringList relaunched;
    UpdateService::Setup setup;
};

} // namespace velmora::test
