/*
 * Turns any input into one JSON object and passes it, key by key, through the FxData readers. A
 * value is read as several kinds whatever its real type, so each reader also meets values meant
 * for others. A broken promise stops the run through VELMORA_FUZZ_CHECK.
 */
#include "fx/FxData.hpp"

#include "FuzzCheck.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace velmora;

// Any effect description: every reader answers for every key without a crash, equality is reflexive, and a
// clamped number is finite and inside its range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // An array such as [1, 2] becomes {"v": [1, 2]}, so the keyed readers still reach it; bytes
    // that don't parse leave an empty array under v.
    const QJsonObject fx = doc.isObject() ? doc.object() : QJsonObject{{QStringLiteral("v"), doc.array()}};
    (void)FxData::isTooNew(fx);
    QSet<QString> sounds;
    FxData::sounds(fx, sounds);
    FxData::sounds(doc.array(), sounds);
    VELMORA_FUZZ_CHECK(FxData::same(fx, fx));
    for (auto it = fx.constBegin(); it != fx.constEnd(); ++it) {
        const QString& key = it.key();
        const double v = FxData::clamped(FxData::f(fx, key, 1), 0, 100, 1);
        VELMORA_FUZZ_CHECK(std::isfinite(v) && v >= 0 && v <= 100);
        if (const auto list = FxData::floats(fx, key))
            for (double x : *list)
                VELMORA_FUZZ_CHECK(std::isfinite(FxData::clamped(x, -1, 1, 0)));
        for (const QList<double>& row : FxData::grid(fx, key))
            (void)row.size();
        (void)FxData::numberList(it.value());
        const std::uint32_t c = FxData::color(it.value(), 0x123456);
        // The fallback 0x123456 also fits in 24 bits, so the bound must hold whether or not the
        // value reads as a colour.
        VELMORA_FUZZ_CHECK(c <= 0xFFFFFF);
        if (const auto colors = FxData::colors(fx, key, std::nullopt))
            for (std::uint32_t each : *colors)
                VELMORA_FUZZ_CHECK(each <= 0xFFFFFF);
        VELMORA_FUZZ_CHECK(FxData::same(it.value(), it.value()));
    }
    return 0;
}
