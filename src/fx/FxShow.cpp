#include "fx/FxShow.hpp"

#include "fx/FxData.hpp"
#include "fx/FxSounds.hpp"
#include "fx/ShowKeys.hpp"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {

constexpr double pi = std::numbers::pi;

bool finite(const FxShow::P& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.vx) && std::isfinite(p.vy)
           && std::isfinite(p.age) && std::isfinite(p.life) && std::isfinite(p.size) && std::isfinite(p.drag)
           && std::isfinite(p.grav);
}

} // namespace

FxShow::FxShow(Host host, FxSounds& sounds, ShowRandom random)
    : host_(std::move(host)), sounds_(sounds), random_(std::move(random))
{}

// MARK: start, step, end

bool FxShow::start(const std::optional<QJsonObject>& description)
{
    if (!description || active_)
        return false;
    const QJsonObject& d = *description;
    if (!lastShow_ || !FxData::same(*lastShow_, d)) {
        lastShow_ = d;
        variant_ = -1;
    }

    events_.clear();
    read(d.value(QStringLiteral("events")));
    const QJsonValue variants = d.value(QStringLiteral("variants"));
    if (variants.isArray() && !variants.toArray().isEmpty()) {
        const QJsonArray list = variants.toArray();
        variant_ = static_cast<int>((static_cast<qsizetype>(variant_) + 1) % list.size());
        read(list.at(variant_));
    }

    fuse_.reset();
    if (const auto fuse = FxData::floats(d, QStringLiteral("fuse")); fuse && fuse->size() > 4)
        fuse_ = std::vector<double>(fuse->begin(), fuse->end());

    // The length and the room are the description's, within reason: a show never outlasts maxLength and
    // never asks for a repaint of more than a few charm sizes around the charm.
    const double length = FxData::f(d, QStringLiteral("length"), 3);
    end_ = std::isfinite(length) ? std::min(length, maxLength) : 3;
    const double room = FxData::f(d, QStringLiteral("room"), 1.1);
    roomOf_ = std::isfinite(room) ? std::clamp(room, 0.0, 6.0) : 1.1;

    active_ = true;
    t_ = 0;
    prevT_ = 0;
    dt_ = 0;
    ps_.clear();
    pending_.clear();

    if (fuse_) {
        const QString fizz = QStringLiteral("fizz");
        sounds_.stopLoop(fizz);
        sounds_.play(fizz, 0.55, 1, true);
    }
    return true;
}

void FxShow::read(const QJsonValue& events)
{
    if (!events.isArray())
        return;
    for (const QJsonValue& e : events.toArray())
        if (e.isObject())
            events_.push_back(Ev::read(e.toObject()));
}

void FxShow::step(double s)
{
    if (!active_)
        return;
    const double size = host_.size ? host_.size() : 148.0;
    k_ = std::isfinite(size) && size > 0 ? size / 148 : 1;
    dt_ = std::isfinite(s) && s > 0 ? std::min(0.05, s) : 0.0;
    prevT_ = t_;
    t_ += dt_;

    if (fuse_) {
        const double T = (*fuse_)[4];
        if (T > t_)
            burnFuse();
        if ((prevT_ < T && T <= t_) || (T <= 0 && prevT_ == 0 && t_ > 0))
            sounds_.stopLoop(QStringLiteral("fizz"));
    }

    for (Ev& e : events_)
        run(e);

    advance();

    if ((t_ >= end_ && ps_.empty()) || t_ >= maxLength) {
        active_ = false;
        ps_.clear();
        sounds_.stopLoops();
    }
}

void FxShow::stop()
{
    active_ = false;
    ps_.clear();
    pending_.clear();
}

void FxShow::advance()
{
    const double dt = dt_;
    const double k = k_;
    rebuilding_ = true;
    pending_.clear();
    std::vector<P> next;
    next.reserve(ps_.size());
    for (P p : ps_) {
        const double a = p.age + dt;
        if (a >= p.life) {
            if (p.kind == Kind::star) {
                p.age = a;
                starEnds(p);
            }
            continue;
        }
        const double E = std::exp(-p.drag * dt);
        p.vx *= E;
        p.vy = p.vy * E + p.grav * dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.age = a;
        if (!finite(p))
            continue; // absurd data: a particle that left the numbers behind is gone
        if (p.kind == Kind::star) {
            if (rand() < 70 * dt) {
                P trail;
                trail.x = p.x;
                trail.y = p.y;
                const double r = rand();
                trail.vx = 0.1 * p.vx + k * (r - 0.5) * 30;
                trail.vy = 0.1 * p.vy + k * 20;
                trail.life = 0.2 + 0.25 * rand();
                trail.size = 0.35 * p.size;
                trail.drag = 2;
                trail.grav = 90 * k;
                trail.kind = Kind::spark;
                trail.color = (bits64() & 1) ? p.color : white;
                add(trail);
            }
        } else if (p.kind == Kind::spark && p.extra == 1 && a > p.life * 0.5) {
            const int count = 2 + static_cast<int>(bits64() & 1);
            for (int i = 0; i < count; ++i) {
                const double angle = rand(0, 2 * pi);
                P s = particle({p.x, p.y}, angle, (40 + rand(0, 70)) * k);
                s.life = 0.08 + 0.1 * rand();
                s.size = 0.7 * p.size;
                s.drag = 3;
                s.grav = 60 * k;
                s.kind = Kind::spark;
                s.color = p.color;
                add(s);
            }
            p.life = a + 0.03;
            p.extra = 0;
        }
        next.push_back(p);
    }
    ps_ = std::move(next);
    rebuilding_ = false;
    // Trails, sparklets and the bursts of stars that died in this step join the list, while it has room.
    for (const P& p : pending_) {
        if (ps_.size() >= maxParticles)
            break;
        ps_.push_back(p);
    }
    pending_.clear();
}

// MARK: particles

std::size_t FxShow::roomLeft() const
{
    const std::size_t held = rebuilding_ ? pending_.size() : ps_.size();
    return held >= maxParticles ? 0 : maxParticles - held;
}

bool FxShow::add(const P& p)
{
    if (!finite(p))
        return false;
    std::vector<P>& into = rebuilding_ ? pending_ : ps_;
    if (into.size() >= maxParticles)
        return false;
    into.push_back(p);
    return true;
}

std::size_t FxShow::countOf(double x) const
{
    // Compared as doubles first, so 1e12, infinities and NaN never reach an integer conversion.
    if (!(x >= 1))
        return 0;
    const double room = static_cast<double>(roomLeft());
    return x >= room ? static_cast<std::size_t>(room) : static_cast<std::size_t>(x);
}

std::size_t FxShow::dithered(double x)
{
    if (!(x > 0))
        return 0;
    const double room = static_cast<double>(roomLeft());
    if (x >= room) {
        return static_cast<std::size_t>(room);
    }
    // The fraction becomes the chance of one more, so low rates hold on average. A rate of 90 a
    // second at 1/60 s is 1.5, which gives one or two with equal chance.
    const double whole = std::floor(x);
    const std::size_t n = static_cast<std::size_t>(whole) + (x - whole > rand() ? 1 : 0);
    return std::min(n, static_cast<std::size_t>(room));
}

std::uint32_t FxShow::pick(const std::vector<std::uint32_t>& palette)
{
    if (palette.empty())
        return 0xFFFFFF;
    const auto i = static_cast<std::size_t>(rand() * static_cast<double>(palette.size()));
    // A random value of exactly 1 would index one past the end; the limit turns it into the last
    // colour.
    return palette[std::min(i, palette.size() - 1)];
}

double FxShow::ringAngle(std::size_t i, std::size_t n, double r0)
{
    // Each particle strays at most 0.3 of a slot, so neighbours stay at least 0.4 of a slot apart
    // and keep their order. r0 turns the whole ring and must be the same for all its particles; n
    // must not be 0.
    return 2 * pi * (static_cast<double>(i) + r0 + rand(-0.3, 0.3)) / static_cast<double>(n);
}

FxShow::P FxShow::particle(QPointF at, double angle, double speed) const
{
    // Angle 0 points right and, with y down, -90 degrees points up. The life is still 0 here, so
    // the caller has to set it or the particle is removed at the next advance().
    P p;
    p.x = at.x();
    p.y = at.y();
    p.vx = std::cos(angle) * speed;
    p.vy = std::sin(angle) * speed;
    return p;
}

QPointF FxShow::pointOn(const std::vector<double>& path, double u)
{
    const std::size_t n = path.size();
    if (n == 0)
        return {0, 0};
    if (n == 1)
        return {path[0], 0};
    if (n < 4)
        return {path[0], path[1]};
    // Integer division ignores an odd trailing number.
    const std::size_t points = n / 2;
    double total = 0;
    for (std::size_t i = 1; i < points; ++i)
        total += std::hypot(path[2 * i] - path[2 * i - 2], path[2 * i + 1] - path[2 * i - 1]);
    // The distance left to walk. For (0,0), (3,4), (3,14) the total is 15; u = 0.6 gives 9, the
    // first segment takes 5, and the remaining 4 of 10 lands at (3,8).
    double d = u * total;
    std::size_t seg = 1;
    double l = 0;
    for (; seg < points; ++seg) {
        l = std::hypot(path[2 * seg] - path[2 * seg - 2], path[2 * seg + 1] - path[2 * seg - 1]);
        // Stopping at the last segment keeps the index valid when rounding leaves a little
        // distance over; the fraction below is then limited to 1.
        if (l >= d || seg == points - 1)
            break;
        d -= l;
    }
    // Repeated points make a segment of length 0, which must not be divided by.
    const double f = l <= 0 ? 0 : std::min(d / l, 1.0);
    const double ax = path[2 * seg - 2], ay = path[2 * seg - 1];
    const double bx = path[2 * seg], by = path[2 * seg + 1];
    return {ax + (bx - ax) * f, ay + (by - ay) * f};
}

namespace {

// Sparks of a dying star's burst.
constexpr double burstSpeedLow = 120;
constexpr double burstSpeedSpan = 80;
constexpr double burstLifeLow = 0.9;
constexpr double burstLifeSpan = 0.4;
constexpr double burstDrag = 1.4;
constexpr double burstGravity = 110;

struct Climb {
    double up = 0;
    double time = 0;
};

// A body thrown straight up at `speed` against gravity g and drag, in ticks of 1/120 s, until it stops
// rising or `seconds` have passed.
Climb climb(double speed, double g, double drag, double seconds)
{
    Climb c;
    if (!(speed > 0))
        return c;
    const double damping = std::exp(-drag / 120);
    double v = speed;
    const int ticks = int(std::lround(seconds * 120));
    for (int tick = 1; tick <= ticks; ++tick) {
        v = v * damping - g / 120;
        c.up += v / 120;
        c.time = tick / 120.0;
        if (v <= 0)
            break;
    }
    return c;
}

} // namespace

FxShow::Launch FxShow::launchSpeed(double rise, double g, double drag, double k)
{
    double lo = 0;
    double hi = 4000 * k;
    double apex = 0;
    for (int i = 0; i < 18; ++i) {
        const double mid = (lo + hi) / 2;
        const Climb c = climb(mid, g, drag, 4);
        if (c.up < rise) {
            lo = mid;
        } else {
            hi = mid;
            apex = c.time;
        }
    }
    return {hi, apex};
}

double FxShow::burstRise(double k)
{
    return std::max(
        0.0, climb((burstSpeedLow + burstSpeedSpan) * k, burstGravity * k, burstDrag, burstLifeLow + burstLifeSpan).up);
}

double FxShow::cometRise(double y, double top, double wanted, bool bursts, double k)
{
    // A burst at the top edge would be drawn over the panel and half off the screen.
    const double room = y - top - 16 * k - (bursts ? burstRise(k) : 0);
    return std::max(std::min(room, wanted), std::min(30 * k, std::max(room, 0.0)));
}

void FxShow::smokePuffs(std::size_t n, QPointF at, Puffs recipe, const std::optional<ShowEvent::Palette>& colours)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Speed varies from 0.3 to 1 times the recipe's, life from 0.8 to 1.2 times and size from
        // 0.7 to 1.3 times. A negative gravity in the recipe makes the smoke drift up.
        const double angle = rand(0, 2 * pi);
        P p = particle(at, angle, (0.3 + 0.7 * rand()) * recipe.speed);
        p.life = (0.8 + 0.4 * rand()) * recipe.life;
        p.size = (0.7 + 0.6 * rand()) * recipe.size;
        p.drag = 2.5;
        p.grav = recipe.grav;
        p.kind = Kind::smoke;
        p.color = colours ? pick(*colours) : smokeGrey;
        add(p);
    }
}

// MARK: the fuse

void FxShow::burnFuse()
{
    const std::vector<double>& f = *fuse_;
    const double u = t_ / f[4];
    const double bx = f[0] + (f[2] - f[0]) * u;
    const double by = f[1] + (f[3] - f[1]) * u;
    const double k = k_;
    if (const std::size_t n = dithered(90 * dt_); n > 0) {
        const QPointF at = host_.artPoint(bx, by);
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = radians(rand(-1, 1) * 120 - 90);
            P p = particle(at, angle, (40 + 90 * rand()) * k);
            p.life = 0.12 + 0.2 * rand();
            p.size = 1.2 * k;
            p.drag = 1.5;
            p.grav = 260 * k;
            p.kind = Kind::spark;
            p.color = pick({std::begin(flame), std::end(flame)});
            add(p);
        }
    }
    if (const std::size_t n = dithered(7 * dt_); n > 0) {
        const QPointF at = host_.artPoint(bx, by);
        smokePuffs(n, at, {12 * k, 0.9, 5 * k, -22 * k});
    }
}

// MARK: one-shot actions

bool FxShow::due(const Ev& e) const
{
    return (prevT_ < e.t && e.t <= t_) || (e.t <= 0 && prevT_ == 0 && t_ > 0);
}

std::optional<QPointF> FxShow::point(const Ev& e) const
{
    if (e.at.size() < 2)
        return std::nullopt;
    QPointF p = host_.artPoint(e.at[0], e.at[1]);
    if (e.offset.size() >= 2)
        p += QPointF(e.offset[0], e.offset[1]) * k_;
    return p;
}

void FxShow::run(Ev& e)
{
    const QString& type = e.type;
    if (type == u"emit")
        return emitter(e);
    if (type == u"burn")
        return burn(e);
    if (type == u"hold")
        return hold(e);
    if (type == u"thrust")
        return thrust(e);
    if (!due(e))
        return;
    if (type == u"sound") {
        if (e.name)
            sounds_.play(e.name, e.vol, e.pitch, false);
    } else if (type == u"loop") {
        if (e.name) {
            sounds_.stopLoop(*e.name);
            sounds_.play(e.name, e.vol, 1, true);
        }
    } else if (type == u"unloop") {
        if (e.name)
            sounds_.stopLoop(*e.name);
    } else if (type == u"kick") {
        kick(e);
    } else if (type == u"comet") {
        comet(e);
    } else if (const std::optional<QPointF> p = point(e)) {
        if (type == u"glow")
            glow(e, *p);
        else if (type == u"ring")
            ring(e, *p);
        else if (type == QLatin1String(ShowKeys::blast))
            blast(e, *p);
        else if (type == u"pop")
            pop(e, *p);
        else if (type == u"bits")
            bits(e, *p);
        else if (type == u"smoke")
            smoke(e, *p);
        else if (type == u"flower")
            flower(e, *p);
    }
}

void FxShow::kick(const Ev& e)
{
    const double s = e.random ? ((bits64() & 1) ? -1.0 : 1.0) : 1.0;
    if (host_.kick)
        host_.kick(e.away, e.v.first * s * k_, e.v.second * k_, e.spin * s, e.twist);
}

void FxShow::glow(const Ev& e, QPointF at)
{
    P p = particle(at, 0, 0);
    p.life = e.life.first;
    p.size = e.r * k_;
    p.kind = Kind::glow;
    p.color = e.col;
    add(p);
}

void FxShow::ring(const Ev& e, QPointF at)
{
    const std::size_t n = countOf(e.n);
    if (n == 0)
        return;
    // Spaced by the whole count the data asks for, even when the list has room for fewer.
    const auto spacing = static_cast<std::size_t>(std::min(std::floor(e.n), 1e9));
    const double r0 = rand();
    const std::vector<std::uint32_t> palette =
        e.colors ? *e.colors : std::vector<std::uint32_t>(std::begin(flame), std::end(flame));
    for (std::size_t i = 0; i < n; ++i) {
        const double angle = ringAngle(i, spacing, r0);
        P p = particle(at, angle, (e.v.first + rand() * (e.v.second - e.v.first)) * k_);
        p.life = e.life.first + rand() * (e.life.second - e.life.first);
        p.size = e.width * k_ * (e.glowKind ? 3 : 1);
        p.drag = e.drag;
        p.grav = e.gravity * k_;
        p.kind = e.glowKind ? Kind::glow : Kind::spark;
        p.color = pick(palette);
        add(p);
    }
}

void FxShow::blast(const Ev& e, QPointF at)
{
    const double pw = e.power;
    const double k = k_;
    sounds_.play(QStringLiteral("bang"), 1, pw > 1 ? 0.9 : 1, false);

    P white1 = particle(at, 0, 0);
    white1.life = 0.35;
    white1.size = 150 * pw * k;
    white1.kind = Kind::glow;
    white1.color = white;
    add(white1);
    P orange = white1;
    orange.life = 0.4;
    orange.size = 105 * pw * k;
    orange.color = 0xFF9A3C;
    add(orange);

    if (const std::size_t n = countOf(e.n); n > 0) {
        const auto spacing = static_cast<std::size_t>(std::min(std::floor(e.n), 1e9));
        const double r0 = rand();
        const std::vector<std::uint32_t> palette =
            e.colors ? *e.colors : std::vector<std::uint32_t>{0xFFC85A, 0xFFF4DC, 0xFF9A3C};
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = ringAngle(i, spacing, r0);
            P p = particle(at, angle, (240 * pw + rand() * 260 * pw) * k);
            p.life = 0.55 + 0.4 * rand();
            p.size = 1.8 * k;
            p.drag = 4;
            p.grav = 260 * k;
            p.kind = Kind::spark;
            p.color = pick(palette);
            add(p);
        }
    }
    smokePuffs(14, at, {70 * pw * k, 2.2, 22 * pw * k, -18 * k});
}

void FxShow::pop(const Ev& e, QPointF at)
{
    const double pw = e.power;
    const double k = k_;
    sounds_.play(QStringLiteral("pop"), 0.5 + 0.4 * pw, 0.85 + 0.4 * rand(), false);

    P flash = particle(at, 0, 0);
    flash.life = 0.14;
    flash.size = 46 * pw * k;
    flash.kind = Kind::glow;
    flash.color = white;
    add(flash);

    if (const std::size_t n = countOf(14 * pw); n > 0) {
        const auto spacing = static_cast<std::size_t>(std::min(std::floor(14 * pw), 1e9));
        const double r0 = rand();
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = ringAngle(i, spacing, r0);
            P p = particle(at, angle, (140 + 140 * rand()) * k);
            p.life = 0.2 + 0.2 * rand();
            p.size = 1.3 * k;
            p.drag = 3;
            p.grav = 200 * k;
            p.kind = Kind::spark;
            p.color = pick({std::begin(flame), std::end(flame)});
            add(p);
        }
    }
    if (const std::size_t n = countOf(9 * pw); n > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = rand(0, 2 * pi);
            P p = particle(at, angle, (60 + 140 * rand()) * k);
            p.vy -= 40 * k;
            p.life = 1.2 + rand();
            p.size = (4 + 3 * rand()) * k;
            p.drag = 3.2;
            p.grav = 110 * k;
            p.kind = Kind::bit;
            p.color = paper[bits64() >> 62];
            add(p);
        }
    }
    smokePuffs(2, at, {25 * k, 1.3, 12 * pw * k, -22 * k});
}

void FxShow::bits(const Ev& e, QPointF at)
{
    const std::size_t n = countOf(e.n);
    const std::vector<std::uint32_t> palette =
        e.colors ? *e.colors : std::vector<std::uint32_t>(std::begin(paper), std::end(paper));
    for (std::size_t i = 0; i < n; ++i) {
        const double angle = e.cone > 0 ? radians(rand(-1, 1) * e.cone - 90) : rand(0, 2 * pi);
        P p = particle(at, angle, (e.v.first + rand() * (e.v.second - e.v.first)) * k_);
        if (e.cone <= 0)
            p.vy -= 40 * k_;
        p.life = e.life.first + rand() * (e.life.second - e.life.first);
        p.size = (3.5 + 3 * rand()) * k_ * (e.streamers && i % 6 == 0 ? 2.2 : 1);
        p.drag = e.drag;
        p.grav = e.gravity * k_;
        p.kind = Kind::bit;
        p.color = pick(palette);
        add(p);
    }
}

void FxShow::smoke(const Ev& e, QPointF at)
{
    const std::size_t n = countOf(e.n);
    smokePuffs(n, at, {e.spread * k_, e.life.first, e.r * k_, -e.rise * k_}, e.colors);
}

void FxShow::flower(const Ev& e, QPointF at)
{
    const std::size_t n = countOf(e.n);
    const double spacing = std::floor(std::min(e.n, 1e9));
    for (std::size_t i = 0; i < n; ++i) {
        const double angle = 2 * pi * (static_cast<double>(i) + rand(0, 0.4)) / spacing;
        P p = particle(at, angle, (0.94 + 0.12 * rand()) * e.v.first * k_);
        p.life = 1.8 + 0.4 * rand();
        p.size = 2.5 * k_;
        p.drag = 1.2;
        p.grav = 60 * k_;
        p.kind = Kind::star;
        p.color = e.col;
        add(p);
    }
}

void FxShow::comet(const Ev& e)
{
    if (e.at.size() < 2)
        return;
    const double k = k_;
    const QPointF from = host_.artPoint(e.at[0], e.at[1]);
    double vy = 0;
    double base = 0;
    if (e.height > 0) {
        const double H = e.height * (0.9 + 0.15 * rand());
        const QRectF area = host_.visibleArea ? host_.visibleArea() : QRectF();
        const double top = area.isEmpty() ? 0 : area.top();
        const double R = cometRise(from.y(), top, H * k, e.burst != 0, k);
        const Launch launch = launchSpeed(R, e.gravity * k, e.drag, k);
        vy = -launch.speed;
        base = std::max(launch.apex, 0.2);
    } else {
        vy = e.vyUp * k;
    }
    P p;
    p.x = from.x();
    p.y = from.y();
    p.vx = (e.vxR.first + rand() * (e.vxR.second - e.vxR.first)) * k;
    p.vy = vy;
    p.life = base + e.lifeAdd;
    p.size = e.r * k;
    p.drag = e.drag;
    p.grav = e.gravity * k;
    p.kind = Kind::star;
    p.color = e.col;
    p.extra = e.burst;
    add(p);
}

void FxShow::starEnds(const P& star)
{
    const double k = k_;
    P flash = particle({star.x, star.y}, 0, 0);
    flash.kind = Kind::glow;
    if (star.extra == 0) {
        flash.size = 1.6 * star.size;
        flash.life = 0.12;
        flash.color = white;
        add(flash);
        return;
    }
    const std::uint32_t c = star.extra;
    flash.size = 34 * k;
    flash.life = 0.2;
    flash.color = c;
    add(flash);
    const std::uint32_t colours[] = {c, c, c, white};
    const double r0 = rand();
    for (std::size_t i = 0; i < 34; ++i) {
        const double angle = ringAngle(i, 34, r0);
        P p = particle({star.x, star.y}, angle, (burstSpeedLow + burstSpeedSpan * rand()) * k);
        p.life = burstLifeLow + burstLifeSpan * rand();
        p.size = 1.7 * k;
        p.drag = burstDrag;
        p.grav = burstGravity * k;
        p.kind = Kind::spark;
        p.color = colours[bits64() >> 62];
        add(p);
    }
    // Heard even when the list had no room for the sparks.
    sounds_.play(QStringLiteral("burst"), 0.55, 0.9 + 0.3 * rand(), false);
}

} // namespace velmora
