#include "fx/FxShow.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

// The sustained events of a show: they act at every step inside their envelope or time window.

namespace velmora {

namespace {

constexpr double pi = std::numbers::pi;
constexpr std::uint32_t emitterPalette[] = {0xFFC85A, 0xFFF4DC, 0xFFC85A, 0xFFE45A};

} // namespace

void FxShow::emitter(Ev& e)
{
    const double env = Ev::envelope(e.env, t_);
    if (!(env > 0))
        return;
    const double k = k_;

    double qx = 0;
    double qy = 0;
    double direction = e.dir;
    if (e.circle.size() >= 5) {
        e.phase += e.circle[4] * 2 * pi * env * dt_;
        if (!std::isfinite(e.phase))
            e.phase = 0;
        qx = e.circle[0] + e.circle[2] * std::cos(e.phase);
        qy = e.circle[1] + e.circle[3] * std::sin(e.phase);
        direction = e.phase * 180 / pi + 90;
    } else if (e.line.size() >= 4) {
        const double span = e.t1 - e.t0;
        double u = span >= 0.01 ? (t_ - e.t0) / span : (t_ - e.t0) / 0.01;
        u = std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 0.0;
        qx = e.line[0] + (e.line[2] - e.line[0]) * u;
        qy = e.line[1] + (e.line[3] - e.line[1]) * u;
    } else if (e.area.size() >= 4) {
        qx = e.area[0] + rand() * (e.area[2] - e.area[0]);
        qy = e.area[1] + rand() * (e.area[3] - e.area[1]);
    } else if (e.at.size() >= 2) {
        qx = e.at[0];
        qy = e.at[1];
    } else {
        return;
    }

    const std::vector<std::uint32_t>* palette = nullptr;
    const std::vector<std::uint32_t> standard(std::begin(emitterPalette), std::end(emitterPalette));
    if (!e.colorCycle.empty()) {
        // A period that is not positive holds the first palette.
        const double turns = e.cyclePeriod > 0 ? std::floor(t_ / e.cyclePeriod) : 0.0;
        const double count = static_cast<double>(e.colorCycle.size());
        const double index = std::isfinite(turns) && turns > 0 ? std::fmod(turns, count) : 0.0;
        palette = &e.colorCycle[std::min(static_cast<std::size_t>(index), e.colorCycle.size() - 1)];
    } else {
        palette = e.colors ? &*e.colors : &standard;
    }

    double h = 1;
    if (e.reach) {
        if (e.reachNow < 0) {
            const double y = host_.artPoint(qx, qy).y();
            const double R = std::max(std::min(y - 16 * k, 10000 * k), 30 * k);
            const double hi = launchSpeed(R, e.gravity * k, e.drag, k).speed;
            const double factor = std::min(hi / k / e.v.second, 1.0);
            // Kept once found; a speed range that cannot be scaled does not ask again at every step.
            e.reachNow = std::isfinite(factor) ? std::max(factor, 0.0) : 1.0;
        }
        h = e.reachNow;
    }

    if (const std::size_t n = dithered(e.rate * env * dt_); n > 0) {
        const QPointF at = host_.artPoint(qx, qy);
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = radians(direction + rand(-1, 1) * e.spread);
            const double speed = e.glowKind ? (e.v.first + rand() * (e.v.second - e.v.first)) * k
                                            : (e.v.first * h + rand() * (e.v.second - e.v.first) * h) * k;
            P p = particle(at, angle, speed);
            p.life = e.life.first + rand() * (e.life.second - e.life.first);
            p.size = (e.glowKind ? e.r : e.width) * k;
            p.drag = e.drag;
            p.grav = e.gravity * k;
            p.kind = e.glowKind ? Kind::glow : Kind::spark;
            p.color = pick(*palette);
            if (!e.glowKind)
                p.extra = rand() < e.splits ? 1 : 0;
            add(p);
        }
    }

    if (e.glow > 0) {
        P p = particle(host_.artPoint(qx, qy), 0, 0);
        p.life = 1.5 * dt_;
        p.size = e.glow * env * k;
        p.kind = Kind::glow;
        // An empty palette glows in the show's white, as its sparks fall back to white.
        p.color = e.glowColor != 0 ? e.glowColor : (palette->empty() ? white : palette->front());
        add(p);
    }

    if (e.smoke > 0) {
        if (const std::size_t n = dithered(env * e.smoke * dt_); n > 0) {
            const QPointF at = host_.artPoint(qx, qy);
            smokePuffs(n, at, {12 * k, e.smokeLife, e.smokeR * k, -e.smokeRise * k});
        }
    }
}

void FxShow::burn(const Ev& e)
{
    const double k = k_;
    const std::vector<std::uint32_t> standard(std::begin(emitterPalette), std::end(emitterPalette));
    for (std::size_t i = 0; i < e.paths.size(); ++i) {
        const double u = (t_ - e.t0 - e.stagger * static_cast<double>(i)) / e.dur;
        if (!(u > 0 && u < 1))
            continue; // also a path whose duration is 0 and so never burns
        const QPointF b = pointOn(e.paths[i], u);
        const QPointF at = host_.artPoint(b.x(), b.y());

        std::vector<std::uint32_t> palette;
        std::uint32_t glowColour = 0xFFC85A;
        if (e.pathColors && i < e.pathColors->size() && (*e.pathColors)[i] != 0) {
            const std::uint32_t c = (*e.pathColors)[i];
            palette = {c, c, white};
            glowColour = c;
        } else {
            palette = e.colors ? *e.colors : standard;
        }

        if (const std::size_t n = dithered(e.rate * dt_); n > 0) {
            for (std::size_t j = 0; j < n; ++j) {
                const double angle = radians(e.dir + rand(-1, 1) * e.spread);
                P p = particle(at, angle, (e.v.first + rand() * (e.v.second - e.v.first)) * k);
                p.life = e.life.first + rand() * (e.life.second - e.life.first);
                p.size = e.width * k;
                p.drag = e.drag;
                p.grav = e.gravity * k;
                p.kind = Kind::spark;
                p.color = pick(palette);
                p.extra = rand() < e.splits ? 1 : 0;
                add(p);
            }
        }
        if (e.glow > 0) {
            P p = particle(at, 0, 0);
            p.life = 1.5 * dt_;
            p.size = (e.glow + 3 * std::sin(40 * t_ + static_cast<double>(i))) * k;
            p.kind = Kind::glow;
            p.color = glowColour;
            add(p);
            P core = p;
            core.size = 0.4 * e.glow * k;
            core.color = white;
            add(core);
        }
        if (e.smoke > 0) {
            if (const std::size_t n = dithered(e.smoke * dt_); n > 0) {
                smokePuffs(n, at, {12 * k, 1.3, 6 * k, -30 * k});
            }
        }
    }
}

void FxShow::hold(const Ev& e)
{
    const double env = Ev::envelope(e.env, t_);
    if (!(env > 0) || e.at.size() < 2)
        return;
    P p = particle(host_.artPoint(e.at[0], e.at[1]), 0, 0);
    p.life = 1.5 * dt_;
    p.size = (1 + std::sin(17 * t_) * std::sin(31 * t_) * e.flicker) * env * e.r * k_;
    p.kind = Kind::glow;
    p.color = e.col;
    add(p);
}

void FxShow::thrust(const Ev& e)
{
    const double env = Ev::envelope(e.env, t_);
    if (!(env > 0) || !host_.kick)
        return;
    const double r1 = rand();
    const double r2 = rand();
    const double r3 = rand();
    // The wobble is a push per step like the others, so it is scaled by the step (to its 60 Hz size): unscaled,
    // a 240 Hz display would wobble the charm four times as hard as a 60 Hz one.
    host_.kick(false, (r2 - 0.5) * e.shake * 100 * k_ * dt_, -4200 * e.frac * env * (0.85 + 0.2 * r1) * dt_,
               (r3 - 0.5) * 0.25 * 60 * dt_, 0);
}

} // namespace velmora
