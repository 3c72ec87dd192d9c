#pragma once

#include "platform/TarArchive.hpp"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

namespace velmora {

// One install of a downloaded release archive, run off the main thread. Everything happens inside the
// private folder `stage`, which lies beside the running app folder so the last step is one rename.
struct InstallJob {
    QString appFolder;                               // the running Velmora.app
    QString stage;                                   // private (0700) folder beside it; holds the downloaded archive
    QString archive;                                 // inside `stage`
    QString sha256;                                  // expected digest, either case
    QByteArray signature;                            // Ed25519, 64 bytes
    QByteArray publicKey;                            // Ed25519, 32 bytes
    QString current;                                 // the running version: the unpacked app must be newer
    const std::atomic<bool>* cancel = nullptr;       // set: stop before the swap
    qint64 maxUnpackedBytes = tar::maxUnpackedBytes; // the most the archive may unpack to
    std::function<qint64(const QString& folder)> freeBytes =
        {}; // the room left on a folder's disk; unset: the disk's own

    // What an install always leaves free on the disk, for everything else the user does.
    static constexpr qint64 spareBytes = Q_INT64_C(32) * 1024 * 1024;
};

// Why an install did not happen, as the user is told. Only `notVerified` says something about the release
// itself: the others leave the release's own page worth a visit.
enum class InstallProblem {
    none,
    noConnection,  // the transfer failed or stalled
    serverError,   // the host answered with an error status or a redirect loop
    notVerified,   // a digest, signature, archive, version or address check refused it
    noRoom,        // the disk beside the app is full
    cannotReplace, // this app folder cannot be replaced here
};

struct InstallOutcome {
    bool swapped = false;
    QString reason; // why not, for tests and the log
    InstallProblem problem = InstallProblem::none;
};

// Checks the digest and the signature, checks the archive's members and the room they need, unpacks them with
// the same reader, checks the unpacked
// Velmora.app (an executable bin/velmora of a newer version) and swaps it with the running folder. On any
// failure, and when cancelled, the running folder is left as it was.
InstallOutcome installArchive(const InstallJob& job);

// The version an app folder's bin/velmora reports with --version ("Velmora <version>"); empty when it
// does not answer so.
QString appFolderVersion(const QString& folder, const std::atomic<bool>* cancel = nullptr);

} // namespace velmora
