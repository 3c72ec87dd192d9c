#pragma once

#include "fx/FxShow.hpp"
#include "fx/FxSounds.hpp"
#include "support/SoundLibrary.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <deque>
#include <memory>

namespace velmora::test {

// A show on a canvas of its own: the art rectangle's top-left corner at (200, 100) with the side of the
// charm's size, kicks recorded, draws pinned by the test, and the show's four sounds as short tones.
struct ShowRig {
    struct Kick {
        bool away;
        double vx, vy, spin, twist;
    };

    ShowRig()
    {
        for (const char* name : {"fizz", "bang", "pop", "burst", "chime"})
            library.addTone(QString::fromLatin1(name), 0.05);
        sounds = std::make_unique<FxSounds>(library.services(std::make_shared<AudioEngine>("no such output device")));
        FxShow::Host host;
        host.artPoint = [this](double u, double v) { return QPointF(200 + u * size, 100 + v * size); };
        host.size = [this] { return size; };
        host.kick = [this](bool away, double vx, double vy, double spin, double twist) {
            kicks.push_back({away, vx, vy, spin, twist});
        };
        ShowRandom random;
        random.uniform = [this] {
            if (draws.empty())
                return uniform;
            const double d = draws.front();
            draws.pop_front();
            return d;
        };
        random.bits = [this] { return bits; };
        show = std::make_unique<FxShow>(host, *sounds, random);
    }

    static QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }
    bool start(const char* text) { return show->start(json(text)); }
    // Steps of `dt` until the clock has advanced by `seconds` (steps are at most 0.05 s).
    void run(double seconds, double dt = 1.0 / 64)
    {
        const int steps = static_cast<int>(std::lround(seconds / dt));
        for (int i = 0; i < steps && show->active(); ++i)
            show->step(dt);
    }
    std::size_t count(FxShow::Kind kind) const
    {
        std::size_t n = 0;
        for (const FxShow::P& p : show->particles())
            n += p.kind == kind ? 1 : 0;
        return n;
    }

    double size = 148;
    double uniform = 0.5;
    std::deque<double> draws;
    std::uint64_t bits = 0;
    std::vector<Kick> kicks;
    SoundLibrary library;
    std::unique_ptr<FxSounds> sounds;
    std::unique_ptr<FxShow> show;
};

} // namespace velmora::test
