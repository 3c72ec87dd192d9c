#include "services/StudioSettings.hpp"
#include "platform/JsonReader.hpp"

#include "FuzzCheck.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace velmora;

namespace {

void checkSanitized(StudioSettings studio)
{
    studio.sanitize(StudioSettings::cordStyles(QList<BeadCord>{}));
    for (double v : {studio.size, studio.length, studio.zoom, studio.cropX, studio.cropY})
        VELMORA_FUZZ_CHECK(std::isfinite(v));
    VELMORA_FUZZ_CHECK(studio.color().isValid());
    // A sanitized look always has a stored form, and that form reads back as the same look.
    const auto json = studio.toJson();
    VELMORA_FUZZ_CHECK(json.has_value());
    VELMORA_FUZZ_CHECK(StudioSettings::fromJson(*json) == studio);
}

} // namespace

// The stored studio look and the saved looks, as the settings hold them: decoded as a whole or refused with
// a decode error, and a decoded look sanitizes to finite, storable values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    try {
        if (doc.isObject()) {
            checkSanitized(StudioSettings::fromJson(doc.object()));
            const CharmPreset preset = CharmPreset::fromJson(doc.object());
            checkSanitized(preset.studio);
            VELMORA_FUZZ_CHECK(!preset.id.isNull() || uuidText(preset.id).size() == 36);
        }
    } catch (const JsonDecodeError&) {}
    if (doc.isArray()) {
        QList<CharmPreset> list;
        try {
            for (const QJsonValue& entry : doc.array())
                list.append(CharmPreset::fromJson(entry));
        } catch (const JsonDecodeError&) {
            list.clear();
        }
        for (const CharmPreset& preset : list)
            checkSanitized(preset.studio);
    }
    return 0;
}
