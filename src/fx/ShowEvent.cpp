#include "fx/ShowEvent.hpp"

#include "fx/FxData.hpp"
#include "fx/ShowKeys.hpp"

#include <QJsonArray>

#include <cmath>

namespace velmora {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

using FxData::number;

bool flag(const QJsonObject& o, const char* name)
{
    const std::optional<double> value = FxData::number(o.value(key(name)));
    return value && *value != 0;
}

// A value that is not finite becomes 0 instead of being dropped, because the users of these lists
// go by position: a lost entry would shift all that follow.
std::vector<double> list(const QJsonObject& o, const char* name)
{
    const std::optional<QList<double>> values = FxData::floats(o, key(name));
    if (!values)
        return {};
    std::vector<double> out;
    out.reserve(values->size());
    for (double x : *values)
        out.push_back(std::isfinite(x) ? x : 0.0);
    return out;
}

// A single number serves as both ends, so 5 gives {5, 5}. An array needs at least two entries, and
// one that is not a number, even beyond the second, rejects it as a whole. The ends are not
// sorted.
ShowEvent::Range range(const QJsonObject& o, const char* name, ShowEvent::Range fallback)
{
    const QJsonValue value = o.value(key(name));
    if (const std::optional<double> single = value.isArray() ? std::nullopt : FxData::number(value))
        return std::isfinite(*single) ? ShowEvent::Range{*single, *single} : fallback;
    if (!value.isArray())
        return fallback;
    const QJsonArray array = value.toArray();
    if (array.size() < 2)
        return fallback;
    for (const QJsonValue& element : array)
        if (!FxData::number(element))
            return fallback;
    const double lo = *FxData::number(array.at(0));
    const double hi = *FxData::number(array.at(1));
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return fallback;
    return {lo, hi};
}

// No palette is kept apart from an empty one: the emitters use their standard colours only when
// there is none.
std::optional<ShowEvent::Palette> palette(const QJsonObject& o, const char* name)
{
    const std::optional<QList<std::uint32_t>> colours = FxData::colors(o, key(name), std::nullopt);
    if (!colours)
        return std::nullopt;
    return ShowEvent::Palette(colours->begin(), colours->end());
}

// Flattens the points to x, y, x, y. A malformed point becomes 0, 0 so that there are still two
// numbers per point: [[1,2],[7],[4,5]] gives 1, 2, 0, 0, 4, 5.
std::vector<double> path(const QJsonValue& value)
{
    std::vector<double> flat;
    if (!value.isArray())
        return flat;
    for (const QJsonValue& point : value.toArray()) {
        double x = 0;
        double y = 0;
        const QJsonArray pair = point.toArray();
        if (point.isArray() && pair.size() >= 2) {
            const std::optional<double> px = FxData::number(pair.at(0));
            const std::optional<double> py = FxData::number(pair.at(1));
            if (px && py && std::isfinite(*px) && std::isfinite(*py)) {
                x = *px;
                y = *py;
            }
        }
        flat.push_back(x);
        flat.push_back(y);
    }
    return flat;
}

} // namespace

ShowEvent ShowEvent::read(const QJsonObject& o)
{
    ShowEvent e;
    const QJsonValue type = o.value(QStringLiteral("do"));
    e.type = type.isString() ? type.toString() : QString();

    e.t = number(o, "t", 0);
    // An event with only t = 2 starts and ends at 2. One with t0 = 1 and t1 = 4 and no envelope of
    // four numbers gets {1, 1, 4, 4}, which is full strength in between without ramps.
    e.t0 = number(o, "t0", e.t);
    e.t1 = number(o, "t1", e.t0);
    const std::vector<double> env = list(o, "env");
    if (env.size() == 4)
        e.env = {env[0], env[1], env[2], env[3]};
    else
        e.env = {e.t0, e.t0, e.t1, e.t1};

    e.at = list(o, "at");
    e.offset = list(o, "offset");
    e.line = list(o, "line");
    e.circle = list(o, "circle");
    e.area = list(o, "area");

    e.v = range(o, "v", e.v);
    e.life = range(o, "life", e.life);
    e.vxR = range(o, "vx", e.vxR);

    const QJsonValue paths = o.value(QStringLiteral("paths"));
    const QJsonValue single = o.value(QStringLiteral("path"));
    // An array under "paths" wins even when it is empty. A lone path is stored as a list of one,
    // so burning and drawing handle a single form.
    if (paths.isArray()) {
        for (const QJsonValue& p : paths.toArray())
            e.paths.push_back(path(p));
    } else if (single.isArray()) {
        e.paths.push_back(path(single));
    }

    e.colors = palette(o, "colors");
    e.pathColors = palette(o, ShowKeys::pathColors);

    const QJsonValue cycle = o.value(QStringLiteral("colorCycle"));
    if (cycle.isArray()) {
        for (const QJsonValue& element : cycle.toArray()) {
            // An entry that is not an array gives an empty palette but keeps its place, so the
            // timing of the cycle does not change.
            Palette p;
            for (const QJsonValue& c : element.toArray())
                p.push_back(FxData::color(c, 0xFFF4DC));
            e.colorCycle.push_back(std::move(p));
        }
    }

    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue sound = o.value(QStringLiteral("sound"));
    // The "sound" key is looked at only when "name" is not a string; an empty name still wins.
    if (name.isString())
        e.name = name.toString();
    else if (sound.isString())
        e.name = sound.toString();

    // Each call passes the field's present value as the fallback, so an absent key leaves the
    // default that e was created with.
    e.vol = number(o, "vol", e.vol);
    e.pitch = number(o, ShowKeys::pitch, e.pitch);
    e.n = number(o, "n", e.n);
    e.r = number(o, "r", e.r);
    e.width = number(o, ShowKeys::width, e.width);
    e.gravity = number(o, "gravity", e.gravity);
    e.drag = number(o, "drag", e.drag);
    e.rate = number(o, "rate", e.rate);
    e.dir = number(o, "dir", e.dir);
    e.spread = number(o, "spread", e.spread);
    e.splits = number(o, "splits", e.splits);
    e.power = number(o, "power", e.power);
    e.spin = number(o, "spin", e.spin);
    e.twist = number(o, ShowKeys::twist, e.twist);
    e.height = number(o, "height", e.height);
    e.frac = number(o, "frac", e.frac);
    e.shake = number(o, "shake", e.shake);
    e.stagger = number(o, "stagger", e.stagger);
    e.dur = number(o, "dur", e.dur);
    e.glow = number(o, "glow", e.glow);
    e.smoke = number(o, ShowKeys::smokeRate, e.smoke);
    e.cone = number(o, "cone", e.cone);
    e.rise = number(o, "rise", e.rise);
    e.cyclePeriod = number(o, "cyclePeriod", e.cyclePeriod);
    e.flicker = number(o, "flicker", e.flicker);
    e.lifeAdd = number(o, "lifeAdd", e.lifeAdd);
    e.charWidth = number(o, ShowKeys::charWidth, e.charWidth);
    e.smokeR = number(o, "smokeR", e.smokeR);
    e.smokeLife = number(o, "smokeLife", e.smokeLife);
    e.smokeRise = number(o, "smokeRise", e.smokeRise);
    e.vyUp = number(o, "vy", e.vyUp);
    e.col = FxData::color(o.value(key(ShowKeys::color)), 0xFFF4DC);
    // Here 0 means not set, and the emitter then glows in the first colour of its palette.
    e.glowColor = FxData::color(o.value(key(ShowKeys::glowColor)), 0);
    e.burst = FxData::color(o.value(QStringLiteral("burst")), 0);

    e.away = flag(o, "away");
    e.random = flag(o, "random");
    e.reach = flag(o, "reach");
    e.glowKind = o.value(QStringLiteral("kind")) == QJsonValue(QStringLiteral("glow"));
    e.streamers = flag(o, ShowKeys::streamers);

    // These two are running state rather than input: -1 tells the emitter to work out its speed
    // factor at the first step that needs it, and the phase is its angle on the circle.
    e.reachNow = -1;
    e.phase = 0;
    return e;
}

// Strength is 0 up to a, rises to 1 at b, holds until c and falls back to 0 at d. With {1, 2, 4,
// 6}, time 1.5 gives 0.5, time 3 gives 1 and time 5 gives 0.5.
double ShowEvent::envelope(const std::array<double, 4>& env, double t)
{
    const auto [a, b, c, d] = env;
    if (a >= t || t >= d)
        return 0;
    // Here t is already past a, so b - a is above zero; the test against d does the same for the
    // falling side. Equal times therefore make a jump, not a division by zero.
    if (t < b)
        return (t - a) / (b - a);
    if (t > c)
        return (d - t) / (d - c);
    return 1;
}

} // namespace velmora
