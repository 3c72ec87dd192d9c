#include "fx/CharmAmbience.hpp"

#include "fx/AmbienceElement.hpp"
#include "fx/AmbienceKeys.hpp"
#include "fx/AmbienceSink.hpp"
#include "fx/FxData.hpp"
#include "platform/MonotonicClock.hpp"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace velmora {

namespace {

QString key(QLatin1StringView literal)
{
    return QString(literal);
}

// A list that is too short counts as absent, which lets the drawing code index up to n - 1 without
// checking again. Extra numbers are kept.
std::optional<QList<double>> atLeast(const QJsonObject& fx, const QString& name, qsizetype n)
{
    auto list = FxData::floats(fx, name);
    if (list && list->size() >= n)
        return list;
    return std::nullopt;
}

// A value of another type than object is treated like a missing one, so the effect is simply off.
std::optional<QJsonObject> element(const QJsonObject& fx, const QString& name)
{
    const QJsonValue value = fx.value(name);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

double fract(double v)
{
    // floor rather than truncation keeps negative input in the same range: -0.25 gives 0.75.
    return v - std::floor(v);
}

double wrapped(double a)
{
    // Brings an angle into -pi...pi by way of its sine and cosine, so 3.5 becomes about -2.78 and
    // a full turn between two angles does not count as a difference.
    return std::atan2(std::sin(a), std::cos(a));
}

} // namespace

double ambienceHash(double n, double k)
{
    return fract(43758.5453 * std::sin(12.9898 * n + 78.233 * k));
}

// MARK: description

std::optional<CharmAmbience::Spec> CharmAmbience::Spec::read(const std::optional<QJsonObject>& description)
{
    if (!description)
        return std::nullopt;
    const QJsonObject& fx = *description;
    Spec spec;
    spec.flames = FxData::grid(fx, QStringLiteral("flames"));
    spec.glows = FxData::grid(fx, key(AmbienceKeys::glows));
    // Up to three colours replace the defaults from the front; with fewer given, the remaining
    // ones keep their default, and a fourth is ignored.
    if (const auto given = FxData::colors(fx, QStringLiteral("flameColors"), std::nullopt)) {
        for (qsizetype i = 0; i < given->size() && i < 3; ++i)
            spec.flameColors[size_t(i)] = given->at(i);
    }
    spec.glowColor = FxData::color(fx.value(key(AmbienceKeys::glowColor)), 0xFFD696);
    const auto pulse = FxData::number(fx.value(key(AmbienceKeys::glowPulse)));
    spec.glowPulse = pulse && *pulse != 0;

    // The minimum lengths here match the highest index the drawing methods read, such as st[4] for
    // steam. Raise them together with any new index.
    spec.steam = atLeast(fx, QStringLiteral("steam"), 5);
    spec.incense = FxData::grid(fx, QStringLiteral("incense"));
    spec.drip = atLeast(fx, QStringLiteral("drip"), 3);
    spec.sand = atLeast(fx, QStringLiteral("sand"), 3);
    spec.sandColor = FxData::color(fx.value(QStringLiteral("sandColor")), 0xE6C896);
    spec.beam = atLeast(fx, QStringLiteral("beam"), 2);
    spec.burner = atLeast(fx, QStringLiteral("burner"), 2);

    const QJsonValue tap = fx.value(QStringLiteral("tap"));
    if (tap.isString())
        spec.ritual = tap.toString();
    // Runs after the tap value is read, so a valid vehicle overrides whatever ritual the
    // description names.
    spec.vehicle = VehicleRev::of(element(fx, QStringLiteral("rev")));
    if (spec.vehicle)
        spec.ritual = QStringLiteral("rev");

    spec.twinkle = element(fx, QStringLiteral("twinkle"));
    spec.glints = element(fx, QStringLiteral("glints"));
    spec.rays = element(fx, QStringLiteral("rays"));
    spec.bubbles = element(fx, QStringLiteral("bubbles"));
    spec.drops = element(fx, QStringLiteral("drops"));
    spec.snow = element(fx, QStringLiteral("snow"));
    spec.fireflies = element(fx, key(AmbienceKeys::fireflies));
    spec.petals = element(fx, QStringLiteral("petals"));
    spec.embers = element(fx, QStringLiteral("embers"));
    spec.trail = element(fx, QStringLiteral("trail"));
    spec.mist = element(fx, QStringLiteral("mist"));
    spec.mirror = element(fx, QStringLiteral("mirror"));

    auto short_ = [](const QList<QList<double>>& rows, qsizetype n) {
        return std::any_of(rows.begin(), rows.end(), [n](const QList<double>& row) { return row.size() < n; });
    };
    // One short row rejects the whole description, since the drawing code reads flames up to index
    // 2, glows up to 3 and incense up to 1 with no test.
    if (short_(spec.flames, 3) || short_(spec.glows, 4) || short_(spec.incense, 2))
        return std::nullopt;
    return spec;
}

// MARK: state

CharmAmbience::State::State(Host given) : host(std::move(given)), rev([this] { return rand(); })
{
    if (!host.random) {
        auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
        host.random = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    }
    if (!host.uptime)
        host.uptime = [] { return monotonicSeconds(); };
}

double CharmAmbience::State::now() const
{
    return heldClock ? *heldClock : host.uptime();
}

double CharmAmbience::State::rand() const
{
    const double r = host.random();
    // A source that strays from [0, 1) is held inside it.
    return std::isfinite(r) ? std::clamp(r, 0.0, std::nextafter(1.0, 0.0)) : 0.0;
}

double CharmAmbience::State::ritualLength() const
{
    if (!spec || !spec->ritual)
        return 0;
    if (*spec->ritual == QLatin1String("menorah"))
        return 6.2;
    if (*spec->ritual == QLatin1String("blow"))
        return 4.2;
    return 1.8;
}

double CharmAmbience::State::ritualSecondsAt(double t) const
{
    if (ritualAt < 0 || !spec || !spec->ritual)
        return -1;
    const double s = t - ritualAt;
    // Past its length the ritual counts as over; the next step forgets it.
    if (!(s <= ritualLength()))
        return -1;
    return s;
}

double CharmAmbience::State::relightAt(int i) const
{
    if (!spec || spec->ritual != QStringLiteral("menorah"))
        return 3.0;
    const int n = int(spec->flames.size());
    const int m = n / 2;
    if (i == m)
        return 2.0;
    const int k = i < m ? i : i - 1;
    // Spaced 0.38 s apart, closer for a long row so the last flame is lit again before the ritual ends.
    const double spacing = n > 2 ? std::min(0.38, (6.2 - 0.35 - 2.7) / double(n - 2)) : 0.38;
    return 2.7 + spacing * k;
}

double CharmAmbience::State::outAt(int i, double t) const
{
    if (ritualAt < 0 || !spec || !spec->ritual)
        return 0;
    const QString& name = *spec->ritual;
    if (name != QLatin1String("blow") && name != QLatin1String("menorah"))
        return 0;
    const double s = t - ritualAt;
    if (!(s >= 0) || s > ritualLength())
        return 0;
    const double r = relightAt(i);
    if (s < r)
        return std::min(s / 0.15, 1.0);
    return std::max(1 - (s - r) / 0.35, 0.0);
}

double CharmAmbience::State::burningAt(double t) const
{
    if (!spec || spec->ritual != QStringLiteral("burner"))
        return 0;
    const double s = ritualSecondsAt(t);
    if (s < 0)
        return 0;
    return std::max(0.0, std::min({1.0, s / 0.1, (1.8 - s) / 0.4}));
}

CharmAmbience::CharmAmbience(Host host) : state_(std::move(host)) {}

CharmAmbience::~CharmAmbience() = default;

void CharmAmbience::setUptime(std::function<double()> uptime)
{
    state_.host.uptime = uptime ? std::move(uptime) : [] { return monotonicSeconds(); };
}

double CharmAmbience::clock() const
{
    return state_.host.uptime();
}

void CharmAmbience::holdClock(std::optional<double> at)
{
    state_.heldClock = at && std::isfinite(*at) ? at : std::nullopt;
}

void CharmAmbience::setCharm(const std::optional<QJsonObject>& description)
{
    State& s = state_;
    if (!description) {
        specOf_.reset();
        s.spec.reset();
    } else {
        if (specOf_ && s.spec && FxData::same(*specOf_, *description))
            return;
        specOf_ = description;
        s.spec = Spec::read(description);
    }
    elements_.clear();
    motesPainter_ = nullptr;
    motesMaker_ = nullptr;
    if (s.spec) {
        for (const AmbienceElementMaker make : ambienceElementMakers())
            if (auto element = make(*s.spec, *description))
                elements_.push_back(std::move(element));
        for (const auto& e : elements_)
            if (!motesPainter_ && e->motes() == AmbienceElement::Motes::swarm)
                motesPainter_ = e.get();
        for (const auto& e : elements_)
            if (e->motes() == AmbienceElement::Motes::falling) {
                if (!motesPainter_)
                    motesPainter_ = e.get();
                motesMaker_ = e.get();
                break;
            }
    }
    s.rev.v = s.spec ? s.spec->vehicle : std::nullopt;
    s.rev.t = -1;
    s.rev.smoke.clear();
    s.steam = 0;
    s.ritualAt = -1;
    s.last.reset();
    s.lean = 0;
    s.flutter = 0;
    s.trail.clear();
    s.motes.reset();
}

double CharmAmbience::ritualLength() const
{
    return state_.ritualLength();
}

double CharmAmbience::ritualSeconds() const
{
    return state_.ritualSecondsAt(state_.now());
}

double CharmAmbience::relightAt(int i) const
{
    return state_.relightAt(i);
}

double CharmAmbience::out(int i) const
{
    return state_.outAt(i, state_.now());
}

double CharmAmbience::burning() const
{
    return state_.burningAt(state_.now());
}

bool CharmAmbience::animates() const
{
    const State& s = state_;
    if (!s.spec)
        return false;
    // A vehicle keeps still until it revs, whatever else it shows.
    if (s.spec->vehicle)
        return s.rev.v && (s.rev.running() || !s.rev.smoke.empty());
    for (const auto& e : elements_)
        if (e->moves())
            return true;
    if (ritualSeconds() >= 0)
        return true;
    if (s.motes && !s.motes->empty())
        return true;
    return !s.trail.empty();
}

bool CharmAmbience::ritual()
{
    State& s = state_;
    if (!s.spec || !s.spec->ritual)
        return false;
    const QString name = *s.spec->ritual;
    // Without a vehicle "rev" is a name like any other: it only times the ritual.
    if (name == QLatin1String("rev") && s.rev.v) {
        if (s.rev.running())
            return true;
        if (s.host.sound)
            s.host.sound(QStringLiteral("engine_") + s.rev.v->engine, 0.9, 1.0);
        s.rev.start();
        return true;
    }
    const double t = s.now();
    if (s.ritualSecondsAt(t) >= 0)
        return true;
    s.ritualAt = t;
    if (name == QLatin1String("blow") || name == QLatin1String("menorah")) {
        if (s.host.sound)
            s.host.sound(QStringLiteral("whoosh"), 0.35, 1.6);
    } else if (name == QLatin1String("burner")) {
        if (s.host.sound)
            s.host.sound(QStringLiteral("hiss"), 0.8, 0.8);
        if (s.host.kick)
            s.host.kick(0, -260, 0);
    } else if (name == QLatin1String("gurgle")) {
        if (s.host.sound)
            s.host.sound(QStringLiteral("hiss"), 0.45, 1.3);
    }
    return true;
}

// MARK: motion

void CharmAmbience::step(double dt, bool still)
{
    State& st = state_;
    if (!st.spec)
        return;
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    const Spec& s = *st.spec;
    if (st.ritualAt >= 0 && ritualSeconds() < 0)
        st.ritualAt = -1;

    if (still)
        st.steam = std::min(st.steam + dt / 1.2, 1.0);
    else
        st.steam = std::max(st.steam - dt / 0.12, 0.0);

    if (s.vehicle)
        st.rev.step(dt, st.host.size ? st.host.size() : 0, st.host.kick);

    if (!(dt > 0))
        return;
    st.mistPhase = std::fmod(st.mistPhase + (2 * st.flutter + 0.4) * dt, 2000 * ambience::pi);

    QPointF anchor;
    if (!s.flames.isEmpty())
        anchor = QPointF(s.flames[0][0], s.flames[0][1]);
    else if (s.hasBits())
        anchor = QPointF(0.5, 0.6);
    else
        return;
    const QPointF p = st.host.screenPoint ? st.host.screenPoint(anchor.x(), anchor.y()) : QPointF();
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return;

    if (still || !st.last) {
        st.vel = {};
        st.acc = {};
    } else {
        const QPointF v = (p - *st.last) / dt;
        st.acc += (1 - std::exp(-dt / 0.06)) * ((v - st.vel) / dt - st.acc);
        st.vel = v;
    }
    st.last = p;

    const double g = std::atan2(st.acc.x(), 4200 - st.acc.y());
    const double angle = st.host.angle ? ambience::finiteOr(st.host.angle(), 0) : 0;
    st.lean = std::clamp(ambience::finiteOr(wrapped(g - angle), 0), -0.9, 0.9);
    st.flutter = std::min(ambience::finiteOr(std::hypot(st.vel.x(), st.vel.y()) / 900, 0), 1.0);

    if (s.hasBits())
        stepElements(dt);
}

void CharmAmbience::stepElements(double dt)
{
    State& st = state_;
    if (!st.motes) {
        st.motes.emplace();
        for (const auto& e : elements_)
            if (e->motes() == AmbienceElement::Motes::swarm) {
                e->seed(st);
                break;
            }
    }

    const double size = std::max(st.host.size ? ambience::finiteOr(st.host.size(), 1) : 1.0, 1.0);
    const double th = st.host.angle ? ambience::finiteOr(st.host.angle(), 0) : 0;
    st.ax = -(st.acc.x() * std::cos(th) + st.acc.y() * std::sin(th)) / size;
    st.ay = -(st.acc.y() * std::cos(th) - st.acc.x() * std::sin(th)) / size;
    st.shake = std::min(std::hypot(st.ax, st.ay) / 15, 3.0);

    for (const auto& e : elements_)
        if (e->motes() != AmbienceElement::Motes::falling || e.get() == motesMaker_)
            e->step(st, dt);
}

// MARK: drawing

void CharmAmbience::drawOnArt(QPainter& painter, const QRectF& art, double cosYaw) const
{
    if (!state_.spec)
        return;
    PainterSink sink(painter);
    drawOnArt(sink, art, cosYaw);
}

void CharmAmbience::draw(QPainter& painter, const QRectF& art, double cosYaw) const
{
    if (!state_.spec)
        return;
    PainterSink sink(painter);
    draw(sink, art, cosYaw);
}

bool CharmAmbience::drawsOnArt() const
{
    if (!state_.spec)
        return false;
    const double t = state_.now();
    for (const auto& e : elements_)
        if (e->drawsOnArt(state_, t))
            return true;
    return false;
}

bool CharmAmbience::onArtKeepsCoverage() const
{
    if (!state_.spec)
        return true;
    const double t = state_.now();
    for (const auto& e : elements_)
        if (!e->keepsCoverage(state_, t))
            return false;
    return true;
}

void CharmAmbience::drawOnArt(AmbienceSink& sink, const QRectF& art, double c) const
{
    if (!state_.spec)
        return;
    const AmbiencePass pass{art, c, state_.now(), state_};
    // The elements' blends follow their order. Of the flames' blow-out, the burner's glow and a vehicle's lights
    // only one draws at a time: each belongs to a ritual of its own.
    sink.save();
    sink.setBlend(AmbienceBlend::sourceAtop);
    for (const auto& e : elements_)
        if (const std::optional<AmbienceBlend> blend = e->onArtBlend()) {
            sink.setBlend(*blend);
            e->drawOnArt(sink, pass);
        }
    sink.restore();
}

void CharmAmbience::draw(AmbienceSink& sink, const QRectF& art, double c) const
{
    if (!state_.spec)
        return;
    const AmbiencePass pass{art, c, state_.now(), state_};
    for (const auto& e : elements_)
        if (e->motes() == AmbienceElement::Motes::none || e.get() == motesPainter_)
            e->draw(sink, pass);
}

} // namespace velmora
