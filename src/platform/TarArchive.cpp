#include "platform/TarArchive.hpp"

#include "platform/ToolProcess.hpp"

#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QStringList>

#include <cstring>

namespace velmora::tar {

namespace {

constexpr qint64 kBlock = 512;
constexpr qint64 kMaxExtendedHeader = 64 * 1024;
constexpr int kMaxMembers = 100'000;

struct Header {
    QByteArray bytes;

    QByteArray field(int offset, int length) const
    {
        const QByteArray raw = bytes.mid(offset, length);
        const qsizetype nul = raw.indexOf('\0');
        return nul >= 0 ? raw.left(nul) : raw;
    }
    char type() const { return bytes.at(156); }
    bool isPosix() const { return std::memcmp(bytes.constData() + 257, "ustar\0", 6) == 0; }
    bool isZero() const { return bytes.count('\0') == kBlock; }
};

// An octal number field; nothing for base-256 or anything that is not octal digits.
std::optional<qint64> octal(const QByteArray& raw)
{
    if (!raw.isEmpty() && (static_cast<unsigned char>(raw.at(0)) & 0x80))
        return std::nullopt;
    qint64 value = 0;
    bool digits = false;
    for (const char c : raw) {
        if (c == '\0' || c == ' ') {
            if (digits)
                break;
            continue;
        }
        if (c < '0' || c > '7' || value > (Q_INT64_C(1) << 40))
            return std::nullopt;
        value = value * 8 + (c - '0');
        digits = true;
    }
    return digits ? std::optional<qint64>(value) : std::nullopt;
}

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
        if (got <= 0)
            return false;
        into += got;
        size -= got;
    }
    return true;
}

bool skip(QIODevice& in, qint64 size)
{
    QByteArray scratch(64 * 1024, Qt::Uninitialized);
    while (size > 0) {
        const qint64 step = std::min<qint64>(size, scratch.size());
        if (!readExactly(in, scratch.data(), step))
            return false;
        size -= step;
    }
    return true;
}

qint64 padded(qint64 size)
{
    return (size + kBlock - 1) / kBlock * kBlock;
}

// "len key=value\n" records of a pax extended header.
std::optional<QHash<QByteArray, QByteArray>> paxRecords(const QByteArray& data)
{
    QHash<QByteArray, QByteArray> records;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype space = data.indexOf(' ', at);
        if (space < 0)
            return std::nullopt;
        bool ok = false;
        const qsizetype length = data.mid(at, space - at).toLongLong(&ok);
        if (!ok || length <= space - at + 1 || at + length > data.size() || data.at(at + length - 1) != '\n')
            return std::nullopt;
        const QByteArray record = data.mid(space + 1, length - (space - at) - 2);
        const qsizetype equals = record.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        records.insert(record.left(equals), record.mid(equals + 1));
        at += length;
    }
    return records;
}

// The path's components when it is a relative path inside `root` without ".", ".." or empty components.
std::optional<QStringList> insideComponents(const QString& path, const QString& root)
{
    QString p = path;
    while (p.endsWith(u'/'))
        p.chop(1);
    if (p.isEmpty() || p.startsWith(u'/') || p.contains(QChar(0)))
        return std::nullopt;
    const QStringList parts = p.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
    }
    if (parts.front() != root)
        return std::nullopt;
    return parts;
}

// A symbolic link's target, read from the folder holding the link, must stay inside `root`.
bool linkStaysInside(const QStringList& link, const QString& target)
{
    if (target.isEmpty() || target.startsWith(u'/'))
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

constexpr int kMaxLinkDepth = 40; // as the kernel gives up on a chain of links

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

std::optional<QString> refusal(QIODevice& archive, const QString& root)
{
    // A link stays one when a later member of its name comes: tar keeps a link to a folder for a folder member.
    QHash<QString, QString> linkTargets;
    QSet<QString> files;
    QStringList members;
    QByteArray longName;
    QByteArray longLink;
    std::optional<QHash<QByteArray, QByteArray>> pax;
    int count = 0;
    while (true) {
        Header h{QByteArray(kBlock, Qt::Uninitialized)};
        if (!readExactly(archive, h.bytes.data(), kBlock))
            return QStringLiteral("the archive ends inside a header");
        if (h.isZero())
            break;
        if (!checksumValid(h))
            return QStringLiteral("a header's checksum is wrong");
        if (++count > kMaxMembers)
            return QStringLiteral("too many members");
        std::optional<qint64> size = octal(h.bytes.mid(124, 12));
        if (!size)
            return QStringLiteral("a member's size is unreadable");
        const char type = h.type();
        if (type == 'L' || type == 'K' || type == 'x') {
            if (*size > kMaxExtendedHeader)
                return QStringLiteral("an extended header is too long");
            QByteArray data(*size, Qt::Uninitialized);
            if (!readExactly(archive, data.data(), *size) || !skip(archive, padded(*size) - *size))
                return QStringLiteral("the archive ends inside an extended header");
            if (type == 'x') {
                pax = paxRecords(data);
                if (!pax)
                    return QStringLiteral("an extended header is unreadable");
                for (auto it = pax->cbegin(); it != pax->cend(); ++it) {
                    if (it.key().startsWith("GNU.sparse"))
                        return QStringLiteral("a sparse member");
                }
            } else {
                const qsizetype nul = data.indexOf('\0');
                (type == 'L' ? longName : longLink) = nul >= 0 ? data.left(nul) : data;
            }
            continue;
        }

        QByteArray name = h.field(0, 100);
        if (h.isPosix() && !h.field(345, 155).isEmpty())
            name = h.field(345, 155) + '/' + name;
        QByteArray target = h.field(157, 100);
        if (!longName.isEmpty())
            name = std::exchange(longName, {});
        if (!longLink.isEmpty())
            target = std::exchange(longLink, {});
        if (pax) {
            if (pax->contains("path"))
                name = pax->value("path");
            if (pax->contains("linkpath"))
                target = pax->value("linkpath");
            if (pax->contains("size")) {
                bool ok = false;
                size = pax->value("size").toLongLong(&ok);
                if (!ok || *size < 0)
                    return QStringLiteral("a member's size is unreadable");
            }
            pax.reset();
        }

        const QString path = QString::fromUtf8(name);
        const std::optional<QStringList> parts = insideComponents(path, root);
        if (!parts)
            return QStringLiteral("the member \"%1\" lies outside %2").arg(path, root);
        const QString clean = parts->join(u'/');
        if (type == '0' || type == '\0') {
            if (parts->size() == 1)
                return QStringLiteral("%1 is not a folder").arg(root);
            files.insert(clean);
        } else if (type == '5') {
        } else if (type == '2') {
            if (parts->size() == 1 || !linkStaysInside(*parts, QString::fromUtf8(target)))
                return QStringLiteral("the link \"%1\" leaves %2").arg(path, root);
            linkTargets.insert(clean, QString::fromUtf8(target));
        } else if (type == '1') {
            const std::optional<QStringList> to = insideComponents(QString::fromUtf8(target), root);
            if (parts->size() == 1 || !to || !files.contains(to->join(u'/')))
                return QStringLiteral("the hard link \"%1\" does not name a file of %2").arg(path, root);
            files.insert(clean);
        } else {
            return QStringLiteral("the member \"%1\" is neither a file, a folder nor a link").arg(path);
        }
        if (type != '0' && type != '\0' && *size != 0)
            return QStringLiteral("the member \"%1\" has data it should not have").arg(path);
        members.append(clean);
        if (!skip(archive, padded(*size)))
            return QStringLiteral("the archive ends inside \"%1\"").arg(path);
    }
    // Nothing may be unpacked through a link: a link may point anywhere inside, and ".." read from there
    // could climb out.
    for (const QString& member : members) {
        for (qsizetype slash = member.indexOf(u'/'); slash >= 0; slash = member.indexOf(u'/', slash + 1)) {
            if (linkTargets.contains(member.left(slash)))
                return QStringLiteral("the member \"%1\" lies under a link").arg(member);
        }
    }
    // Read alone, each link stayed inside; read through the other links, as the file system will, too.
    for (auto it = linkTargets.cbegin(); it != linkTargets.cend(); ++it) {
        if (!resolveLink(it.key().split(u'/'), linkTargets))
            return QStringLiteral("the link \"%1\" leaves %2 through other links").arg(it.key(), root);
    }
    if (members.isEmpty())
        return QStringLiteral("the archive is empty");
    return std::nullopt;
}

bool decompressXz(const QString& xzPath, const QString& tarPath, const std::atomic<bool>* cancel, QString* error)
{
    ToolRun run{QStringLiteral("/usr/bin/xz"), {QStringLiteral("--decompress"), QStringLiteral("--stdout"),
                                                 QStringLiteral("--"), xzPath}};
    run.outputFile = tarPath;
    run.cancel = cancel;
    const ToolOutcome outcome = runTool(run);
    if (!outcome.ok && error)
        *error = outcome.error;
    return outcome.ok;
}

bool unpack(const QString& tarPath, const QString& into, const std::atomic<bool>* cancel, QString* error)
{
    ToolRun run{QStringLiteral("/usr/bin/tar"),
                {QStringLiteral("--extract"), QStringLiteral("--file"), tarPath, QStringLiteral("--directory"), into,
                 QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")}};
    run.cancel = cancel;
    const ToolOutcome outcome = runTool(run);
    if (!outcome.ok && error)
        *error = outcome.error;
    return outcome.ok;
}

} // namespace velmora::tar
