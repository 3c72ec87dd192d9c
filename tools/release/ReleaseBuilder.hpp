#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace velmora {

// Makes a signed release: the relocatable Velmora.app folder, packed as a .tar.xz, its SHA-256 and Ed25519
// signature, and the "linux" entry of the update feed. The private key is read from a file named on the
// command line and never copied anywhere.
struct ReleaseOptions {
    QString buildDir;  // installs this build tree as Velmora.app (cmake --install) …
    QString appFolder; // … or packs this existing Velmora.app folder
    QString outDir;    // the archive (and, from a build tree, the Velmora.app folder) go here
    QString version;
    QString url;        // where the archive will be published
    QString notes;      // empty: none
    QString privateKey; // PEM file of an Ed25519 private key
    QString feed;       // an updates.json whose "linux" entry is written (created when missing); empty: none
};

struct ReleaseResult {
    bool ok = false;
    QString error;
    QString archive;
    QJsonObject entry; // the "linux" entry
};

ReleaseResult makeRelease(const ReleaseOptions& options);

namespace release {

// Signs bytes with the Ed25519 private key in a PEM file; empty with `error` set on failure.
QByteArray sign(const QString& privateKeyPath, const QByteArray& bytes, QString* error = nullptr);

// Writes a new Ed25519 private key as PEM (mode 0600) and answers its public key as 64 hexadecimal digits,
// the value of the build setting VELMORA_UPDATE_PUBLIC_KEY; empty on failure.
QString newKey(const QString& privateKeyPath, QString* error = nullptr);

// Packs the folder `appFolder` (named Velmora.app) as an .xz-compressed tar whose members all lie under
// "Velmora.app/".
bool pack(const QString& appFolder, const QString& archive, QString* error = nullptr);

} // namespace release
} // namespace velmora
