#include "services/UpdateServiceInstall.hpp"

#include "platform/DiskSpace.hpp"
#include "platform/Ed25519.hpp"
#include "platform/FolderSwap.hpp"
#include "platform/TarArchive.hpp"
#include "platform/ToolProcess.hpp"
#include "services/UpdateServiceFeed.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace velmora {

namespace {

const QString kAppName = QStringLiteral("Velmora.app");
constexpr int kVersionTimeoutMs = 10'000;

bool cancelled(const InstallJob& job)
{
    return job.cancel && job.cancel->load();
}

// lstat looks at the path itself, so a symbolic link to a folder does not count as a folder here.
bool isPlainFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only the owner's execute bit is asked for, and a link to an executable is refused because lstat
// sees the link.
bool isExecutableFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

} // namespace

// Runs the program in the folder and accepts one line only: "Velmora 1.4.0" gives "1.4.0", the
// prefix being 8 characters long. Trimming drops the final newline first, so a newline still in
// the text means a second line.
QString appFolderVersion(const QString& folder, const std::atomic<bool>* cancel)
{
    ToolRun run{folder + QStringLiteral("/bin/velmora"), {QStringLiteral("--version")}};
    run.workingFolder = folder;
    run.outputLimit = 1024;
    run.timeoutMs = kVersionTimeoutMs;
    run.cancel = cancel;
    const ToolOutcome outcome = runTool(run);
    const QString text = QString::fromUtf8(outcome.output).trimmed();
    if (!outcome.ok || !text.startsWith(QLatin1String("Velmora ")) || text.contains(u'\n'))
        return {};
    return text.mid(8);
}

InstallOutcome installArchive(const InstallJob& job)
{
    // A refusal counts against the release unless it is known to come from this computer.
    auto refuse = [](QString why, InstallProblem problem = InstallProblem::notVerified) {
        return InstallOutcome{false, std::move(why), problem};
    };
    // A step that writes fails for want of room as for a broken archive: the disk tells them apart.
    auto written = [&job] { return isOutOfRoom(job.stage) ? InstallProblem::noRoom : InstallProblem::notVerified; };

    // Nothing from the archive is read, let alone unpacked, before both checks pass.
    QFile file(job.archive);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("the download cannot be read"), InstallProblem::cannotReplace);
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped)
        return refuse(QStringLiteral("the download is empty or cannot be read"));
    const QByteArrayView bytes(reinterpret_cast<const char*>(mapped), size);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    if (digest != job.sha256.toLower().toLatin1())
        return refuse(QStringLiteral("the digest does not match"));
    if (!ed25519::verify(job.publicKey, bytes, job.signature))
        return refuse(QStringLiteral("the signature is not valid"));
    file.unmap(mapped);
    file.close();
    if (cancelled(job))
        return refuse(QStringLiteral("cancelled"), InstallProblem::cannotReplace);

    const QString tarPath = job.stage + QStringLiteral("/release.tar");
    QString why;
    // The plain archive may grow to the cap, and never into the room the rest of the disk needs.
    auto freeNow = [&job] { return job.freeBytes ? job.freeBytes(job.stage) : availableBytes(job.stage); };
    qint64 free = freeNow();
    const qint64 room = free < 0 ? job.maxUnpackedBytes : free - InstallJob::spareBytes;
    const QString noRoom =
        QStringLiteral("there is not enough room on the disk: %1 MiB are free").arg(free / (1024 * 1024));
    const qint64 limit = std::max<qint64>(0, std::min(room, job.maxUnpackedBytes));
    if (!tar::decompressXz(job.archive, tarPath, limit, job.cancel, &why)) {
        if (limit < job.maxUnpackedBytes && QFileInfo(tarPath).size() > limit)
            return refuse(noRoom, InstallProblem::noRoom);
        return refuse(QStringLiteral("the archive does not decompress: ") + why, written());
    }
    QFile::remove(job.archive);
    QFile plain(tarPath);
    if (!plain.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("the archive cannot be read"));
    // What is checked here is what is unpacked: one reader does both.
    const tar::Listing listing = tar::read(plain, kAppName, job.maxUnpackedBytes);
    if (listing.refusal)
        return refuse(*listing.refusal);
    // Measured again: the plain archive takes its share until the members are out.
    free = freeNow();
    if (free >= 0 && tar::diskBytes(listing) > free - InstallJob::spareBytes) {
        const qint64 needed = tar::diskBytes(listing) + InstallJob::spareBytes;
        return refuse(QStringLiteral("there is not enough room on the disk: %1 MiB are needed, %2 MiB are free")
                          .arg((needed + 1024 * 1024 - 1) / (1024 * 1024))
                          .arg(free / (1024 * 1024)),
                      InstallProblem::noRoom);
    }
    const QString unpacked = job.stage + QStringLiteral("/unpacked");
    if (!QDir().mkdir(unpacked) || !tar::extract(plain, listing, unpacked, job.cancel, &why))
        return refuse(QStringLiteral("the archive does not unpack: ") + why, written());
    plain.close();
    QFile::remove(tarPath);

    const QString candidate = unpacked + u'/' + kAppName;
    if (!isPlainFolder(candidate) || !isExecutableFile(candidate + QStringLiteral("/bin/velmora")))
        return refuse(QStringLiteral("the archive holds no Velmora.app with bin/velmora"));
    const QString version = appFolderVersion(candidate, job.cancel);
    if (version.isEmpty() || !updates::isNewer(version, job.current))
        return refuse(QStringLiteral("the archive's app is not newer than %1").arg(job.current));

    // The last moment to give up: after this the swap is one step and is never left halfway.
    if (cancelled(job))
        return refuse(QStringLiteral("cancelled"), InstallProblem::cannotReplace);
    if (!exchangePaths(candidate, job.appFolder, &why))
        return refuse(QStringLiteral("the folders could not be swapped: ") + why, InstallProblem::cannotReplace);
    return {true, {}};
}

} // namespace velmora
