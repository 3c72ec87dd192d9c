#include "support/UpdateFixture.hpp"

#include "ReleaseBuilder.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace velmora::test {

UpdateFixture::UpdateFixture(Transport transport)
    : certificate(transport == Transport::https ? std::make_unique<TrustedCertificate>() : nullptr),
      server(certificate.get())
{
    marker = root.filePath("started");
    appFolder = makeTestApp(root.filePath("apps"), "1.0", marker);
    setup.defaults = &defaults;
    setup.current = "1.0";
    setup.websiteBase = localRoot();
    setup.publicKey = key.publicKey;
    setup.appFolder = appFolder;
    setup.openUrl = [this](const QUrl& url) { opened.append(url); };
    setup.relaunch = [this](const QString& folder) { relaunched.append(folder); };
    setup.transferTimeoutMs = 1500;
    setup.debugBuild = true;
}

std::unique_ptr<UpdateService> UpdateFixture::makeService(Notifier* notifier)
{
    // Works on a copy, so the notifier given for one service does not carry over to the next,
    // while a test's changes to setup do.
    UpdateService::Setup s = setup;
    s.notifier = notifier;
    return std::make_unique<UpdateService>(s);
}

QByteArray UpdateFixture::packedApp(const QString& version)
{
    // Version 1.1 is built in "build-1.1", outside "apps", so packing leaves nothing for
    // besideApp() to list.
    const QString folder = root.filePath("build-" + version);
    const QString app = makeTestApp(folder, version, marker);
    const QString archive = folder + "/release.tar.xz";
    release::pack(app, archive);
    QFile file(archive);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QJsonObject UpdateFixture::entryFor(const QByteArray& archive, const QString& version, const QString& name,
                                    const TestSigningKey* signer) const
{
    // Passing another signer yields an entry whose digest matches the archive but whose signature
    // does not belong to the public key in setup.
    const QByteArray signature = release::sign((signer ? signer : &key)->privateKey, archive);
    return {{"version", version},
            {"url", localRoot() + name},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())},
            {"ed25519", QString::fromLatin1(signature.toBase64())}};
}

void UpdateFixture::serveFeed(const QJsonObject& entry, const QJsonObject& news, int status)
{
    QJsonObject feed{
        {"mac",
         QJsonObject{{"version", "9.9"}, {"url", "https://velmora.app/Velmora.dmg"}, {"sha256", QString(64, u'0')}}}};
    if (!entry.isEmpty())
        feed.insert("linux", entry);
    if (!news.isEmpty())
        feed.insert("news", news);
    server.serve("/updates.json", TestHttpServer::Response{status, QJsonDocument(feed).toJson()});
}

bool UpdateFixture::checkNow(UpdateService& service)
{
    bool finished = false;
    bool result = false;
    service.check([&](UpdateService::CheckResult outcome) {
        finished = true;
        result = outcome == UpdateService::CheckResult::available;
    });
    (void)QTest::qWaitFor([&] { return finished; }, 10000);
    return finished && result;
}

bool UpdateFixture::installNow(UpdateService& service, bool* swapped, QString* reason)
{
    // The spy must exist before install(), which may emit installEnded before it returns; wait()
    // alone would miss that signal.
    QSignalSpy ended(&service, &UpdateService::installEnded);
    service.install();
    if (ended.isEmpty() && !ended.wait(20'000))
        return false;
    if (swapped)
        *swapped = ended.at(0).at(0).toBool();
    if (reason)
        *reason = ended.at(0).at(1).toString();
    // True says only that the install ended; whether the app was replaced is in `swapped`.
    return true;
}

QString UpdateFixture::localRoot() const
{
    return QStringLiteral("%1://localhost:%2/").arg(certificate ? "https" : "http").arg(server.root().port());
}

QStringList UpdateFixture::besideApp() const
{
    // Hidden entries are asked for explicitly, as QDir would otherwise skip names starting with a
    // dot.
    QStringList names = QDir(root.filePath("apps")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll("Velmora.app");
    return names;
}

} // namespace velmora::test
