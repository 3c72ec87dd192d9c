#include "fx/VehicleRev.hpp"

#include "fx/AmbienceSink.hpp"
#include "fx/FxData.hpp"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {

constexpr double degree = std::numbers::pi / 180;

// The charm lifts as each phase of the rev begins, the first one most.
struct Lift {
    double vy, spin;
};
constexpr std::array<Lift, RevTimeline::phases.size()> lifts{{{-40, 0.9}, {-25, 0.5}}};

// The squash scales the whole x, left edge included, so points are pulled toward x = 0 rather than
// toward the art's centre.
QPointF artPoint(const QRectF& art, double squash, double px, double py)
{
    return {(art.left() + px * art.width()) * squash, art.top() + py * art.height()};
}

} // namespace

std::optional<VehicleRev::Feel> VehicleRev::feel(const QString& engine)
{
    static const QHash<QString, Feel> table{
        {QStringLiteral("single"), {900, 1.0, 0}}, {QStringLiteral("vtwin"), {800, 0.9, 2}},
        {QStringLiteral("twin"), {500, 0.8, 2}},   {QStringLiteral("i4bike"), {300, 0.7, 3}},
        {QStringLiteral("v8"), {600, 1.0, 4}},     {QStringLiteral("v12"), {250, 0.7, 3}},
        {QStringLiteral("flat6"), {350, 0.8, 2}},  {QStringLiteral("turbo6"), {350, 0.8, 2}},
        {QStringLiteral("small"), {400, 0.8, 0}},  {QStringLiteral("diesel"), {700, 1.6, 0}},
        {QStringLiteral("luxury"), {80, 0.3, 0}},  {QStringLiteral("scooter"), {350, 1.0, 0}},
        {QStringLiteral("electric"), {60, 0, 0}},
    };
    const auto it = table.constFind(engine);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

// An unknown or missing engine becomes "small". An exhaust with fewer than three values is dropped
// whole, which lets step() and draw() index 0 to 2 after testing only that it is present.
std::optional<Vehicle> VehicleRev::of(const std::optional<QJsonObject>& object)
{
    if (!object)
        return std::nullopt;
    Vehicle vehicle;
    const QJsonValue engine = object->value(QStringLiteral("engine"));
    vehicle.engine = engine.isString() && feel(engine.toString()) ? engine.toString() : QStringLiteral("small");
    const auto exhaust = FxData::floats(*object, QStringLiteral("exhaust"));
    if (exhaust && exhaust->size() >= 3)
        vehicle.exhaust = exhaust;
    for (const QList<double>& row : FxData::grid(*object, QStringLiteral("lights")))
        if (row.size() >= 2)
            vehicle.lights.append(row);
    return vehicle;
}

VehicleRev::VehicleRev(std::function<double()> random) : random_(std::move(random)) {}

// Leaves `smoke` and `debt` alone, so puffs of the previous rev keep fading into the new one.
void VehicleRev::start()
{
    if (!v || running())
        return;
    t = 0;
    rpm = 0;
}

void VehicleRev::step(double dt, double scale, const Kick& kick)
{
    if (!v)
        return;
    const Feel engine = feel(v->engine).value_or(Feel{400, 0.8, 0});
    if (!std::isfinite(dt) || !(dt > 0))
        return;
    dt = std::min(dt, 0.05);
    scale = std::isfinite(scale) ? std::clamp(scale, 0.0, 4096.0) : 0.0;
    auto r = [this] { return random_(); };

    if (t >= 0) {
        const double t0 = t;
        t += dt;
        rpm = RevTimeline::follow(rpm, t, dt);

        if (kick) {
            const double a = engine.shake * (rpm + 0.25) * dt * 10;
            const double vx = (r() - 0.5) * a;
            const double vy = (r() - 0.5) * a * 0.6;
            kick(vx, vy, 0);
            for (std::size_t i = 0; i < lifts.size(); ++i)
                if (t0 < RevTimeline::phases[i].from && t >= RevTimeline::phases[i].from)
                    kick(0, lifts[i].vy, lifts[i].spin);
        }

        if (v->exhaust && engine.smoke > 0) {
            debt += engine.smoke * (55 * rpm * rpm + 5) * dt;
            while (debt >= 1) {
                debt -= 1;
                if (smoke.size() >= maxPuffs)
                    continue;
                const double angle = ((*v->exhaust)[2] + (r() - 0.5) * 30) * degree;
                const double speed = (0.9 * rpm + 0.25) * scale * (0.6 * r() + 0.7);
                Puffy puff;
                puff.vx = speed * std::cos(angle);
                puff.vy = speed * std::sin(angle);
                puff.life = 0.6 * r() + 1.1;
                smoke.push_back(puff);
            }
        }
        if (t > length)
            t = -1;
    }

    const double decay = std::exp(-2.5 * dt);
    std::erase_if(smoke, [&](Puffy& p) {
        const double age = p.age + dt;
        if (age >= p.life)
            return true;
        p.vx *= decay;
        p.vy = p.vy * decay - 0.18 * scale * dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.age = age;
        return false;
    });
}

void VehicleRev::drawLights(AmbienceSink& sink, const QRectF& art, double squash) const
{
    if (!v || v->lights.isEmpty() || t < 0)
        return;
    double a = std::min(1.0, t / 0.12);
    const double fade = (length - t) / RevTimeline::fadeOut;
    if (fade < 1)
        a *= fade;
    if (t < 0.3)
        a *= 0.55 + 0.45 * std::abs(std::sin(60 * t));
    a *= 0.9;
    for (const QList<double>& light : v->lights)
        drawPuff(sink, 0xFFF5D7, artPoint(art, squash, light[0], light[1]), 0.06 * art.width(), a);
}

void VehicleRev::draw(AmbienceSink& sink, const QRectF& art, double squash) const
{
    if (!v)
        return;
    const bool diesel = v->engine == QLatin1String("diesel");
    const std::uint32_t colour = diesel ? 0x5F5F64 : 0xAAACB2;
    const double strength = diesel ? 0.7 : 0.55;
    const double w = art.width();
    const QPointF e = v->exhaust ? artPoint(art, squash, (*v->exhaust)[0], (*v->exhaust)[1]) : QPointF();

    for (const Puffy& p : smoke) {
        const double u = p.age / p.life;
        const double alpha = std::min(1.0, u / 0.08) * strength * (1 - u) * (1 - u);
        drawPuff(sink, colour, QPointF(p.x * squash + e.x(), p.y + e.y()), (0.13 * u + 0.03) * w, alpha);
    }
    if (t < 0)
        return;
    if (!v->lights.isEmpty()) {
        const double g = std::min(1.0, t / 0.12) * std::min(1.0, (length - t) / RevTimeline::fadeOut) * 0.35;
        for (const QList<double>& light : v->lights)
            drawPuff(sink, 0xFFF0C8, artPoint(art, squash, light[0], light[1]), 0.09 * w, g);
    }
    if (!v->exhaust)
        return;
    const int backfires = feel(v->engine).value_or(Feel{}).backfires;
    const double theta = (*v->exhaust)[2] * degree;
    const QPointF centre = e + 0.04 * w * QPointF(std::cos(theta), std::sin(theta));
    for (int i = 0; i < backfires && i < int(pops.size()); ++i) {
        const double d = t - pops[size_t(i)];
        if (d < 0 || d > 0.09)
            continue;
        const double a = 1 - d / 0.09;
        drawPuff(sink, 0xFF8C28, centre, 0.07 * w, a);
        drawPuff(sink, 0xFFEBAA, centre, 0.03 * w, a);
    }
}

} // namespace velmora
