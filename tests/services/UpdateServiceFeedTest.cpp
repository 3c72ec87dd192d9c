#include "services/UpdateServiceFeed.hpp"

#include <QList>

#include <gtest/gtest.h>

#include <tuple>

using velmora::UpdateFeed;
namespace updates = velmora::updates;

namespace {

// 64 bytes is the length of an Ed25519 signature. The reader gets no key, so this one only has to
// have the right form.
const QByteArray kSignature = QByteArray(64, '\x5a').toBase64();

QByteArray linuxEntry(const QByteArray& extra = {})
{
    return R"({"version": "1.2", "url": "https://velmora.app/Velmora-1.2.tar.xz", "sha256": ")" + QByteArray(64, 'a')
           + R"(", "ed25519": ")" + kSignature + '"' + extra + '}';
}

struct FeedCase {
    const char* name;
    QByteArray body;
    // When this is false the two flags below are not compared, as there is no feed to ask.
    bool usable;
    bool release;
    bool news;
};

} // namespace

TEST(UpdateFeed, DocumentsAreUsableOnlyWhole)
{
    const QByteArray news = R"({"id": "n1", "title": "New charms", "body": "Look", "url": "https://velmora.app/n1"})";
    const QList<FeedCase> cases = {
        {"release and news", "{\"linux\": " + linuxEntry() + ", \"news\": " + news + "}", true, true, true},
        {"release with notes", "{\"linux\": " + linuxEntry(R"(, "notes": "Faster")") + "}", true, true, false},
        {"news only", "{\"news\": " + news + "}", true, false, true},
        {"null entries", R"({"linux": null, "news": null})", true, false, false},
        {"the mac entry is for other readers", R"({"mac": {"version": 7}})", true, false, false},
        {"linux without a signature",
         R"({"linux": {"version": "1.2", "url": "https://x", "sha256": "ab"}, "news": )" + news + "}", false, false,
         false},
        {"signature not base64", "{\"linux\": " + linuxEntry().replace(kSignature, "not*base64") + "}", false, false,
         false},
        {"signature of 63 bytes",
         "{\"linux\": " + linuxEntry().replace(kSignature, QByteArray(63, 'x').toBase64()) + "}", false, false, false},
        {"signature not a string", "{\"linux\": " + linuxEntry().replace('"' + kSignature + '"', "5") + "}", false,
         false, false},
        {"version of a wrong type", "{\"linux\": " + linuxEntry().replace("\"1.2\"", "1.2") + "}", false, false, false},
        {"notes of a wrong type", "{\"linux\": " + linuxEntry(R"(, "notes": 3)") + "}", false, false, false},
        {"linux not an object", R"({"linux": [1]})", false, false, false},
        {"news without a title", R"({"news": {"id": "n", "body": "b"}})", false, false, false},
        {"news url of a wrong type", R"({"news": {"id": "n", "title": "t", "body": "b", "url": 1}})", false, false,
         false},
        {"not an object", "[]", false, false, false},
        {"not JSON", "<html>404</html>", false, false, false},
    };
    for (const FeedCase& c : cases) {
        const auto feed = UpdateFeed::read(c.body);
        EXPECT_EQ(feed.has_value(), c.usable) << c.name;
        if (!feed)
            continue;
        EXPECT_EQ(feed->release.has_value(), c.release) << c.name;
        EXPECT_EQ(feed->news.has_value(), c.news) << c.name;
    }
    const auto feed =
        UpdateFeed::read("{\"linux\": " + linuxEntry(R"(, "notes": "Faster")") + ", \"news\": " + news + "}");
    ASSERT_TRUE(feed && feed->release && feed->news);
    EXPECT_EQ(feed->release->version, "1.2");
    EXPECT_EQ(feed->release->notes, "Faster");
    EXPECT_EQ(feed->release->signature(), QByteArray(64, '\x5a'));
    EXPECT_EQ(feed->news->url, "https://velmora.app/n1");
}

TEST(UpdateFeed, AllowedReadsTheAddressAsWritten)
{
    // The text is judged before any URL parser could normalise it, so an upper-case scheme or host
    // is refused although it names the same place. Plain http passes for the host localhost alone:
    // the numeric loopback fails, and so does a longer name that merely begins with localhost.
    const QList<std::pair<const char*, bool>> cases = {
        {"https://velmora.app/updates.json", true},
        {"https://velmora.app:8443/a?b#c", true},
        {"http://localhost/updates.json", true},
        {"http://localhost:8765/x/updates.json", true},
        {"http://user@localhost:1/", true},
        {"HTTPS://velmora.app/updates.json", false},
        {"Https://velmora.app/", false},
        {"http://LOCALHOST/updates.json", false},
        {"http://127.0.0.1:8765/updates.json", false},
        {"http://velmora.app/updates.json", false},
        {"http://localhost.evil.example/", false},
        {"http://", false},
        {"ftp://velmora.app/", false},
        {"velmora.app/updates.json", false},
        {"", false},
        {"not an address at all", false},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(updates::allowed(QString::fromUtf8(address)), expected) << address;
}

TEST(UpdateFeed, VersionsCompareByTheirNumbers)
{
    const QList<std::tuple<const char*, const char*, bool>> cases = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"2.0.1", "2.0", true},
        {"2.0", "2.0.1", false},
        {"2.0b", "2.0", true},
        {"2.0", "2.0", false},
        {"0.1", "0", true},
        {"1.0", "0", true},
        {"0", "0", false},
        {"10", "9", true},
        {"2.0a", "2.0b", false},
        {"1.2", "1.1.9", true},
        {"123456789012345678901234567890", "123456789012345678901234567889", true},
        {"1.02", "1.1", true}, // a run of digits compares by value: 02 = 2 > 1
    };
    for (const auto& [candidate, current, expected] : cases)
        EXPECT_EQ(updates::isNewer(QString::fromUtf8(candidate), QString::fromUtf8(current)), expected)
            << candidate << " against " << current;
}
