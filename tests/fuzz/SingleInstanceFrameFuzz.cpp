#include "platform/SingleInstanceFrame.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using velmora::SingleInstanceFrame;

namespace {

// What any bytes from another process must give: a whole line that is text and encodes back to exactly the
// bytes it came from, or a verdict that agrees with where the first newline lies.
void check(QByteArrayView bytes, qsizetype maxBytes)
{
    const SingleInstanceFrame frame = SingleInstanceFrame::decode(bytes, maxBytes);
    const qsizetype newline = bytes.first(std::min(bytes.size(), maxBytes + 1)).indexOf('\n');
    switch (frame.status) {
    case SingleInstanceFrame::Status::complete: {
        const auto line = SingleInstanceFrame::encode(frame.text, maxBytes);
        if (newline < 0 || !line || QByteArrayView(*line) != bytes.first(newline + 1))
            __builtin_trap();
        break;
    }
    case SingleInstanceFrame::Status::malformed:
        if (newline < 0 || !frame.text.isEmpty())
            __builtin_trap();
        break;
    case SingleInstanceFrame::Status::incomplete:
        if (newline >= 0 || bytes.size() > maxBytes)
            __builtin_trap();
        break;
    case SingleInstanceFrame::Status::overlong:
        if (newline >= 0 || bytes.size() <= maxBytes)
            __builtin_trap();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The sizes the socket reads with (a message, a reply), and a small one so the edges are found quickly.
    for (const qsizetype maxBytes : {qsizetype(4096), qsizetype(1024), qsizetype(16)})
        check(bytes, maxBytes);
    return 0;
}
