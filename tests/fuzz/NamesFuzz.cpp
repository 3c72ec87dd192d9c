#include "platform/SafeName.hpp"
#include "services/ShortcutModels.hpp"

#include "FuzzCheck.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace velmora;

namespace {

bool onlyNameCharacters(QStringView text)
{
    for (QChar c : text)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_' || c == u'-')))
            return false;
    return true;
}

} // namespace

// The checks that let outside text near a file name or a stored choice: whatever passes is one path component
// of the allowed characters, a key always belongs to the name it starts with, and a hot-key choice reads back
// as its own raw value. The first byte splits the rest into a name and a key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(split));
    const QString key =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1 + split), static_cast<qsizetype>(size - 1 - split));
    for (const QString& text : {name, key}) {
        if (isSafeName(text)) {
            VELMORA_FUZZ_CHECK(!text.isEmpty() && text.size() <= 128 && onlyNameCharacters(text));
            VELMORA_FUZZ_CHECK(text != QLatin1String(".") && text != QLatin1String(".."));
        }
        if (isFileKey(text)) {
            VELMORA_FUZZ_CHECK(!text.contains(u'/') && !text.startsWith(u'.'));
            const QString extension = fileKeyExtension(text);
            VELMORA_FUZZ_CHECK(!extension.isEmpty() && extension.size() <= 8 && onlyNameCharacters(extension));
        }
        if (const auto k = shortcutKeyFromRaw(text))
            VELMORA_FUZZ_CHECK(rawValue(*k) == text);
        if (const auto m = shortcutModifierFromRaw(text))
            VELMORA_FUZZ_CHECK(rawValue(*m) == text);
    }
    if (isFileKeyFor(key, name)) {
        VELMORA_FUZZ_CHECK(isSafeName(name) && isFileKey(key));
        VELMORA_FUZZ_CHECK(key.startsWith(name + u'.'));
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (isSafeName(name) && fileKeyMatches(makeFileKey(name, bytes, QStringLiteral("png")), name, bytes) == false)
        VELMORA_FUZZ_CHECK(false);
    return 0;
}
