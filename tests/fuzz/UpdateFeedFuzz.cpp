#include "services/UpdateServiceFeed.hpp"

#include <cstddef>
#include <cstdint>

// Any bytes either give a usable feed or nothing; what a usable feed holds goes through the same checks the
// updater makes, without a crash or undefined behaviour.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto feed = velmora::UpdateFeed::read(bytes)) {
        if (const auto& release = feed->release) {
            (void)velmora::updates::allowed(release->url);
            (void)velmora::updates::isNewer(release->version, QStringLiteral("1.0"));
            (void)velmora::updates::isNewer(QStringLiteral("1.0"), release->version);
            if (release->signature().size() != 64)
                __builtin_trap(); // a usable feed always carries a whole signature
        }
        if (const auto& news = feed->news; news && news->url)
            (void)velmora::updates::allowed(*news->url);
    }
    return 0;
}
