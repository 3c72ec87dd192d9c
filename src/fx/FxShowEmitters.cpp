/*
 * Turns the continuing events of a show into particles and pushes, one time step at a time. The
 * emitter, hold and thrust are gated by the event's envelope at m_t, while burn works out a time
 * window for each path. Rates per second are multiplied by m_dt and passed through dithered, which
 * gives the whole count for this step. Points are found in the event's own coordinates, mapped by
 * m_host.artPoint and handed to add as particles, with sizes and speeds scaled by m_k. The emitter
 * alone changes its event, because it keeps an angle and a speed factor there between steps.
 */
#include "fx/FxShow.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

// The sustained events of a show: they act at every step inside their envelope or time window.

namespace velmora {

namespace {

constexpr double pi = std::numbers::pi;
constexpr std::uint32_t emitterPalette[] = {0xFFC85A, 0xFFF4DC, 0xFFC85A, 0xFFE45A};

double radians(double degrees)
{
    return degrees * pi / 180;
}

} // namespace

void FxShow::emitter(Ev& e)
{
    const double env = Ev::envelope(e.env, m_t);
    // Written as a negation so that an envelope that is not a number also ends the step here.
    if (!(env > 0))
        return;
    const double k = m_k;

    double qx = 0;
    double qy = 0;
    double direction = e.dir;
    // The first shape with enough numbers wins, in the order circle, line, area, point. A circle
    // holds its centre, its two radii and its turns per second.
    if (e.circle.size() >= 5) {
        // The angle is summed up step by step because the envelope also slows the turning. With
        // 0.5 turns per second, an envelope of 1 and a step of 0.02, it grows by about 0.063
        // radians.
        e.phase += e.circle[4] * 2 * pi * env * m_dt;
        // The sum carries over to later steps, so a value that is not finite would otherwise stay
        // for good.
        if (!std::isfinite(e.phase))
            e.phase = 0;
        qx = e.circle[0] + e.circle[2] * std::cos(e.phase);
        qy = e.circle[1] + e.circle[3] * std::sin(e.phase);
        // Replaces e.dir with the heading along the circle for a growing angle: at phase 0 the
        // point lies at +x from the centre and the heading is 90 degrees.
        direction = e.phase * 180 / pi + 90;
    } else if (e.line.size() >= 4) {
        const double span = e.t1 - e.t0;
        // A window shorter than 0.01, or one that ends before it starts, counts as 0.01 long,
        // which avoids a division by zero.
        double u = span >= 0.01 ? (m_t - e.t0) / span : (m_t - e.t0) / 0.01;
        u = std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 0.0;
        qx = e.line[0] + (e.line[2] - e.line[0]) * u;
        qy = e.line[1] + (e.line[3] - e.line[1]) * u;
    } else if (e.area.size() >= 4) {
        // One random point is drawn per step, so the sparks, glow and smoke of that step share it.
        qx = e.area[0] + rand() * (e.area[2] - e.area[0]);
        qy = e.area[1] + rand() * (e.area[3] - e.area[1]);
    } else if (e.at.size() >= 2) {
        qx = e.at[0];
        qy = e.at[1];
    } else {
        return;
    }

    const std::vector<std::uint32_t>* palette = nullptr;
    // The palette pointer may point at this vector, so it has to live to the end of the function.
    const std::vector<std::uint32_t> standard(std::begin(emitterPalette), std::end(emitterPalette));
    if (!e.colorCycle.empty()) {
        // A period that is not positive holds the first palette.
        const double turns = e.cyclePeriod > 0 ? std::floor(m_t / e.cyclePeriod) : 0.0;
        const double count = static_cast<double>(e.colorCycle.size());
        // With a period of 2 and three palettes, time 9 gives 4 full turns and 4 mod 3 = 1, the
        // second palette.
        const double index = std::isfinite(turns) && turns > 0 ? std::fmod(turns, count) : 0.0;
        palette = &e.colorCycle[std::min(static_cast<std::size_t>(index), e.colorCycle.size() - 1)];
    } else {
        palette = e.colors ? &*e.colors : &standard;
    }

    double h = 1;
    if (e.reach) {
        // A negative reachNow means the factor is still to be found. It is taken from the
        // emitter's position at its first active step and does not follow later movement.
        if (e.reachNow < 0) {
            const double y = m_host.artPoint(qx, qy).y();
            const double R = std::max(std::min(y - 16 * k, 10000 * k), 30 * k);
            const double hi = launchSpeed(R, e.gravity * k, e.drag, k).speed;
            // The factor only ever slows the sparks: a launch speed of 600 (with k = 1) against a
            // top speed of 800 gives 0.75, and one of 900 gives 1.
            const double factor = std::min(hi / k / e.v.second, 1.0);
            // Kept once found; a speed range that cannot be scaled does not ask again at every step.
            e.reachNow = std::isfinite(factor) ? std::max(factor, 0.0) : 1.0;
        }
        h = e.reachNow;
    }

    if (const std::size_t n = dithered(e.rate * env * m_dt); n > 0) {
        const QPointF at = m_host.artPoint(qx, qy);
        for (std::size_t i = 0; i < n; ++i) {
            // The spread is in degrees to either side of the direction, not the full width of the
            // fan.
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
        P p = particle(m_host.artPoint(qx, qy), 0, 0);
        // The glow is added afresh at each step, so its life is just long enough to bridge the gap
        // to the next one without many piling up.
        p.life = 1.5 * m_dt;
        p.size = e.glow * env * k;
        p.kind = Kind::glow;
        // An empty palette glows in the show's white, as its sparks fall back to white.
        p.color = e.glowColor != 0 ? e.glowColor : (palette->empty() ? white : palette->front());
        add(p);
    }

    if (e.smoke > 0) {
        if (const std::size_t n = dithered(env * e.smoke * m_dt); n > 0) {
            const QPointF at = m_host.artPoint(qx, qy);
            smokePuffs(n, at, {12 * k, e.smokeLife, e.smokeR * k, -e.smokeRise * k});
        }
    }
}

// Path i burns for e.dur from t0 + i * stagger: with t0 = 1, stagger 0.5 and duration 2, the third
// path burns from 2 to 4 and is halfway at 3. drawBurnt computes the same fraction for the burnt
// line, so the two must change together for the sparks to stay at its tip.
void FxShow::burn(const Ev& e)
{
    const double k = m_k;
    const std::vector<std::uint32_t> standard(std::begin(emitterPalette), std::end(emitterPalette));
    for (std::size_t i = 0; i < e.paths.size(); ++i) {
        const double u = (m_t - e.t0 - e.stagger * static_cast<double>(i)) / e.dur;
        if (!(u > 0 && u < 1))
            continue; // also a path whose duration is 0 and so never burns
        const QPointF b = pointOn(e.paths[i], u);
        const QPointF at = m_host.artPoint(b.x(), b.y());

        std::vector<std::uint32_t> palette;
        std::uint32_t glowColour = 0xFFC85A;
        // A path colour of 0 counts as none, and so does an index past the end of the list; both
        // fall back to the event's palette.
        if (e.pathColors && i < e.pathColors->size() && (*e.pathColors)[i] != 0) {
            const std::uint32_t c = (*e.pathColors)[i];
            palette = {c, c, white};
            glowColour = c;
        } else {
            palette = e.colors ? *e.colors : standard;
        }

        if (const std::size_t n = dithered(e.rate * m_dt); n > 0) {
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
            p.life = 1.5 * m_dt;
            // The path index shifts the pulse, so paths burning together do not swell in step. The
            // white core below keeps a steady size.
            p.size = (e.glow + 3 * std::sin(40 * m_t + static_cast<double>(i))) * k;
            p.kind = Kind::glow;
            p.color = glowColour;
            add(p);
            P core = p;
            core.size = 0.4 * e.glow * k;
            core.color = white;
            add(core);
        }
        if (e.smoke > 0) {
            if (const std::size_t n = dithered(e.smoke * m_dt); n > 0) {
                // Life, size and rise are fixed here; the event's smokeLife, smokeR and smokeRise
                // apply to emitter only.
                smokePuffs(n, at, {12 * k, 1.3, 6 * k, -30 * k});
            }
        }
    }
}

void FxShow::hold(const Ev& e)
{
    const double env = Ev::envelope(e.env, m_t);
    if (!(env > 0) || e.at.size() < 2)
        return;
    P p = particle(m_host.artPoint(e.at[0], e.at[1]), 0, 0);
    p.life = 1.5 * m_dt;
    // The product of the sines stays within -1...1, so a flicker of 0.2 keeps the size between 0.8
    // and 1.2 times its steady value.
    p.size = (1 + std::sin(17 * m_t) * std::sin(31 * m_t) * e.flicker) * env * e.r * m_k;
    p.kind = Kind::glow;
    p.color = e.col;
    add(p);
}

void FxShow::thrust(const Ev& e)
{
    const double env = Ev::envelope(e.env, m_t);
    if (!(env > 0) || !m_host.kick)
        return;
    // The numbers are drawn before the call because C++ leaves the order of evaluating arguments
    // open, which could swap their roles. The envelope scales only the main push; the wobbles have
    // full strength whenever it is above zero.
    const double r1 = rand();
    const double r2 = rand();
    const double r3 = rand();
    // The wobble is a push per step like the others, so it is scaled by the step (to its 60 Hz size): unscaled,
    // a 240 Hz display would wobble the charm four times as hard as a 60 Hz one.
    m_host.kick(false, (r2 - 0.5) * e.shake * 100 * m_k * m_dt, -4200 * e.frac * env * (0.85 + 0.2 * r1) * m_dt,
                (r3 - 0.5) * 0.25 * 60 * m_dt, 0);
}

} // namespace velmora
