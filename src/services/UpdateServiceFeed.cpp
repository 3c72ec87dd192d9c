#include "services/UpdateServiceFeed.hpp"

#include "platform/JsonReader.hpp"

#include <QUrl>

namespace velmora {

namespace {

constexpr qsizetype kSignatureBytes = 64;

UpdateRelease readRelease(const QJsonValue& value)
{
    const JsonObjectReader r(value, QStringLiteral("linux"));
    UpdateRelease release{r.requiredString(QStringLiteral("version")), r.requiredString(QStringLiteral("url")),
                          r.requiredString(QStringLiteral("sha256")), r.optionalString(QStringLiteral("notes")),
                          r.requiredString(QStringLiteral("ed25519"))};
    // Checked while reading, so a release in a feed that was read has a signature of the right
    // length. Whether it matches the archive is not tested here.
    if (release.signature().isEmpty())
        throw JsonDecodeError(QStringLiteral("linux.ed25519: not a base64 Ed25519 signature"));
    return release;
}

UpdateNews readNews(const QJsonValue& value)
{
    const JsonObjectReader r(value, QStringLiteral("news"));
    return {r.requiredString(QStringLiteral("id")), r.requiredString(QStringLiteral("title")),
            r.requiredString(QStringLiteral("body")), r.optionalString(QStringLiteral("url"))};
}

// Compares one run of ASCII digits by value without converting it, so any length is fine: leading zeros are
// skipped, then the longer run is greater, then the first differing digit decides.
int compareDigitRuns(QStringView a, QStringView b)
{
    // The last digit stays, so "000" becomes "0". For "007" and "12" this leaves "7", which is
    // shorter and therefore smaller.
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

qsizetype digitRunEnd(const QString& s, qsizetype from)
{
    while (from < s.size() && isDigit(s[from]))
        ++from;
    return from;
}

} // namespace

QByteArray UpdateRelease::signature() const
{
    // With this option a stray character makes the decoding fail instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(ed25519.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 would turn anything outside Latin-1 into '?', which the decoder refuses anyway.
    if (!decoded || decoded.decoded.size() != kSignatureBytes)
        return {};
    return decoded.decoded;
}

std::optional<UpdateFeed> UpdateFeed::read(const QByteArray& bytes)
{
    const std::optional<QJsonObject> root = json::parseObject(bytes);
    if (!root)
        return std::nullopt;
    try {
        const JsonObjectReader r(*root, QStringLiteral("updates"));
        UpdateFeed feed;
        // Serves as the test for presence; the entry itself is then read from the root object.
        if (r.optionalObject(QStringLiteral("linux")))
            feed.release = readRelease(root->value(QStringLiteral("linux")));
        if (r.optionalObject(QStringLiteral("news")))
            feed.news = readNews(root->value(QStringLiteral("news")));
        return feed;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

namespace updates {

bool allowed(const QString& address)
{
    // QUrl only judges validity here. It lower-cases scheme and host, so asking it for them would
    // hide the spelling that the tests below depend on.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const qsizetype colon = address.indexOf(u':');
    if (colon <= 0)
        return false;
    const QStringView scheme = QStringView(address).left(colon);
    if (scheme == u"https")
        return true;
    if (scheme != u"http" || !address.mid(colon + 1).startsWith(QLatin1String("//")))
        return false;
    // The host as written: the authority without user information and port.
    QStringView authority = QStringView(address).mid(colon + 3);
    for (qsizetype k = 0; k < authority.size(); ++k) {
        if (authority[k] == u'/' || authority[k] == u'?' || authority[k] == u'#') {
            authority = authority.left(k);
            break;
        }
    }
    // User information goes before the port, because it may hold a colon itself:
    // "user:pw@localhost" cut at its last colon first would leave "user". A "localhost" in front
    // of the @ does not count as the host.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    const qsizetype portColon = authority.lastIndexOf(u':');
    if (portColon >= 0)
        authority = authority.left(portColon);
    return authority == u"localhost";
}

bool isNewer(const QString& candidate, const QString& current)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < candidate.size() && j < current.size()) {
        if (isDigit(candidate[i]) && isDigit(current[j])) {
            const qsizetype iEnd = digitRunEnd(candidate, i);
            const qsizetype jEnd = digitRunEnd(current, j);
            const int order =
                compareDigitRuns(QStringView(candidate).mid(i, iEnd - i), QStringView(current).mid(j, jEnd - j));
            if (order != 0)
                return order > 0;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (candidate[i] != current[j])
            return candidate[i] > current[j];
        ++i;
        ++j;
    }
    return i < candidate.size() && j >= current.size();
}

} // namespace updates
} // namespace velmora
