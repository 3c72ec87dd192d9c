#include "support/ReleaseArchive.hpp"

#include "ReleaseBuilder.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>
#include <filesystem>

namespace velmora::test {

namespace {

// Writes zero-padded octal into width - 1 bytes and leaves the field's last byte alone: 0644 in a
// field of 8 becomes "0000644" and keeps the block's zero byte. The value must fit, because
// surplus digits would be cut from the right.
void putOctal(QByteArray& block, int offset, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::memcpy(block.data() + offset, digits.constData(), static_cast<size_t>(width - 1));
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    // The permissions are set explicitly at the end, so the process's umask does not alter them.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.setPermissions(permissions);
}

} // namespace

QByteArray tarBytes(const QList<TarEntry>& entries)
{
    QByteArray out;
    for (const TarEntry& e : entries) {
        QByteArray block(512, '\0');
        // The name field holds 100 bytes, so a longer name is cut; one of exactly 100 has no
        // closing zero, which ustar permits.
        std::memcpy(block.data(), e.name.constData(), static_cast<size_t>(std::min<qsizetype>(e.name.size(), 100)));
        putOctal(block, 100, 8, e.mode);
        putOctal(block, 108, 8, 0);
        putOctal(block, 116, 8, 0);
        // Only a regular file is followed by data, so other types must state size 0, or a reader
        // would take the next header for content.
        putOctal(block, 124, 12, e.type == '0' ? e.data.size() : 0);
        putOctal(block, 136, 12, 1'700'000'000);
        block[156] = e.type;
        std::memcpy(block.data() + 157, e.link.constData(), static_cast<size_t>(std::min<qsizetype>(e.link.size(), 100)));
        std::memcpy(block.data() + 257, "ustar\0" "00", 8);
        // The checksum is taken with its own field filled with spaces, so this has to follow every
        // other field.
        std::memset(block.data() + 148, ' ', 8);
        qint64 sum = 0;
        for (const char c : block)
            sum += static_cast<unsigned char>(c);
        // Width 7 writes six digits and keeps the last two spaces. Six are enough: 512 bytes of
        // 255 sum to 130560, or 377000 in octal.
        putOctal(block, 148, 7, sum);
        out += block;
        if (e.type == '0') {
            out += e.data;
            // The outer remainder avoids a needless block: 700 bytes get 324 of padding, while
            // 1024 get 0 and not 512.
            out += QByteArray((512 - e.data.size() % 512) % 512, '\0');
        }
    }
    out += QByteArray(1024, '\0');
    return out;
}

QByteArray xzBytes(const QByteArray& bytes)
{
    QProcess xz;
    xz.start(QStringLiteral("/usr/bin/xz"), {QStringLiteral("--compress"), QStringLiteral("--stdout")});
    xz.waitForStarted();
    xz.write(bytes);
    // Tells xz that its input has ended; otherwise it would wait for more until the timeout.
    xz.closeWriteChannel();
    xz.waitForFinished(30'000);
    return xz.readAllStandardOutput();
}

QString makeTestApp(const QString& parent, const QString& version, const QString& marker)
{
    const QString app = parent + QStringLiteral("/Velmora.app");
    QDir().mkpath(app + QStringLiteral("/bin"));
    QDir().mkpath(app + QStringLiteral("/share/velmora"));
    // The two-argument arg fills both places in one pass, so a "%1" inside the version or marker
    // stays as it is. The marker path stands in single quotes and must not contain one.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "if [ \"$1\" = --version ]; then echo \"Velmora %1\"; exit 0; fi\n"
                                          "echo \"%1 $*\" >> '%2'\n")
                               .arg(version, marker);
    writeFile(app + QStringLiteral("/bin/velmora"), script.toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    writeFile(app + QStringLiteral("/share/velmora/about.txt"), ("Velmora " + version).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    return app;
}

QByteArray folderFingerprint(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        QString line = relative + QStringLiteral(" mode=") + QString::number(int(info.permissions()), 16);
        // Links are tested first because isDir follows them, and a link to a folder would
        // otherwise be recorded as a folder.
        if (info.isSymLink()) {
            line += QStringLiteral(" link=") + QString::fromStdString(std::filesystem::read_symlink(info.filePath().toStdString()).string());
        } else if (info.isDir()) {
            line += QStringLiteral(" folder");
        } else {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            line += QStringLiteral(" sha256=")
                  + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        lines.append(line);
    }
    // The iterator promises no order, so equal trees could differ without this.
    lines.sort();
    return lines.join(u'\n').toUtf8();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TestSigningKey::TestSigningKey()
{
    privateKey = folder.filePath(QStringLiteral("release.pem"));
    publicKey = QByteArray::fromHex(release::newKey(privateKey).toLatin1());
}

} // namespace velmora::test
