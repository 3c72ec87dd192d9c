#include "platform/TarArchive.hpp"

#include "platform/ToolProcess.hpp"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::tar {

namespace {

constexpr qint64 kBlock = 512;
constexpr qint64 kMaxExtendedHeader = 64 * 1024;
constexpr int kMaxMembers = 100'000;
constexpr int kMaxDepth = 64;        // components of one path
constexpr int kMaxComponent = 255;   // bytes, as the file system allows
constexpr int kMaxLinkTarget = 4095; // bytes, as symlink() allows
constexpr int kMaxLinkDepth = 40;    // as the kernel gives up on a chain of links
constexpr qint64 kDiskBlock = 4096;

struct Header {
    QByteArray bytes;

    char type() const { return bytes.at(156); }
    bool isPosix() const
    {
        return std::memcmp(bytes.constData() + 257,
                           "ustar\0"
                           "00",
                           8)
               == 0;
    }
    bool isGnu() const { return std::memcmp(bytes.constData() + 257, "ustar  \0", 8) == 0; }
    bool isZero() const { return bytes.count('\0') == kBlock; }
};

// A text field: the bytes before the first NUL, which only NULs may follow. Nothing when other bytes do.
std::optional<QByteArray> text(const QByteArray& raw)
{
    const qsizetype nul = raw.indexOf('\0');
    if (nul < 0)
        return raw;
    for (qsizetype i = nul; i < raw.size(); ++i) {
        if (raw.at(i) != '\0')
            return std::nullopt;
    }
    return raw.left(nul);
}

// An octal number field as tar writes it: at least one digit from the field's first byte on, then only NULs
// and spaces. Leading NULs or spaces, base-256 and anything inside the digits make it unreadable.
std::optional<qint64> octal(const QByteArray& raw)
{
    qint64 value = 0;
    qsizetype i = 0;
    for (; i < raw.size() && raw.at(i) >= '0' && raw.at(i) <= '7'; ++i) {
        if (value > (Q_INT64_C(1) << 50))
            return std::nullopt;
        value = value * 8 + (raw.at(i) - '0');
    }
    if (i == 0 || i == raw.size())
        return std::nullopt;
    for (; i < raw.size(); ++i) {
        if (raw.at(i) != '\0' && raw.at(i) != ' ')
            return std::nullopt;
    }
    return value;
}

// A pax decimal: digits only, without a sign or a leading zero (but "0").
std::optional<qint64> decimal(const QByteArray& raw)
{
    if (raw.isEmpty() || raw.size() > 18 || (raw.size() > 1 && raw.at(0) == '0'))
        return std::nullopt;
    qint64 value = 0;
    for (const char c : raw) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Adds up the header as unsigned bytes, counting the checksum's own eight bytes as spaces, since
// the sum is defined that way.
bool checksumValid(const Header& h)
{
    const std::optional<qint64> stored = octal(h.bytes.mid(148, 8));
    if (!stored)
        return false;
    qint64 sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h.bytes.at(i));
    return sum == *stored;
}

bool readExactly(QIODevice& in, char* into, qint64 size)
{
    while (size > 0) {
        const qint64 got = in.read(into, size);
        // A short read is continued; the end of the data and a read error both count as failure.
        if (got <= 0)
            return false;
        into += got;
        size -= got;
    }
    return true;
}

bool skip(QIODevice& in, qint64 size)
{
    if (!in.isSequential())
        return in.pos() + size <= in.size() && in.seek(in.pos() + size);
    QByteArray scratch(64 * 1024, Qt::Uninitialized);
    while (size > 0) {
        const qint64 step = std::min<qint64>(size, scratch.size());
        if (!readExactly(in, scratch.data(), step))
            return false;
        size -= step;
    }
    return true;
}

// Rounds up to whole blocks: 0 stays 0, 1 and 512 give 512, 513 gives 1024.
qint64 padded(qint64 size)
{
    return (size + kBlock - 1) / kBlock * kBlock;
}

// "len key=value\n" records of a pax extended header; a key given twice makes it unreadable.
std::optional<QHash<QByteArray, QByteArray>> paxRecords(const QByteArray& data)
{
    QHash<QByteArray, QByteArray> records;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype space = data.indexOf(' ', at);
        if (space < 0)
            return std::nullopt;
        const std::optional<qint64> length = decimal(data.mid(at, space - at));
        if (!length || *length <= space - at + 1 || at + *length > data.size() || data.at(at + *length - 1) != '\n')
            return std::nullopt;
        const QByteArray record = data.mid(space + 1, *length - (space - at) - 2);
        const qsizetype equals = record.indexOf('=');
        if (equals <= 0 || records.contains(record.left(equals)))
            return std::nullopt;
        records.insert(record.left(equals), record.mid(equals + 1));
        at += *length;
    }
    return records;
}

// Bytes as UTF-8 text, when they are exactly that.
std::optional<QString> utf8(const QByteArray& bytes)
{
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes || bytes.contains('\0'))
        return std::nullopt;
    return decoded;
}

// The path's components when it is a relative path inside `root` without ".", ".." or empty components.
std::optional<QStringList> insideComponents(const QString& path, const QString& root)
{
    QString p = path;
    while (p.endsWith(u'/'))
        p.chop(1);
    if (p.isEmpty() || p.startsWith(u'/'))
        return std::nullopt;
    const QStringList parts = p.split(u'/');
    if (parts.size() > kMaxDepth)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u".." || part.toUtf8().size() > kMaxComponent)
            return std::nullopt;
    }
    if (parts.front() != root)
        return std::nullopt;
    return parts;
}

// A symbolic link's target, read from the folder holding the link, must stay inside `root`.
bool linkStaysInside(const QStringList& link, const QString& target)
{
    if (target.isEmpty() || target.startsWith(u'/') || target.toUtf8().size() > kMaxLinkTarget)
        return false;
    QStringList at = link.mid(0, link.size() - 1);
    for (const QString& part : target.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            at.removeLast();
            if (at.isEmpty())
                return false;
        } else {
            at.append(part);
        }
    }
    return !at.isEmpty();
}

// Where a symbolic link leads once unpacked, resolved as the file system resolves it: each component that
// names another link of the archive is replaced by where that one leads, and ".." applies to the result.
// Nothing when it leads out of the top folder or the chain is too long (a loop).
std::optional<QStringList> resolveLink(const QStringList& link, const QHash<QString, QString>& targets, int depth = 0)
{
    if (depth > kMaxLinkDepth)
        return std::nullopt;
    const QString target = targets.value(link.join(u'/'));
    if (target.isEmpty() || target.startsWith(u'/'))
        return std::nullopt;
    QStringList at = link.mid(0, link.size() - 1);
    for (const QString& part : target.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (at.size() <= 1)
                return std::nullopt;
            at.removeLast();
            continue;
        }
        at.append(part);
        if (targets.contains(at.join(u'/'))) {
            const std::optional<QStringList> through = resolveLink(at, targets, depth + 1);
            if (!through)
                return std::nullopt;
            at = *through;
        }
    }
    return at;
}

} // namespace

Listing read(QIODevice& archive, const QString& root, qint64 maxBytes)
{
    Listing listing;
    auto refuse = [&listing](QString why) {
        listing.refusal = std::move(why);
        return listing;
    };
    QHash<QString, Member::Kind> kinds;
    QHash<QString, QString> linkTargets;
    std::optional<QByteArray> longName;
    std::optional<QByteArray> longLink;
    std::optional<QHash<QByteArray, QByteArray>> pax;
    qint64 consumed = 0;
    int count = 0;
    const QString tooLarge = QStringLiteral("the archive unpacks to more than %1 MiB").arg(maxBytes / (1024 * 1024));
    while (true) {
        Header h{QByteArray(kBlock, Qt::Uninitialized)};
        if (!readExactly(archive, h.bytes.data(), kBlock))
            return refuse(QStringLiteral("the archive ends inside a header"));
        consumed += kBlock;
        if (consumed > maxBytes)
            return refuse(tooLarge);
        if (h.isZero()) {
            if (longName || longLink || pax)
                return refuse(QStringLiteral("an extended header belongs to no member"));
            break;
        }
        if (!checksumValid(h))
            return refuse(QStringLiteral("a header's checksum is wrong"));
        if (!h.isPosix() && !h.isGnu())
            return refuse(QStringLiteral("a header is neither ustar nor GNU tar"));
        if (++count > kMaxMembers)
            return refuse(QStringLiteral("too many members"));
        std::optional<qint64> size = octal(h.bytes.mid(124, 12));
        const std::optional<qint64> mode = octal(h.bytes.mid(100, 8));
        std::optional<qint64> mtime = octal(h.bytes.mid(136, 12));
        if (!size || !mode || !mtime || !octal(h.bytes.mid(108, 8)) || !octal(h.bytes.mid(116, 8)))
            return refuse(QStringLiteral("a header's numbers are unreadable"));
        const char type = h.type();
        if (type == 'L' || type == 'K' || type == 'x') {
            std::optional<QByteArray>& longText = type == 'L' ? longName : longLink;
            if ((type == 'x' && pax) || (type != 'x' && longText))
                return refuse(QStringLiteral("two extended headers of one kind for one member"));
            if (*size > kMaxExtendedHeader)
                return refuse(QStringLiteral("an extended header is too long"));
            QByteArray data(*size, Qt::Uninitialized);
            if (!readExactly(archive, data.data(), *size) || !skip(archive, padded(*size) - *size))
                return refuse(QStringLiteral("the archive ends inside an extended header"));
            consumed += padded(*size);
            if (type == 'x') {
                pax = paxRecords(data);
                if (!pax)
                    return refuse(QStringLiteral("an extended header is unreadable"));
                for (auto it = pax->cbegin(); it != pax->cend(); ++it) {
                    if (it.key().startsWith("GNU.sparse"))
                        return refuse(QStringLiteral("a sparse member"));
                }
            } else {
                // The name and one closing NUL (GNU tar writes exactly that), nothing else.
                if (!data.endsWith('\0') || data.size() < 2)
                    return refuse(QStringLiteral("an extended header is unreadable"));
                data.chop(1);
                longText = data;
            }
            continue;
        }

        std::optional<QByteArray> name = text(h.bytes.mid(0, 100));
        std::optional<QByteArray> target = text(h.bytes.mid(157, 100));
        if (!name || !target)
            return refuse(QStringLiteral("a header's names are unreadable"));
        if (h.isPosix()) {
            const std::optional<QByteArray> prefix = text(h.bytes.mid(345, 155));
            if (!prefix)
                return refuse(QStringLiteral("a header's names are unreadable"));
            if (!prefix->isEmpty())
                name = *prefix + '/' + *name;
        }
        if (pax && ((pax->contains("path") && longName) || (pax->contains("linkpath") && longLink)))
            return refuse(QStringLiteral("a member is named twice in its extended headers"));
        if (longName)
            name = *std::exchange(longName, std::nullopt);
        if (longLink)
            target = *std::exchange(longLink, std::nullopt);
        if (pax) {
            if (pax->contains("path"))
                name = pax->value("path");
            if (pax->contains("linkpath"))
                target = pax->value("linkpath");
            if (pax->contains("size")) {
                size = decimal(pax->value("size"));
                if (!size)
                    return refuse(QStringLiteral("a member's size is unreadable"));
            }
            if (pax->contains("mtime")) {
                const QByteArray value = pax->value("mtime");
                mtime = decimal(value.left(value.indexOf('.') >= 0 ? value.indexOf('.') : value.size()));
                if (!mtime)
                    return refuse(QStringLiteral("a member's time is unreadable"));
            }
            pax.reset();
        }

        const std::optional<QString> path = utf8(*name);
        if (!path)
            return refuse(QStringLiteral("a member's name is not UTF-8 text"));
        const std::optional<QStringList> parts = insideComponents(*path, root);
        if (!parts)
            return refuse(QStringLiteral("the member \"%1\" lies outside %2").arg(*path, root));
        Member member;
        member.path = parts->join(u'/');
        member.mode = static_cast<int>(*mode & 0777);
        member.mtime = *mtime;
        if (kinds.contains(member.path))
            return refuse(QStringLiteral("the member \"%1\" is given twice").arg(member.path));
        const std::optional<QString> linkText = utf8(*target);
        if (type == '0' || type == '\0') {
            if (parts->size() == 1)
                return refuse(QStringLiteral("%1 is not a folder").arg(root));
            if (path->endsWith(u'/'))
                return refuse(QStringLiteral("the file \"%1\" is named as a folder").arg(*path));
            member.kind = Member::Kind::file;
            member.size = *size;
        } else if (type == '5') {
            member.kind = Member::Kind::folder;
        } else if (type == '2') {
            if (parts->size() == 1 || !linkText || !linkStaysInside(*parts, *linkText))
                return refuse(QStringLiteral("the link \"%1\" leaves %2").arg(*path, root));
            member.kind = Member::Kind::symlink;
            member.target = *linkText;
            linkTargets.insert(member.path, member.target);
        } else if (type == '1') {
            const std::optional<QStringList> to = linkText ? insideComponents(*linkText, root) : std::nullopt;
            const Member::Kind earlier = to ? kinds.value(to->join(u'/'), Member::Kind::folder) : Member::Kind::folder;
            if (parts->size() == 1 || !to || (earlier != Member::Kind::file && earlier != Member::Kind::hardLink))
                return refuse(QStringLiteral("the hard link \"%1\" does not name a file of %2").arg(*path, root));
            member.kind = Member::Kind::hardLink;
            member.target = to->join(u'/');
        } else {
            return refuse(QStringLiteral("the member \"%1\" is neither a file, a folder nor a link").arg(*path));
        }
        if (member.kind != Member::Kind::file && *size != 0)
            return refuse(QStringLiteral("the member \"%1\" has data it should not have").arg(*path));
        if (consumed + padded(*size) > maxBytes)
            return refuse(tooLarge);
        member.offset = archive.pos();
        if (!skip(archive, padded(*size)))
            return refuse(QStringLiteral("the archive ends inside \"%1\"").arg(*path));
        consumed += padded(*size);
        kinds.insert(member.path, member.kind);
        listing.members.append(member);
    }
    // Nothing may be unpacked through a link or into a file: a link may point anywhere inside, and ".." read
    // from there could climb out.
    for (const Member& member : std::as_const(listing.members)) {
        for (qsizetype slash = member.path.indexOf(u'/'); slash >= 0; slash = member.path.indexOf(u'/', slash + 1)) {
            const auto above = kinds.constFind(member.path.left(slash));
            if (above == kinds.cend() || *above == Member::Kind::folder)
                continue;
            return refuse(*above == Member::Kind::symlink
                              ? QStringLiteral("the member \"%1\" lies under a link").arg(member.path)
                              : QStringLiteral("the member \"%1\" lies under a file").arg(member.path));
        }
    }
    // Read alone, each link stayed inside; read through the other links, as the file system will, too.
    for (auto it = linkTargets.cbegin(); it != linkTargets.cend(); ++it) {
        if (!resolveLink(it.key().split(u'/'), linkTargets))
            return refuse(QStringLiteral("the link \"%1\" leaves %2 through other links").arg(it.key(), root));
    }
    if (listing.members.isEmpty())
        return refuse(QStringLiteral("the archive is empty"));
    return listing;
}

qint64 diskBytes(const Listing& listing)
{
    qint64 total = 0;
    for (const Member& member : listing.members)
        total += (std::max<qint64>(member.size, 1) + kDiskBlock - 1) / kDiskBlock * kDiskBlock;
    return total;
}

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

mode_t currentUmask()
{
    // Read, not set: setting it would race with every other thread that creates files.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(mask & 0777);
            }
        }
    }
    return 022;
}

class Writer {
public:
    Writer(QIODevice& archive, int root, const std::atomic<bool>* cancel)
        : archive_(archive), root_(root), cancel_(cancel), umask_(currentUmask())
    {}

    bool write(const Member& member)
    {
        if (cancel_ && cancel_->load())
            return fail(QStringLiteral("cancelled"));
        const qsizetype slash = member.path.lastIndexOf(u'/');
        const QString parentPath = slash < 0 ? QString() : member.path.left(slash);
        const QByteArray name = QFile::encodeName(member.path.mid(slash + 1));
        const Fd parent = folder(parentPath);
        if (!parent)
            return false;
        switch (member.kind) {
        case Member::Kind::folder:
            return makeFolder(parent.get(), member.path, name, member.mode, member.mtime);
        case Member::Kind::file:
            return writeFile(parent.get(), member, name);
        case Member::Kind::symlink:
            if (::symlinkat(QFile::encodeName(member.target).constData(), parent.get(), name.constData()) != 0)
                return failErrno(member.path);
            return true;
        case Member::Kind::hardLink: {
            const qsizetype at = member.target.lastIndexOf(u'/');
            const Fd from = folder(member.target.left(at));
            if (!from
                || ::linkat(from.get(), QFile::encodeName(member.target.mid(at + 1)).constData(), parent.get(),
                            name.constData(), 0)
                       != 0)
                return failErrno(member.path);
            return true;
        }
        }
        return false;
    }

    // Folders get their modes and times last, the deepest first, so a read-only one could still be filled.
    bool finish()
    {
        QList<QString> paths = folders_.keys();
        std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
            return a.count(u'/') > b.count(u'/') || (a.count(u'/') == b.count(u'/') && a < b);
        });
        for (const QString& path : paths) {
            const Fd fd = folder(path);
            const Folder& f = folders_.value(path);
            if (!fd || ::fchmod(fd.get(), f.mode & ~umask_ & 0777) != 0)
                return failErrno(path);
            if (f.mtime >= 0) {
                const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(f.mtime), 0}};
                ::futimens(fd.get(), times);
            }
        }
        return true;
    }

    QString error;

private:
    struct Folder {
        int mode = 0777;
        qint64 mtime = -1; // -1: none given (a folder only implied by what lies in it)
    };

    bool fail(const QString& why)
    {
        error = why;
        return false;
    }
    bool failErrno(const QString& path)
    {
        return fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }

    // The folder at `path` (empty: the top), opened without following links; missing ones are made.
    Fd folder(const QString& path)
    {
        Fd at(::fcntl(root_, F_DUPFD_CLOEXEC, 0));
        if (path.isEmpty())
            return at;
        QString walked;
        for (const QString& part : path.split(u'/')) {
            walked = walked.isEmpty() ? part : walked + u'/' + part;
            const QByteArray name = QFile::encodeName(part);
            if (!folders_.contains(walked) && !makeFolder(at.get(), walked, name, 0777, -1))
                return Fd();
            Fd next(::openat(at.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                failErrno(walked);
                return Fd();
            }
            at = std::move(next);
        }
        return at;
    }

    bool makeFolder(int parent, const QString& path, const QByteArray& name, int mode, qint64 mtime)
    {
        if (!folders_.contains(path) && ::mkdirat(parent, name.constData(), 0700) != 0)
            return failErrno(path);
        if (mtime >= 0 || !folders_.contains(path))
            folders_.insert(path, Folder{mode, mtime});
        return true;
    }

    bool writeFile(int parent, const Member& member, const QByteArray& name)
    {
        const mode_t mode = static_cast<mode_t>(member.mode) & 0777;
        Fd out(::openat(parent, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out)
            return failErrno(member.path);
        if (!archive_.seek(member.offset))
            return fail(QStringLiteral("%1: the archive cannot be read").arg(member.path));
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        for (qint64 left = member.size; left > 0;) {
            if (cancel_ && cancel_->load())
                return fail(QStringLiteral("cancelled"));
            const qint64 step = std::min<qint64>(left, buffer.size());
            if (!readExactly(archive_, buffer.data(), step))
                return fail(QStringLiteral("%1: the archive cannot be read").arg(member.path));
            for (qint64 done = 0; done < step;) {
                const ssize_t wrote = ::write(out.get(), buffer.constData() + done, static_cast<size_t>(step - done));
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote <= 0)
                    return failErrno(member.path);
                done += wrote;
            }
            left -= step;
        }
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(member.mtime), 0}};
        ::futimens(out.get(), times);
        return true;
    }

    QIODevice& archive_;
    int root_;
    const std::atomic<bool>* cancel_;
    mode_t umask_;
    QHash<QString, Folder> folders_;
};

} // namespace

bool extract(QIODevice& archive, const Listing& listing, const QString& into, const std::atomic<bool>* cancel,
             QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (listing.refusal)
        return fail(*listing.refusal);
    if (archive.isSequential())
        return fail(QStringLiteral("the archive cannot be read at random"));
    const Fd root(::open(QFile::encodeName(into).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        return fail(QStringLiteral("%1: %2").arg(into, QString::fromLocal8Bit(std::strerror(errno))));
    Writer writer(archive, root.get(), cancel);
    for (const Member& member : listing.members) {
        if (!writer.write(member))
            return fail(writer.error);
    }
    return writer.finish() || fail(writer.error);
}

bool decompressXz(const QString& xzPath, const QString& tarPath, qint64 maxBytes, const std::atomic<bool>* cancel,
                  QString* error)
{
    // Written out, not sparse: the file's size is what the limit stops.
    ToolRun run{QStringLiteral("/usr/bin/xz"),
                {QStringLiteral("--decompress"), QStringLiteral("--stdout"), QStringLiteral("--no-sparse"),
                 QStringLiteral("--"), xzPath}};
    run.outputFile = tarPath;
    run.outputFileLimit = maxBytes;
    run.cancel = cancel;
    const ToolOutcome outcome = runTool(run);
    if (!outcome.ok && error) {
        *error = QFileInfo(tarPath).size() > maxBytes ? QStringLiteral("it unpacks to more than %1 bytes").arg(maxBytes)
                                                      : outcome.error;
    }
    return outcome.ok;
}

} // namespace velmora::tar
