#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// The "linux" entry of the update feed: the release of this platform.
struct UpdateRelease {
    QString version;
    QString url;                  // the release archive (.tar.xz)
    QString sha256;               // of the archive, hexadecimal, either case
    std::optional<QString> notes; // the notification body
    QString ed25519;              // base64 Ed25519 signature of the archive's bytes

    // The signature's 64 bytes; empty when the text is not exactly that in base64.
    QByteArray signature() const;

    bool operator==(const UpdateRelease&) const = default;
};

struct UpdateNews {
    QString id;
    QString title;
    QString body;
    std::optional<QString> url;

    bool operator==(const UpdateNews&) const = default;
};

// The update feed ("updates.json"). The "mac" entry is for other readers and is not read here. A present
// "linux" or "news" entry with a required key missing, any listed key of another type, or a "linux" entry
// whose signature is not 64 bytes of base64 makes the whole document unusable.
struct UpdateFeed {
    std::optional<UpdateRelease> release;
    std::optional<UpdateNews> news;

    static std::optional<UpdateFeed> read(const QByteArray& bytes);
};

namespace updates {

// True for an address whose scheme is exactly "https", or exactly "http" with the host written exactly
// "localhost"; the raw text decides, so "HTTPS://" and "http://LOCALHOST" do not pass.
bool allowed(const QString& address);

// Whether `candidate` is a newer version than `current`: runs of digits compare by value, everything else
// character by character, and a longer string whose start is equal is greater (1.10 > 1.9, 2.0b > 2.0).
bool isNewer(const QString& candidate, const QString& current);

} // namespace updates
} // namespace velmora
