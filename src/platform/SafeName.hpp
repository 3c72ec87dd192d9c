#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// A name that becomes part of a file name: one path component of [A-Za-z0-9_-], 1 to 128 characters.
bool isSafeName(QStringView name);

// A file key: name "." 16 lowercase hex digits "." 1 to 8 ASCII letters or digits, with a safe name.
bool isFileKey(QStringView key);

// The key is a well-formed key and begins with `name` and ".".
bool isFileKeyFor(QStringView key, QStringView name);

// The key's extension (the text after its last "."), for a well-formed key.
QString fileKeyExtension(QStringView key);

// The key of `bytes` stored under `name`: name "." first 16 hex of SHA-256 "." extension.
QString makeFileKey(const QString& name, const QByteArray& bytes, const QString& extension);

// A downloaded file is stored only when its key, requested for `name`, equals the key rebuilt from its bytes.
bool fileKeyMatches(const QString& key, const QString& name, const QByteArray& bytes);

} // namespace velmora
