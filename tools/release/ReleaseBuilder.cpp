#include "ReleaseBuilder.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/JsonReader.hpp"
#include "services/UpdateServiceFeed.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace velmora {

namespace {

// These deleters let unique_ptr release the OpenSSL and stdio objects on the early returns below.
// unique_ptr does not call them for a null pointer.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Runs a program to its end without showing its output. The two output channels are merged so
// that, on failure, `error` carries what the program wrote to either of them.
bool runQuietly(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The limit is ten minutes. The exit status is tested as well because an exit code means
    // nothing after a crash.
    if (!process.waitForStarted() || !process.waitForFinished(10 * 60 * 1000)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}

// The version an app folder's bin/velmora reports ("Velmora <version>"); empty with `error` set when it does
// not answer so.
QString appVersion(const QString& app, QString* error)
{
    QProcess process;
    process.start(app + QStringLiteral("/bin/velmora"), {QStringLiteral("--version")});
    const QString answer = process.waitForStarted() && process.waitForFinished(30'000) && process.exitCode() == 0
                               ? QString::fromUtf8(process.readAllStandardOutput()).trimmed()
                               : QString();
    if (!answer.startsWith(QLatin1String("Velmora ")) || answer.contains(u'\n')) {
        if (error)
            *error = QStringLiteral("%1/bin/velmora does not tell its version").arg(app);
        return {};
    }
    return answer.mid(8);
}

} // namespace

namespace release {

// Returns the 64 raw signature bytes, or an empty array on failure, which is what makeRelease()
// tests for.
QByteArray sign(const QString& privateKeyPath, const QByteArray& bytes, QString* error)
{
    std::unique_ptr<FILE, FileClose> file(std::fopen(QFile::encodeName(privateKeyPath).constData(), "rb"));
    std::unique_ptr<EVP_PKEY, KeyFree> key(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // A file that cannot be opened, one without a readable key and a key of another type all end
    // here with the same message.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        if (error)
            *error = QStringLiteral("%1 holds no Ed25519 private key").arg(privateKeyPath);
        return {};
    }
    QByteArray signature(64, '\0');
    size_t length = static_cast<size_t>(signature.size());
    // Ed25519 does its own hashing, so no digest is named and the whole message goes through a
    // single EVP_DigestSign() call. `length` holds the buffer size going in and the signature size
    // coming out.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()))
               != 1
        || length != 64) {
        if (error)
            *error = QStringLiteral("signing failed");
        return {};
    }
    return signature;
}

// Writes the private key as PEM and returns the public key as 64 hex digits, or an empty string on
// failure. A file already at that path is replaced.
QString newKey(const QString& privateKeyPath, QString* error)
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    QByteArray raw(32, '\0');
    size_t length = static_cast<size_t>(raw.size());
    // The public half is taken before the file is opened, so a failure here leaves an existing
    // file untouched.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1) {
        if (error)
            *error = QStringLiteral("no key could be made");
        return {};
    }
    QFile out(privateKeyPath);
    // The permissions are narrowed to the owner while the file is still empty, before key bytes go
    // in.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = QStringLiteral("%1 cannot be written").arg(privateKeyPath);
        return {};
    }
    // fclose() closes the descriptor it was given, and `out` closes its own, so the stream gets a
    // duplicate.
    std::unique_ptr<FILE, FileClose> file(fdopen(dup(out.handle()), "wb"));
    // No cipher is given, so sign() can read the key back without a passphrase.
    if (!file || PEM_write_PrivateKey(file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        if (error)
            *error = QStringLiteral("%1 cannot be written").arg(privateKeyPath);
        return {};
    }
    return QString::fromLatin1(raw.toHex());
}

// tar first changes to the app's parent folder, so the stored paths begin with "Velmora.app"
// wherever the app lies on disk. Sorting by name keeps the entry order independent of the file
// system's listing order.
bool pack(const QString& appFolder, const QString& archive, QString* error)
{
    const QFileInfo app(appFolder);
    // A path with a trailing slash has an empty fileName() and is refused too.
    if (app.fileName() != u"Velmora.app" || !app.isDir()) {
        if (error)
            *error = QStringLiteral("%1 is not a Velmora.app folder").arg(appFolder);
        return false;
    }
    // Owners are not carried: the app belongs to whoever unpacks it.
    return runQuietly(QStringLiteral("/usr/bin/tar"),
                      {QStringLiteral("--create"), QStringLiteral("--xz"), QStringLiteral("--format=gnu"),
                       QStringLiteral("--owner=0"), QStringLiteral("--group=0"), QStringLiteral("--numeric-owner"),
                       QStringLiteral("--sort=name"), QStringLiteral("--file"), archive, QStringLiteral("--directory"),
                       app.absolutePath(), QStringLiteral("Velmora.app")},
                      error);
}

} // namespace release

ReleaseResult makeRelease(const ReleaseOptions& options)
{
    ReleaseResult result;
    auto fail = [&result](const QString& why) {
        result.error = why;
        return result;
    };
    if (options.version.isEmpty() || options.url.isEmpty() || options.privateKey.isEmpty() || options.outDir.isEmpty())
        return fail(QStringLiteral("a version, an address, a private key and an output folder are needed"));
    // Clients fetch only https addresses, exactly so written.
    const QUrl published(options.url, QUrl::StrictMode);
    if (!options.url.startsWith(QLatin1String("https://")) || !updates::allowed(options.url) || !published.isValid()
        || published.host().isEmpty())
        return fail(QStringLiteral("the address %1 is not an https address").arg(options.url));
    // The feed is public: a user name or password in the address would be published with it.
    if (!published.userInfo().isEmpty())
        return fail(QStringLiteral("the address %1 holds a user name or password; publish an address without them")
                        .arg(published.toString(QUrl::RemoveUserInfo)));
    if (!QDir().mkpath(options.outDir))
        return fail(QStringLiteral("%1 cannot be created").arg(options.outDir));
    QString app = options.appFolder;
    if (app.isEmpty()) {
        app = QDir(options.outDir).filePath(QStringLiteral("Velmora.app"));
        QDir(app).removeRecursively();
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        if (!runQuietly(cmake,
                        {QStringLiteral("--install"), options.buildDir, QStringLiteral("--strip"),
                         QStringLiteral("--prefix"), app},
                        &result.error))
            return result;
    }
    // Clients check the version of the app inside against the feed's: a release of another version would be
    // announced, downloaded and refused at every check.
    const QString built = appVersion(app, &result.error);
    if (built.isEmpty())
        return result;
    if (built != options.version)
        return fail(QStringLiteral("the version %1 is not the app's own version %2").arg(options.version, built));
    result.archive = QDir(options.outDir).filePath(QStringLiteral("Velmora-%1.tar.xz").arg(options.version));
    QFile::remove(result.archive);
    // The web server that publishes the archive reads it as another user, whatever the umask.
    constexpr QFileDevice::Permissions readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!release::pack(app, result.archive, &result.error))
        return result;
    if (!QFile::setPermissions(result.archive, readable))
        return fail(QStringLiteral("%1 cannot be made readable").arg(result.archive));
    QFile packed(result.archive);
    if (!packed.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 cannot be read").arg(result.archive));
    const QByteArray bytes = packed.readAll();
    const QByteArray signature = release::sign(options.privateKey, bytes, &result.error);
    if (signature.isEmpty())
        return result;

    result.entry = {{QStringLiteral("version"), options.version},
                    {QStringLiteral("url"), options.url},
                    {QStringLiteral("sha256"),
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
                    {QStringLiteral("ed25519"), QString::fromLatin1(signature.toBase64())}};
    if (!options.notes.isEmpty())
        result.entry.insert(QStringLiteral("notes"), options.notes);

    if (!options.feed.isEmpty()) {
        // The other entries ("mac", "news") stay as they are.
        QJsonObject feed;
        if (QFile existing(options.feed); existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("%1 cannot be read").arg(options.feed));
            const std::optional<QJsonObject> parsed = json::parseObject(existing.readAll());
            if (!parsed)
                return fail(QStringLiteral("%1 is not a JSON object").arg(options.feed));
            feed = *parsed;
        }
        feed.insert(QStringLiteral("linux"), result.entry);
        // Read by the web server too.
        if (!writeFileAtomically(options.feed, QJsonDocument(feed).toJson(QJsonDocument::Indented), &result.error,
                                 readable))
            return result;
    }
    result.ok = true;
    return result;
}

} // namespace velmora
