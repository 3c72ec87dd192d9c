#include "platform/DefaultsStore.hpp"
#include "platform/JsonReader.hpp"

#include "FuzzCheck.hpp"

#include <QJsonDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace velmora;

// The bytes of a defaults file: either an object whose every typed and lenient reading is well-formed (no
// non-finite number, data only from valid base64) and which saves and reads back the same, or nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto object = json::parseObject(bytes);
    if (!object)
        return 0;
    auto backend = std::make_unique<MemoryDefaultsBackend>(*object);
    MemoryDefaultsBackend* memory = backend.get();
    DefaultsStore store(std::move(backend));
    for (const QString& key : object->keys()) {
        (void)store.boolValue(key);
        (void)store.boolReading(key);
        (void)store.integerValue(key);
        (void)store.integerReading(key);
        if (const auto d = store.doubleValue(key))
            VELMORA_FUZZ_CHECK(std::isfinite(*d));
        VELMORA_FUZZ_CHECK(std::isfinite(store.doubleReading(key)));
        (void)store.stringValue(key);
        (void)store.arrayValue(key);
        VELMORA_FUZZ_CHECK(!(store.dictionaryValue(key) && store.dataValue(key)));
    }
    // A change saves the whole set; what is saved reads back as it was held.
    store.setBool(QStringLiteral("soundEnabled"), true);
    VELMORA_FUZZ_CHECK(memory->values() == store.all());
    const auto again = json::parseObject(QJsonDocument(store.all()).toJson());
    VELMORA_FUZZ_CHECK(again && again->keys() == store.all().keys());
    return 0;
}
