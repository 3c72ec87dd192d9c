#include "platform/SafeName.hpp"

#include <QCryptographicHash>

namespace velmora {

namespace {

constexpr qsizetype kMaxNameLength = 128;
constexpr qsizetype kHashLength = 16;

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

bool isLowerHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
}

bool isAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

} // namespace

bool isSafeName(QStringView name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength)
        return false;
    for (QChar c : name)
        if (!isNameChar(c))
            return false;
    return true;
}

// Finds the last dot, then steps back over the hash. In "icon.0123456789abcdef.png" the last dot
// is at 21, so the hash starts at 5, the dot before it is at 4 and the name is the first 4
// characters.
bool isFileKey(QStringView key)
{
    const qsizetype last = key.lastIndexOf(u'.');
    if (last < 0)
        return false;
    const qsizetype hashStart = last - kHashLength;
    // At least one name character and a dot must precede the hash, which also keeps the index in
    // range.
    if (hashStart < 2 || key.at(hashStart - 1) != u'.')
        return false;
    const QStringView name = key.first(hashStart - 1);
    const QStringView hash = key.sliced(hashStart, kHashLength);
    const QStringView ext = key.sliced(last + 1);
    if (!isSafeName(name) || ext.isEmpty() || ext.size() > 8)
        return false;
    for (QChar c : hash)
        if (!isLowerHex(c))
            return false;
    for (QChar c : ext)
        if (!isAlnum(c))
            return false;
    return true;
}

bool isFileKeyFor(QStringView key, QStringView name)
{
    return isSafeName(name) && isFileKey(key)
           && key.size() == name.size() + 1 + kHashLength + 1 + fileKeyExtension(key).size() && key.startsWith(name)
           && key.at(name.size()) == u'.';
}

QString fileKeyExtension(QStringView key)
{
    const qsizetype last = key.lastIndexOf(u'.');
    return last < 0 ? QString() : key.sliced(last + 1).toString();
}

QString makeFileKey(const QString& name, const QByteArray& bytes, const QString& extension)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    // toHex writes lowercase digits, the only form `isFileKey` accepts.
    return name + u'.' + QString::fromLatin1(digest.left(kHashLength)) + u'.' + extension;
}

bool fileKeyMatches(const QString& key, const QString& name, const QByteArray& bytes)
{
    if (!isFileKeyFor(key, name))
        return false;
    // Name and extension come from the key's own parts, so the comparison turns on the hash alone.
    return makeFileKey(name, bytes, fileKeyExtension(key)) == key;
}

} // namespace velmora
