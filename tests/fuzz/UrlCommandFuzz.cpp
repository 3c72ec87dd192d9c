#include "app/UrlCommand.hpp"

#include "FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>

using namespace velmora;

// Any text handed to a launch: a command only from the velmora scheme, and the same text names the same
// command every time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto command = urlCommand(text);
    if (command)
        VELMORA_FUZZ_CHECK(text.trimmed().startsWith(QLatin1String("velmora:"), Qt::CaseInsensitive));
    VELMORA_FUZZ_CHECK(urlCommand(text) == command);
    return 0;
}
