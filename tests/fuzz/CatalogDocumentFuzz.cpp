#include "services/CatalogDocument.hpp"

#include <cstddef>
#include <cstdint>

// Any bytes either give a usable document or nothing; never a crash or undefined behaviour.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto doc = velmora::CatalogDocument::read(bytes)) {
        (void)doc->drawers();
        for (const auto& charm : doc->charms)
            (void)charm.shape();
    }
    return 0;
}
