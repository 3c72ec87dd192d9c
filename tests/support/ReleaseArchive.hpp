#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace velmora::test {

// One member of a hand-written tar stream, for archives no honest tool would make.
struct TarEntry {
    TarEntry(QByteArray name, char type, QByteArray data = {}, QByteArray link = {}, int mode = 0644)
        : name(std::move(name)), type(type), data(std::move(data)), link(std::move(link)), mode(mode)
    {}
    QByteArray name;
    char type = '0'; // '0' file, '5' folder, '2' symbolic link, '1' hard link, '3' character device …
    QByteArray data;
    QByteArray link;
    int mode = 0644;
};

// A ustar stream of these members (a member's data follows its header, whatever its type), ended by two zero
// blocks.
QByteArray tarBytes(const QList<TarEntry>& entries);
// Overwrites bytes of the header that starts at `header`, at `offset` inside it, and gives the header the
// checksum of its new bytes: for headers no honest tool would write.
void rewriteTarField(QByteArray& tar, qsizetype header, int offset, const QByteArray& bytes);
// The bytes compressed with xz.
QByteArray xzBytes(const QByteArray& bytes);

// A small stand-in of the app as a relocatable folder: <parent>/Velmora.app with bin/velmora, a script that
// answers --version with "Velmora <version>" and otherwise appends "<version> <arguments>" to `marker`,
// and one resource file.
QString makeTestApp(const QString& parent, const QString& version, const QString& marker);

// Everything about a folder tree that an install could change: paths, kinds, modes, link targets and the
// bytes of files, as one text.
QByteArray folderFingerprint(const QString& folder);

// The whole content of a file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// A signing key of the test's own, made fresh in a temporary folder.
struct TestSigningKey {
    TestSigningKey();
    QTemporaryDir folder;
    QString privateKey;   // PEM file
    QByteArray publicKey; // the raw 32 bytes
};

} // namespace velmora::test
