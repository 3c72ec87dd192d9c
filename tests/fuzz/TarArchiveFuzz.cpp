#include "FuzzCheck.hpp"

#include "platform/FolderRemoval.hpp"
#include "platform/TarArchive.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

// What the check accepts is exactly what the extraction writes: every path on disk is a member the check saw
// (or a folder one of them lies in), of the kind it saw, with its bytes or its link target, with no set-id bit,
// and nothing is written beside the folder it was unpacked into.
namespace {

using velmora::tar::Member;

const QString kRoot = QStringLiteral("Velmora.app");

QString scratch()
{
    static const QString folder = [] {
        QByteArray name = QDir::tempPath().toLocal8Bit() + "/velmora-tar-fuzz-XXXXXX";
        VELMORA_FUZZ_CHECK(::mkdtemp(name.data()) != nullptr);
        static const QByteArray made = name;
        std::atexit([] { ::rmdir(made.constData()); });
        return QString::fromLocal8Bit(name);
    }();
    return folder;
}

// Every entry under `folder`, by relative path, found without following links.
void walk(const QString& folder, const QString& relative, QHash<QString, struct stat>& found)
{
    const QDir dir(folder + u'/' + relative);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = relative.isEmpty() ? name : relative + u'/' + name;
        struct stat st {};
        VELMORA_FUZZ_CHECK(::lstat(QFile::encodeName(folder + u'/' + path).constData(), &st) == 0);
        found.insert(path, st);
        if (S_ISDIR(st.st_mode)) {
            // Modes come from the archive; a folder without the owner's bits is still looked into.
            ::chmod(QFile::encodeName(folder + u'/' + path).constData(), (st.st_mode & 07777) | S_IRWXU);
            walk(folder, path, found);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // A small cap keeps each run short; the cap's own test is the reader's.
    const velmora::tar::Listing listing = velmora::tar::read(buffer, kRoot, 4 * 1024 * 1024);
    if (listing.refusal)
        return 0;

    const QString into = scratch() + QStringLiteral("/into");
    VELMORA_FUZZ_CHECK(QDir().mkdir(into));
    QString error;
    const bool extracted = velmora::tar::extract(buffer, listing, into, nullptr, &error);
    if (!extracted)
        std::fprintf(stderr, "extraction failed: %s\n", qPrintable(error));
    VELMORA_FUZZ_CHECK(extracted);

    QHash<QString, const Member*> members;
    QSet<QString> folders;
    for (const Member& member : listing.members) {
        members.insert(member.path, &member);
        for (qsizetype slash = member.path.indexOf(u'/'); slash >= 0; slash = member.path.indexOf(u'/', slash + 1))
            folders.insert(member.path.left(slash));
    }
    QHash<QString, struct stat> found;
    walk(into, {}, found);
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const struct stat& st = it.value();
        VELMORA_FUZZ_CHECK((st.st_mode & 07000) == 0);
        const Member* member = members.value(it.key());
        if (!member) {
            VELMORA_FUZZ_CHECK(folders.contains(it.key()) && S_ISDIR(st.st_mode));
            continue;
        }
        const QString path = into + u'/' + it.key();
        switch (member->kind) {
        case Member::Kind::folder:
            VELMORA_FUZZ_CHECK(S_ISDIR(st.st_mode));
            break;
        case Member::Kind::symlink: {
            VELMORA_FUZZ_CHECK(S_ISLNK(st.st_mode));
            const std::filesystem::path target = std::filesystem::read_symlink(QFile::encodeName(path).toStdString());
            VELMORA_FUZZ_CHECK(QFile::decodeName(QByteArray::fromStdString(target.string())) == member->target);
            // Where it leads, when it leads anywhere, is inside.
            const QString resolved = QFileInfo(path).canonicalFilePath();
            VELMORA_FUZZ_CHECK(resolved.isEmpty() || resolved.startsWith(QFileInfo(into).canonicalFilePath() + u'/'));
            break;
        }
        case Member::Kind::file:
        case Member::Kind::hardLink: {
            const Member* file = member;
            while (file->kind == Member::Kind::hardLink)
                file = members.value(file->target);
            VELMORA_FUZZ_CHECK(S_ISREG(st.st_mode) && st.st_size == file->size);
            ::chmod(QFile::encodeName(path).constData(), (st.st_mode & 07777) | S_IRUSR);
            QFile written(path);
            VELMORA_FUZZ_CHECK(written.open(QIODevice::ReadOnly));
            VELMORA_FUZZ_CHECK(written.readAll() == bytes.mid(file->offset, file->size));
            break;
        }
        }
    }
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        VELMORA_FUZZ_CHECK(found.contains(it.key()));
    VELMORA_FUZZ_CHECK(QDir(scratch()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                       == QStringList{QStringLiteral("into")});
    VELMORA_FUZZ_CHECK(velmora::removeOwnedFolder(into));
    return 0;
}
