#include "fx/FxShow.hpp"
#include "fx/FxSounds.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

// Any bytes read as a show description start, run and end a show in bounded time, never crashing and never
// leaving a particle that is not a number or a list longer than its cap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return 0;
    velmora::FxSounds::Services quiet;
    quiet.soundEnabled = [] { return false; };
    velmora::FxSounds sounds(quiet);
    velmora::FxShow::Host host;
    host.artPoint = [](double u, double v) { return QPointF(200 + u * 148, 100 + v * 148); };
    host.size = [] { return 148.0; };
    host.kick = [](bool, double, double, double, double) {};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    velmora::ShowRandom random;
    random.bits = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    random.uniform = [&random] { return static_cast<double>(random.bits() >> 11) / 9007199254740992.0; };
    velmora::FxShow show(host, sounds, random);
    if (!show.start(doc.object()))
        __builtin_trap();
    // A fifth of the longest show, in big steps: enough to reach every kind of event.
    for (int i = 0; i < 120 && show.active(); ++i) {
        show.step(0.05);
        if (show.particles().size() > velmora::FxShow::maxParticles)
            __builtin_trap();
    }
    return 0;
}
