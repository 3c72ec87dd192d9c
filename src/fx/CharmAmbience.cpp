#include "fx/CharmAmbience.hpp"

#include "fx/AmbienceKeys.hpp"
#include "fx/AmbienceSink.hpp"
#include "fx/FxData.hpp"
#include "fx/Puff.hpp"
#include "platform/MonotonicClock.hpp"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>

namespace velmora {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double ageless = std::numeric_limits<double>::max();

QString key(QLatin1StringView literal)
{
    return QString(literal);
}

std::optional<QList<double>> atLeast(const QJsonObject& fx, const QString& name, qsizetype n)
{
    auto list = FxData::floats(fx, name);
    if (list && list->size() >= n)
        return list;
    return std::nullopt;
}

std::optional<QJsonObject> element(const QJsonObject& fx, const QString& name)
{
    const QJsonValue value = fx.value(name);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// An inner number of an element; its default when absent or not finite.
double number(const QJsonObject& object, const char* name, double fallback)
{
    const double value = FxData::f(object, QString::fromLatin1(name), fallback);
    return std::isfinite(value) ? value : fallback;
}

// An inner list of at least n numbers, else its default.
QList<double> list(const QJsonObject& object, const char* name, qsizetype n, QList<double> fallback)
{
    auto value = FxData::floats(object, QString::fromLatin1(name));
    if (value && value->size() >= n)
        return *value;
    return fallback;
}

// A count from the data: truncated, within 0...hi; `fallback` when not finite.
int count(const QJsonObject& object, const char* name, double fallback, int hi)
{
    const double value = FxData::clamped(number(object, name, fallback), 0, hi, fallback);
    return int(std::trunc(value));
}

std::uint32_t colour(const QJsonObject& object, const char* name, std::uint32_t fallback)
{
    return FxData::color(object.value(QString::fromLatin1(name)), fallback);
}

double fract(double v)
{
    return v - std::floor(v);
}

QColor rgbaOf(std::uint32_t rgb, double alpha)
{
    return QColor::fromRgbF(float(((rgb >> 16) & 0xFF) / 255.0), float(((rgb >> 8) & 0xFF) / 255.0),
                            float((rgb & 0xFF) / 255.0), float(std::clamp(alpha, 0.0, 1.0)));
}

// The drawing frame's conventions for one pass.
struct Frame {
    const QRectF& art;
    double c;
    double w() const { return art.width(); }
    double h() const { return art.height(); }
    QPointF at(double x, double y) const { return {(art.left() + x * art.width()) * c, art.top() + y * art.height()}; }
};

void star(AmbienceSink& sink, double px, double py, double l, double k)
{
    if (!(l > 0) || !std::isfinite(px) || !std::isfinite(py))
        return;
    drawPuff(sink, 0xFFFFFF, {px, py}, 0.45 * l, 0.8 * k);
    const QColor ink = QColor::fromRgbF(1, 1, float(250.0 / 255), float(std::clamp(k * 235 / 255, 0.0, 1.0)));
    const double arms = std::max(0.07 * l, 0.6);
    const double diagonals = std::max(0.05 * l, 0.5);
    const double d = 0.45 * l;
    sink.stroke({px - l, py}, {px + l, py}, arms, ink);
    sink.stroke({px, py - l}, {px, py + l}, arms, ink);
    sink.stroke({px - d, py - d}, {px + d, py + d}, diagonals, ink);
    sink.stroke({px - d, py + d}, {px + d, py - d}, diagonals, ink);
}

double wrapped(double a)
{
    return std::atan2(std::sin(a), std::cos(a));
}

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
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
    if (const auto given = FxData::colors(fx, QStringLiteral("flameColors"), std::nullopt)) {
        for (qsizetype i = 0; i < given->size() && i < 3; ++i)
            spec.flameColors[size_t(i)] = given->at(i);
    }
    spec.glowColor = FxData::color(fx.value(key(AmbienceKeys::glowColor)), 0xFFD696);
    const auto pulse = FxData::number(fx.value(key(AmbienceKeys::glowPulse)));
    spec.glowPulse = pulse && *pulse != 0;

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
    if (short_(spec.flames, 3) || short_(spec.glows, 4) || short_(spec.incense, 2))
        return std::nullopt;
    return spec;
}

// MARK: state

CharmAmbience::CharmAmbience(Host host)
    : host_(std::move(host)), rev_([this] { return rand(); })
{
    if (!host_.random) {
        auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
        host_.random = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    }
    if (!host_.uptime)
        host_.uptime = [] { return monotonicSeconds(); };
}

void CharmAmbience::setUptime(std::function<double()> uptime)
{
    host_.uptime = uptime ? std::move(uptime) : [] { return monotonicSeconds(); };
}

double CharmAmbience::now() const
{
    return heldClock_ ? *heldClock_ : host_.uptime();
}

double CharmAmbience::clock() const
{
    return host_.uptime();
}

void CharmAmbience::holdClock(std::optional<double> at)
{
    heldClock_ = at && std::isfinite(*at) ? at : std::nullopt;
}

double CharmAmbience::rand() const
{
    const double r = host_.random();
    // A source that strays from [0, 1) is held inside it.
    return std::isfinite(r) ? std::clamp(r, 0.0, std::nextafter(1.0, 0.0)) : 0.0;
}

void CharmAmbience::setCharm(const std::optional<QJsonObject>& description)
{
    if (!description) {
        specOf_.reset();
        spec_.reset();
    } else {
        if (specOf_ && spec_ && FxData::same(*specOf_, *description))
            return;
        specOf_ = description;
        spec_ = Spec::read(description);
    }
    rev_.v = spec_ ? spec_->vehicle : std::nullopt;
    rev_.t = -1;
    rev_.smoke.clear();
    steam_ = 0;
    ritualAt_ = -1;
    last_.reset();
    lean_ = 0;
    flutter_ = 0;
    trail_.clear();
    motes_.reset();
}

double CharmAmbience::ritualLength() const
{
    if (!spec_ || !spec_->ritual)
        return 0;
    if (*spec_->ritual == QLatin1String("menorah"))
        return 6.2;
    if (*spec_->ritual == QLatin1String("blow"))
        return 4.2;
    return 1.8;
}

double CharmAmbience::ritualSecondsAt(double t) const
{
    if (ritualAt_ < 0 || !spec_ || !spec_->ritual)
        return -1;
    const double s = t - ritualAt_;
    // Past its length the ritual counts as over; the next step forgets it.
    if (!(s <= ritualLength()))
        return -1;
    return s;
}

double CharmAmbience::ritualSeconds() const
{
    return ritualSecondsAt(now());
}

double CharmAmbience::relightAt(int i) const
{
    if (!spec_ || spec_->ritual != QStringLiteral("menorah"))
        return 3.0;
    const int n = int(spec_->flames.size());
    const int m = n / 2;
    if (i == m)
        return 2.0;
    const int k = i < m ? i : i - 1;
    // Spaced 0.38 s apart, closer for a long row so the last flame is lit again before the ritual ends.
    const double spacing = n > 2 ? std::min(0.38, (6.2 - 0.35 - 2.7) / double(n - 2)) : 0.38;
    return 2.7 + spacing * k;
}

double CharmAmbience::outAt(int i, double t) const
{
    if (ritualAt_ < 0 || !spec_ || !spec_->ritual)
        return 0;
    const QString& name = *spec_->ritual;
    if (name != QLatin1String("blow") && name != QLatin1String("menorah"))
        return 0;
    const double s = t - ritualAt_;
    if (!(s >= 0) || s > ritualLength())
        return 0;
    const double r = relightAt(i);
    if (s < r)
        return std::min(s / 0.15, 1.0);
    return std::max(1 - (s - r) / 0.35, 0.0);
}

double CharmAmbience::out(int i) const
{
    return outAt(i, now());
}

double CharmAmbience::burningAt(double t) const
{
    if (!spec_ || spec_->ritual != QStringLiteral("burner"))
        return 0;
    const double s = ritualSecondsAt(t);
    if (s < 0)
        return 0;
    return std::max(0.0, std::min({1.0, s / 0.1, (1.8 - s) / 0.4}));
}

double CharmAmbience::burning() const
{
    return burningAt(now());
}

bool CharmAmbience::animates() const
{
    if (!spec_)
        return false;
    const Spec& s = *spec_;
    if (s.vehicle)
        return rev_.v && (rev_.running() || !rev_.smoke.empty());
    if (!s.flames.isEmpty() || s.steam || !s.glows.isEmpty() || !s.incense.isEmpty() || s.drip || s.sand || s.beam
        || s.twinkle || s.glints || s.rays || s.bubbles || s.drops || s.snow || s.fireflies || s.petals || s.embers
        || s.mist || s.mirror)
        return true;
    if (ritualSeconds() >= 0)
        return true;
    if (motes_ && !motes_->empty())
        return true;
    return !trail_.empty();
}

bool CharmAmbience::ritual()
{
    if (!spec_ || !spec_->ritual)
        return false;
    const QString name = *spec_->ritual;
    // Without a vehicle "rev" is a name like any other: it only times the ritual.
    if (name == QLatin1String("rev") && rev_.v) {
        if (rev_.running())
            return true;
        if (host_.sound)
            host_.sound(QStringLiteral("engine_") + rev_.v->engine, 0.9, 1.0);
        rev_.start();
        return true;
    }
    const double t = now();
    if (ritualSecondsAt(t) >= 0)
        return true;
    ritualAt_ = t;
    if (name == QLatin1String("blow") || name == QLatin1String("menorah")) {
        if (host_.sound)
            host_.sound(QStringLiteral("whoosh"), 0.35, 1.6);
    } else if (name == QLatin1String("burner")) {
        if (host_.sound)
            host_.sound(QStringLiteral("hiss"), 0.8, 0.8);
        if (host_.kick)
            host_.kick(0, -260, 0);
    } else if (name == QLatin1String("gurgle")) {
        if (host_.sound)
            host_.sound(QStringLiteral("hiss"), 0.45, 1.3);
    }
    return true;
}

// MARK: motion

void CharmAmbience::step(double dt, bool still)
{
    if (!spec_)
        return;
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    const Spec& s = *spec_;
    if (ritualAt_ >= 0 && ritualSeconds() < 0)
        ritualAt_ = -1;

    if (still)
        steam_ = std::min(steam_ + dt / 1.2, 1.0);
    else
        steam_ = std::max(steam_ - dt / 0.12, 0.0);

    if (s.vehicle)
        rev_.step(dt, host_.size ? host_.size() : 0, host_.kick);

    if (!(dt > 0))
        return;
    mistPhase_ = std::fmod(mistPhase_ + (2 * flutter_ + 0.4) * dt, 2000 * pi);

    QPointF anchor;
    if (!s.flames.isEmpty())
        anchor = QPointF(s.flames[0][0], s.flames[0][1]);
    else if (s.hasBits())
        anchor = QPointF(0.5, 0.6);
    else
        return;
    const QPointF p = host_.screenPoint ? host_.screenPoint(anchor.x(), anchor.y()) : QPointF();
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return;

    if (still || !last_) {
        vel_ = {};
        acc_ = {};
    } else {
        const QPointF v = (p - *last_) / dt;
        acc_ += (1 - std::exp(-dt / 0.06)) * ((v - vel_) / dt - acc_);
        vel_ = v;
    }
    last_ = p;

    const double g = std::atan2(acc_.x(), 4200 - acc_.y());
    const double angle = host_.angle ? finiteOr(host_.angle(), 0) : 0;
    lean_ = std::clamp(finiteOr(wrapped(g - angle), 0), -0.9, 0.9);
    flutter_ = std::min(finiteOr(std::hypot(vel_.x(), vel_.y()) / 900, 0), 1.0);

    if (s.hasBits())
        moveBits(dt);
}

void CharmAmbience::moveBits(double dt)
{
    const Spec& s = *spec_;
    if (!motes_) {
        motes_.emplace();
        const std::optional<QJsonObject>& swarm = s.snow ? s.snow : s.fireflies;
        if (swarm) {
            const bool snow = s.snow.has_value();
            const QList<double> c = list(*swarm, "c", 2, {0.5, 0.5});
            const double rx = number(*swarm, "rx", 0.2);
            const double ry = number(*swarm, "ry", 0.2);
            const int n = count(*swarm, "n", snow ? 40 : 7, int(maxMotes));
            for (int i = 0; i < n; ++i) {
                Mote mote;
                const double a = rand() * 2 * pi;
                const double r = std::sqrt(rand());
                mote.x = c[0] + std::cos(a) * r * rx;
                mote.y = snow ? c[1] + ry * (0.55 + 0.4 * rand()) : c[1] + std::sin(a) * r * ry;
                mote.life = ageless;
                mote.seed = rand();
                motes_->push_back(mote);
            }
        }
    }

    const double size = std::max(host_.size ? finiteOr(host_.size(), 1) : 1.0, 1.0);
    const double th = host_.angle ? finiteOr(host_.angle(), 0) : 0;
    const double ax = -(acc_.x() * std::cos(th) + acc_.y() * std::sin(th)) / size;
    const double ay = -(acc_.y() * std::cos(th) - acc_.x() * std::sin(th)) / size;
    const double shake = std::min(std::hypot(ax, ay) / 15, 3.0);

    if (s.snow)
        moveSwarm(*s.snow, dt, ax, ay, shake, true);
    if (s.fireflies)
        moveSwarm(*s.fireflies, dt, ax, ay, shake, false);
    if (s.petals || s.embers)
        moveFalling(dt);
    if (s.trail)
        moveTrail(dt);
}

void CharmAmbience::moveSwarm(const QJsonObject& object, double dt, double ax, double ay, double shake, bool snow)
{
    if (!motes_ || motes_->empty())
        return;
    const QList<double> c = list(object, "c", 2, {0.5, 0.5});
    // A globe without extent would divide by zero; it is held at a hair's width.
    const double rx = std::max(std::abs(number(object, "rx", 0.2)), 1e-4);
    const double ry = std::max(std::abs(number(object, "ry", 0.2)), 1e-4);
    for (Mote& m : *motes_) {
        const double u1 = rand();
        const double u2 = rand();
        if (snow) {
            const double damp = std::exp(-1.8 * dt);
            m.vx = (m.vx + ((u1 - 0.5) * 2 * shake + 0.05 * ax) * dt) * damp;
            m.vy = (m.vy + ((u2 - 0.5) * 2 * shake + 0.05 * ay + 0.06) * dt) * damp;
            m.vy = std::min(m.vy, 2 * std::abs(m.vx) + 0.04 + 0.1 * shake);
        } else {
            const double damp = std::exp(-2 * dt);
            m.vx = (m.vx + (0.05 * std::sin(1.3 * m.age + 50 * m.seed) + 0.02 * ax) * 4 * dt) * damp;
            m.vy = (m.vy + (0.05 * std::cos(1.1 * m.age + 70 * m.seed) + 0.02 * ay) * 4 * dt) * damp;
            m.age += dt;
        }
        m.x += m.vx * dt;
        m.y += m.vy * dt;
        const double dx = (m.x - c[0]) / rx;
        const double dy = (m.y - c[1]) / ry;
        const double r = std::hypot(dx, dy);
        if (r > 0.95) {
            m.x = c[0] + dx / r * 0.95 * rx;
            m.y = c[1] + dy / r * 0.95 * ry;
            m.vx *= -0.3;
            m.vy *= -0.3;
        }
        if (!std::isfinite(m.x) || !std::isfinite(m.y)) {
            m = Mote{c[0], c[1], 0, 0, m.age, m.life, m.seed};
        }
    }
}

void CharmAmbience::moveFalling(double dt)
{
    const Spec& s = *spec_;
    const bool petals = s.petals.has_value();
    const QJsonObject& object = petals ? *s.petals : *s.embers;
    const double rate = FxData::clamped(number(object, "rate", petals ? 0.5 : 4), 0, 1000, 0);
    debt_ += (6 * flutter_ + 1) * rate * dt;
    while (debt_ >= 1 && motes_->size() < maxMotes) {
        debt_ -= 1;
        Mote mote;
        if (petals) {
            const QList<double> box = list(object, "box", 4, {0.3, 0.3, 0.7, 0.5});
            mote.x = box[0] + rand() * (box[2] - box[0]);
            mote.y = box[1] + rand() * (box[3] - box[1]);
            mote.vx = (rand() - 0.5) * 0.05;
            mote.vy = 0.03;
            mote.life = 2.5 + rand();
        } else {
            const QList<double> at = list(object, "at", 2, {0.5, 0.5});
            const double spread = FxData::clamped(number(object, "spread", 0.08), -10, 10, 0.08);
            mote.x = at[0] + spread * (rand() - 0.5);
            mote.y = at[1] + 0.5 * spread * (rand() - 0.5);
            mote.vx = (rand() - 0.5) * 0.04;
            mote.vy = -0.08 - 0.06 * rand();
            mote.life = 1.2 + 0.8 * rand();
        }
        mote.seed = rand();
        motes_->push_back(mote);
    }
    debt_ = std::min(debt_, 1.0);

    const double k = petals ? 0.06 : 0.03;
    std::erase_if(*motes_, [&](Mote& m) {
        m.age += dt;
        if (m.age >= m.life)
            return true;
        m.x += (m.vx + k * std::sin(3 * m.age + 10 * m.seed)) * dt;
        m.y += m.vy * dt;
        if (petals)
            m.vy = std::min(m.vy + 0.04 * dt, 0.09);
        return false;
    });
}

void CharmAmbience::moveTrail(double dt)
{
    for (TrailPoint& p : trail_)
        p.age += dt;
    std::erase_if(trail_, [](const TrailPoint& p) { return p.age > 0.7; });
    debt_ += std::hypot(vel_.x(), vel_.y()) / 12 * dt;
    const QJsonObject& object = *spec_->trail;
    const QList<double> at = list(object, "at", 2, {0.5, 0.2});
    const QList<std::uint32_t> colors =
        FxData::colors(object, QStringLiteral("colors"), QList<std::uint32_t>{0xFFFFFF, 0xFFDC8C})
            .value_or(QList<std::uint32_t>{0xFFFFFF});
    while (debt_ >= 1 && trail_.size() < maxTrail) {
        debt_ -= 1;
        const QPointF p = host_.screenPoint ? host_.screenPoint(at[0], at[1]) : QPointF();
        const auto pick = std::min(qsizetype(rand() * double(colors.size())), colors.size() - 1);
        trail_.push_back({p.x() + (rand() * 6 - 3), p.y() + (rand() * 6 - 3), 0, colors[pick]});
    }
    debt_ = std::min(debt_, 2.0);
}

// MARK: drawing

void CharmAmbience::drawOnArt(QPainter& painter, const QRectF& art, double cosYaw) const
{
    if (!spec_)
        return;
    PainterSink sink(painter);
    drawOnArt(sink, art, cosYaw);
}

void CharmAmbience::draw(QPainter& painter, const QRectF& art, double cosYaw) const
{
    if (!spec_)
        return;
    PainterSink sink(painter);
    draw(sink, art, cosYaw);
}

bool CharmAmbience::drawsOnArt() const
{
    if (!spec_)
        return false;
    if (spec_->rays || !spec_->glows.isEmpty())
        return true;
    const double t = now();
    if (burningAt(t) > 0)
        return true;
    if (rev_.v && !rev_.v->lights.isEmpty() && rev_.running())
        return true;
    for (int i = 0; i < int(spec_->flames.size()); ++i)
        if (outAt(i, t) > 0)
            return true;
    return false;
}

bool CharmAmbience::onArtKeepsCoverage() const
{
    if (!spec_ || spec_->rays)
        return !spec_;
    const double t = now();
    for (int i = 0; i < int(spec_->flames.size()); ++i)
        if (outAt(i, t) > 0)
            return false;
    return true;
}

void CharmAmbience::drawOnArt(AmbienceSink& sink, const QRectF& art, double c) const
{
    if (!spec_)
        return;
    const Spec& s = *spec_;
    const double t = now();
    const Frame f{art, c};
    const double W = f.w();
    sink.save();
    sink.setBlend(AmbienceBlend::sourceAtop);

    for (int i = 0; i < int(s.glows.size()); ++i) {
        const QList<double>& g = s.glows[i];
        const double strength = s.glowPulse ? 0.7 + 0.3 * std::sin(1.3 * i + 1.6 * t)
                                            : 0.75 + 0.12 * std::sin(9.1 * t + i) + 0.05 * std::sin(31.7 * t + 3 * i)
                                                  + 0.08 * std::sin(17.3 * t + 2 * i)
                                                  - 0.72 * std::max(std::sin(1.3 * t + i) - 0.85, 0.0);
        const double a = strength * g[3] * 0.3;
        const double r = g[2] * W;
        const QPointF at = f.at(g[0], g[1]);
        drawPuff(sink, s.glowColor, at, 1.2 * r, 0.6 * a);
        drawPuff(sink, 0xFFF0D2, at, 0.6 * r, 0.7 * a);
    }

    const double b = burningAt(t);
    if (b > 0) {
        drawPuff(sink, 0xFFAA5A, f.at(0.5, 0.36), 0.5 * W, 0.4 * b);
        drawPuff(sink, 0xFFE6AA, f.at(0.5, 0.5), 0.25 * W, 0.45 * b);
    }

    rev_.drawLights(sink, art, c);

    sink.setBlend(AmbienceBlend::destinationOut);
    for (int i = 0; i < int(s.flames.size()); ++i) {
        const double o = outAt(i, t);
        if (!(o > 0))
            continue;
        const QList<double>& fl = s.flames[i];
        const double hf = fl[2] * f.h();
        const QPointF at = f.at(fl[0], fl[1]);
        drawPuff(sink, 0xFFFFFF, at - QPointF(0, 0.55 * hf), 0.95 * hf, o);
        drawPuff(sink, 0xFFFFFF, at - QPointF(0, 0.35 * hf), 0.8 * hf, o);
    }

    if (s.rays) {
        sink.setBlend(AmbienceBlend::destinationOver);
        const QJsonObject& rays = *s.rays;
        const QList<double> centre = list(rays, "at", 2, {0.5, 0.5});
        const double R = number(rays, "r", 0.45) * W;
        const int n = count(rays, "n", 12, 64);
        const std::uint32_t color = colour(rays, "color", 0xFFD278);
        const double speed = number(rays, "speed", 0.15);
        const QPointF at = f.at(centre[0], centre[1]);
        for (int k = 0; k < n; ++k) {
            const double a = 2 * pi * k / n + speed * t;
            const double l = 0.8 + 0.2 * std::sin(1.3 * t + k);
            for (int j = 1; j <= 6; ++j) {
                const double u = j / 6.0;
                const double d = (0.55 + 0.55 * u) * R * l;
                drawPuff(sink, color, at + QPointF(std::cos(a) * d, std::sin(a) * d), (0.13 - 0.06 * u) * R,
                         (1 - 0.8 * u) * 0.5);
            }
        }
        if (R > 0)
            drawPuff(sink, color, at, 1.2 * R, 0.35);
    }
    sink.restore();
}

void CharmAmbience::draw(AmbienceSink& sink, const QRectF& art, double c) const
{
    if (!spec_)
        return;
    const Spec& s = *spec_;
    const double t = now();
    if (s.beam)
        drawBeam(sink, art, c, t);
    for (int i = 0; i < int(s.flames.size()); ++i)
        drawFlame(sink, art, c, t, i);
    if (!s.incense.isEmpty())
        drawIncense(sink, art, c, t);
    if (s.steam)
        drawSteam(sink, art, c, t);
    if (s.drip)
        drawDrip(sink, art, c, t);
    if (s.sand)
        drawSand(sink, art, c, t);
    if (s.burner && burningAt(t) > 0)
        drawBurner(sink, art, c, t);
    rev_.draw(sink, art, c);
    if (s.mist)
        drawMist(sink, art, c, t);
    if (s.bubbles)
        drawBubbles(sink, art, c, t);
    if (s.drops)
        drawDrops(sink, art, c, t);
    if (s.mirror)
        drawMirror(sink, art, c, t);
    if (s.twinkle)
        drawTwinkle(sink, art, c, t);
    if (s.glints)
        drawGlints(sink, art, c, t);
    if (s.hasBits())
        drawBits(sink, art, c, t);
}

void CharmAmbience::drawBeam(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const double W = f.w();
    const QPointF at = f.at((*spec_->beam)[0], (*spec_->beam)[1]);
    const double sn = std::sin(0.9 * t);
    const double cs = std::cos(0.9 * t);
    const double L = 0.42 * W * cs;
    for (int i = 1; i <= 10; ++i) {
        const double u = i / 10.0;
        const QPointF p = at + QPointF(L * u, 0);
        drawPuff(sink, 0xFFF6CD, p, (0.07 * u + 0.02) * W, (1 - 0.8 * u) * 0.6 * std::abs(cs));
        drawPuff(sink, 0xFFFFFF, p, (0.025 * u + 0.01) * W, (1 - u) * 0.5 * std::abs(cs));
    }
    const double j = std::pow(std::max(sn, 0.0), 6);
    drawPuff(sink, 0xFFF6CD, at, (0.06 + 0.1 * j) * W, 0.4 + 0.5 * j);
}

void CharmAmbience::drawFlame(AmbienceSink& sink, const QRectF& art, double c, double t, int i) const
{
    const Frame f{art, c};
    const double W = f.w();
    const QList<double>& fl = spec_->flames[i];
    const QPointF at = f.at(fl[0], fl[1]);
    const double X = at.x();
    const double Y = at.y();
    const double o = outAt(i, t);
    const double s = ritualSecondsAt(t);
    if (o > 0 && s >= 0) {
        drawPuff(sink, 0xFF7828, {X, Y - 1}, 0.018 * W, std::max(1 - s / 1.4, 0.0) * o);
        const double r = relightAt(i);
        for (int k = 0; k <= 25; ++k) {
            const double e = 0.07 * k;
            if (e > s || e > std::min(r, 2.4))
                break;
            const double u = (s - e) / 1.8;
            if (u > 1)
                continue;
            const double w = 0.025 * std::sin(0.4 * k + 7 * u + i);
            drawPuff(sink, 0xA5A09B, {X + (u + 0.3) * w * W, Y - 2 - 0.32 * u * W}, (0.035 * u + 0.012) * W,
                     (1 - u) * 0.5 * std::min(u / 0.05, 1.0));
        }
        if (s > r - 0.12 && s < r + 0.15)
            drawPuff(sink, 0xFFFFFF, {X, Y - 0.3 * fl[2] * f.h()}, 0.05 * W, 1 - std::abs(s - r) / 0.15);
        if (o >= 1)
            return;
    }
    const double hf = (1 - o) * fl[2] * f.h();
    if (!(hf > 0))
        return;
    const double p = 1.7 * i;
    const double fk = 0.6 * std::sin(p + 9.1 * t) + 0.3 * std::sin(2 * p + 17.3 * t) + 0.15 * std::sin(p + 31.7 * t);
    const double lf = (1 + 0.25 * flutter_) * (1 + 0.12 * fk - 1.25 * std::max(std::sin(3 * p + 0.9 * t) - 0.8, 0.0)) * hf;
    const double sway = (0.18 * flutter_ * std::sin(23 * t + p) + 0.05 * std::sin(6.3 * t + p)) * lf;
    const auto& colors = spec_->flameColors;
    sink.save();
    sink.translate(at);
    sink.rotate(lean_);
    drawPuff(sink, 0xFF9632, {0, -0.45 * lf}, 0.7 * lf, 0.22);
    const int steps = spec_->flames.size() < 4 ? 5 : 3;
    for (int k = 0; k <= steps; ++k) {
        const double u = double(k) / steps;
        drawPuff(sink, Puff::mix(colors[0], colors[1], u), {sway * u * u, -(0.72 * u + 0.12) * lf}, (0.3 - 0.22 * u) * lf,
                 0.85 - 0.4 * u);
    }
    drawPuff(sink, colors[2], {0, -0.22 * lf}, 0.14 * lf, 0.75 + 0.25 * fk);
    if (spec_->flames.size() <= 3)
        drawPuff(sink, 0x78A0FF, {0, -0.05 * lf}, 0.09 * lf, 0.4);
    sink.restore();
}

void CharmAmbience::drawIncense(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const double W = f.w();
    for (int n = 0; n < int(spec_->incense.size()); ++n) {
        const QPointF at = f.at(spec_->incense[n][0], spec_->incense[n][1]);
        drawPuff(sink, 0xFF6E28, at, 0.012 * W, 0.7 + 0.3 * std::sin(2 * n + 2.3 * t));
        for (double i = std::ceil((t - 3.2) / 0.09); 0.09 * i <= t; i += 1) {
            const double R = (t - 0.09 * i) / 3.2;
            const double w = std::sin(9 * R + 2.1 * n);
            drawPuff(sink, 0x969CAA,
                     {at.x() + 0.03 * w * R * W + 0.02 * R * std::sin(0.7 * t + n) * W, at.y() - 0.42 * R * W},
                     (0.03 * R + 0.008) * W, (1 - R) * std::min(R / 0.08, 1.0) * 0.6);
        }
    }
}

void CharmAmbience::drawSteam(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const double W = f.w();
    const QList<double>& st = *spec_->steam;
    const bool gurgle = spec_->ritual == QStringLiteral("gurgle") && ritualSecondsAt(t) >= 0;
    const double g = gurgle ? 1 : 0;
    const double S = std::max(steam_, g);
    if (S <= 0.01)
        return;
    const double spread = FxData::clamped(st[2], -2, 2, 0);
    const double rise = FxData::clamped(st[3], -100, 100, 0);
    const double L = 2.6 - g;
    // The interval shrinks with the spread; the spread's own bound keeps a wide source to a few hundred puffs.
    const double Q = 0.12 / std::pow(std::max(spread / 0.12, 1.0), 0.6) / (2 * g + 1);
    const QPointF at = f.at(st[0], st[1]);
    for (double i = std::ceil((t - L) / Q); Q * i <= t; i += 1) {
        const double R = (t - Q * i) / L;
        const double h1 = ambienceHash(i, 1) - 0.5;
        const double h2 = ambienceHash(i, 2);
        const double w = 0.035 * std::sin(2 * pi * h2 + 4.5 * R);
        drawPuff(sink, 0xFFFCF6,
                 {at.x() + (h1 * spread + (R + 0.4) * w) * W, at.y() - (1.2 - 0.3 * R) * R * rise * W * (1 + 0.6 * g)},
                 (0.075 * R + 0.03) * W,
                 st[4] * S * (0.5 + 0.3 * g) * std::min(R / 0.15, 1.0) * std::pow(std::max(1 - R, 0.0), 1.5));
    }
}

void CharmAmbience::drawBurner(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const double b = burningAt(t);
    const QPointF at = f.at((*spec_->burner)[0], (*spec_->burner)[1]);
    const double fl = 1 + 0.15 * std::sin(37 * t) * std::sin(13 * t);
    const double L = 0.2 * f.h() * b * fl;
    drawPuff(sink, 0xFF9632, at - QPointF(0, 0.45 * L), 0.7 * L, 0.45 * b);
    for (int i = 0; i <= 10; ++i) {
        const double u = i / 10.0;
        drawPuff(sink, Puff::mix(0xFFF0AA, 0xFF781E, u), at + QPointF(0.1 * std::sin(40 * t + i) * L * u, -u * L),
                 (0.3 - 0.18 * u) * L, (1 - 0.35 * u) * 0.95);
    }
    drawPuff(sink, 0x82AAFF, at, 0.08 * L, 0.7 * b);
    drawPuff(sink, 0xFFFAE1, at - QPointF(0, 0.18 * L), 0.1 * L, 0.9 * b);
}

void CharmAmbience::drawDrip(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const double W = f.w();
    const QList<double>& d = *spec_->drip;
    const QPointF at = f.at(d[0], d[1]);
    const double X = at.x();
    const double Y = at.y();
    const double yl = art.top() + d[2] * f.h();
    const double P = std::fmod(t, 1.3) / 1.3;
    if (P < 0.75) {
        const double r = (0.004 + 0.011 * P / 0.75) * W;
        drawPuff(sink, 0x462412, {X, Y + 0.8 * r}, 1.6 * r, 0.95);
        drawPuff(sink, 0xFFFFFF, {X - 0.3 * r, Y + 0.5 * r}, 0.45 * r, 0.6);
    } else if (P < 0.88) {
        const double q = (P - 0.75) / 0.13;
        const double y = Y + (yl - Y) * q * q;
        const double r = 0.012 * W;
        drawPuff(sink, 0x462412, {X, y}, 1.5 * r, 0.95);
        drawPuff(sink, 0xFFFFFF, {X - 0.3 * r, y - 0.3 * r}, 0.4 * r, 0.6);
    } else {
        const double q = (P - 0.88) / 0.12;
        drawPuff(sink, 0xFFE6C8, {X, yl}, (0.01 + 0.04 * q) * W, (1 - q) * 0.5);
    }
}

void CharmAmbience::drawSand(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const double W = f.w();
    const QList<double>& s = *spec_->sand;
    const double X = f.at(s[0], 0).x();
    const double yt = art.top() + s[1] * f.h();
    const double yb = art.top() + s[2] * f.h();
    for (double i = std::ceil((t - 0.32) / 0.012); 0.012 * i <= t; i += 1) {
        const double u = (t - 0.012 * i) / 0.32;
        const double h = (ambienceHash(i, 3) - 0.5) * 0.008;
        drawPuff(sink, spec_->sandColor, {X + (u + 0.3) * h * W, yt + (yb - yt) * u * u}, 0.007 * W, 0.95);
    }
    constexpr double glints[3][3] = {{-0.035, 1, 0}, {0, 0, 2.1}, {0.035, 1, 4.2}};
    for (const auto& g : glints) {
        const double v = std::sin(5 * t + g[2]);
        if (v >= 0)
            drawPuff(sink, 0xFFFFFF, {X + g[0] * W, yb + g[1] * 0.006 * W}, 0.014 * W, 0.8 * v);
    }
}

void CharmAmbience::drawMist(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const QJsonObject& mist = *spec_->mist;
    const QList<double> centre = list(mist, "c", 2, {0.5, 0.5});
    const double RX = number(mist, "rx", 0.25) * f.w();
    const double RY = number(mist, "ry", 0.17) * f.h();
    const std::uint32_t color = colour(mist, "color", 0xC8B4FF);
    const QPointF at = f.at(centre[0], centre[1]);
    const double spin = mistPhase_;
    const double s = 0.45 * std::min(RX, RY);
    for (int i = 0; i <= 8; ++i) {
        const double a = 0.7 * i + (0.1 * i + 0.7) * spin;
        const double d = 0.25 + 0.5 * ambienceHash(i, 14);
        drawPuff(sink, color, at + QPointF(std::cos(a) * RX * d, std::sin(0.8 * a) * RY * d), s,
                 0.22 + 0.1 * std::sin(i + 1.7 * t));
    }
}

void CharmAmbience::drawBubbles(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const QJsonObject& bubbles = *spec_->bubbles;
    const auto box = FxData::floats(bubbles, QStringLiteral("box"));
    if (!box || box->size() < 4)
        return;
    // At most 100 a second, so a huge or negative rate never loops without end.
    const double rate = FxData::clamped(number(bubbles, "rate", 5), 0, 100, 0);
    if (!(rate > 0))
        return;
    const double R = number(bubbles, "r", 0.012) * art.width();
    const std::uint32_t color = colour(bubbles, "color", 0xFFFFFF);
    const double x0 = (*box)[0], y0 = (*box)[1], x1 = (*box)[2], y1 = (*box)[3];
    for (double i = std::ceil((t - 1.6) * rate); i / rate <= t; i += 1) {
        const double u = (t - i / rate) / 1.6;
        const double x = (art.left() + (x0 + ambienceHash(i, 4) * (x1 - x0)) * art.width()) * c + 0.8 * R * std::sin(9 * u + i);
        const double y = art.top() + (y1 + (y0 - y1) * u) * art.height();
        const double s = (0.8 + 0.4 * u) * (0.6 + 0.6 * ambienceHash(i, 5)) * R;
        if (u > 0.93) {
            drawPuff(sink, color, {x, y}, 2.2 * s, (1 - (u - 0.93) / 0.07) * 0.5);
        } else {
            drawPuff(sink, color, {x, y}, s, 0.65);
            drawPuff(sink, 0xFFFFFF, {x - 0.3 * s, y - 0.3 * s}, 0.4 * s, 0.95);
        }
    }
}

void CharmAmbience::drawDrops(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const QJsonObject& drops = *spec_->drops;
    const auto box = FxData::floats(drops, QStringLiteral("box"));
    if (!box || box->size() < 4)
        return;
    const int n = count(drops, "n", 6, 60);
    const double x0 = (*box)[0], y0 = (*box)[1], x1 = (*box)[2], y1 = (*box)[3];
    for (int i = 0; i < n; ++i) {
        const double T = 4 + 4 * ambienceHash(i, 9);
        const double P = std::fmod(ambienceHash(i, 10) * T + t, T) / T;
        const double m = std::floor(t / T);
        const double x = x0 + ambienceHash(i + 31 * m, 11) * (x1 - x0);
        const double ys = y0 + ambienceHash(i, 12) * (y1 - y0) * 0.35;
        const double fall = P < 0.7 ? 0 : (P - 0.7) / 0.3;
        const double y = ys + (y1 - ys) * fall * fall;
        const double r = (0.008 + 0.006 * ambienceHash(i, 13)) * f.w();
        const QPointF at = f.at(x, y);
        if (fall > 0)
            drawPuff(sink, 0xFFFFFF, {at.x(), (art.top() + ys * f.h() + at.y()) / 2}, 0.5 * r, 0.25);
        drawPuff(sink, 0xE6F5FF, at, r, 0.5);
        drawPuff(sink, 0xFFFFFF, at - QPointF(0.3 * r, 0.35 * r), 0.35 * r, 0.9);
    }
}

void CharmAmbience::drawMirror(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const QJsonObject& mirror = *spec_->mirror;
    const QList<double> centre = list(mirror, "c", 2, {0.5, 0.55});
    const double R = number(mirror, "r", 0.35) * f.w();
    const QPointF at = f.at(centre[0], centre[1]);
    constexpr std::uint32_t colors[4] = {0xFFFFFF, 0xFFD2F0, 0xC8E6FF, 0xFFF0C8};
    for (int E = -3; E <= 3; ++E) {
        const double sE = std::sin(0.38 * E);
        const double cE = std::cos(0.38 * E);
        const double rowY = at.y() + sE * R;
        for (int i = 0; i < 10; ++i) {
            const double a = 2 * pi * i / 10 + 0.9 * t + 0.3 * E;
            const double v = std::cos(a) * cE;
            if (v < 0.93)
                continue;
            const double k = (v - 0.93) / 0.07;
            const double x = at.x() + std::sin(a) * cE * R;
            star(sink, x, rowY, 0.16 * R * k, k);
            drawPuff(sink, colors[((E + i) % 4 + 4) % 4], {x, rowY}, 0.12 * R, 0.5 * k);
        }
    }
}

void CharmAmbience::drawTwinkle(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const QJsonObject& twinkle = *spec_->twinkle;
    const QList<QList<double>> points = FxData::grid(twinkle, QStringLiteral("points"));
    const QList<std::uint32_t> colors =
        FxData::colors(twinkle, QStringLiteral("colors"), QList<std::uint32_t>{0xFFE696}).value_or(QList<std::uint32_t>{0xFFE696});
    const double R = number(twinkle, "r", 0.03) * f.w();
    const double speed = number(twinkle, "speed", 1);
    const QJsonValue modeValue = twinkle.value(QStringLiteral("mode"));
    const QString mode = modeValue.isString() ? modeValue.toString() : QStringLiteral("random");
    for (int i = 0; i < int(points.size()); ++i) {
        if (points[i].size() < 2)
            continue;
        double b;
        if (mode == QLatin1String("chase"))
            b = 0.5 + 0.5 * std::sin(4 * speed * t - 0.9 * i);
        else if (mode == AmbienceKeys::pulseMode)
            b = 0.55 + 0.45 * std::sin(2.5 * speed * t);
        else
            b = 0.5 + 0.5 * std::sin(6.3 * ambienceHash(i, 8) + (2.1 + 2.4 * ambienceHash(i, 7)) * speed * t);
        const std::uint32_t col = colors[i % colors.size()];
        const QPointF at = f.at(points[i][0], points[i][1]);
        drawPuff(sink, col, at, 2.2 * R, 0.35 * b);
        drawPuff(sink, col, at, 0.8 * R, 0.4 + 0.6 * b);
        drawPuff(sink, 0xFFFFFF, at, 0.35 * R, 0.3 + 0.7 * b);
    }
}

void CharmAmbience::drawGlints(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const QJsonObject& glints = *spec_->glints;
    const QList<QList<double>> points = FxData::grid(glints, QStringLiteral("points"));
    // A period of zero or less would make every phase undefined.
    const double every = FxData::clamped(number(glints, "every", 2.5), 0.05, 3600, 2.5);
    const double N = double(points.size());
    for (int i = 0; i < int(points.size()); ++i) {
        const QList<double>& p = points[i];
        if (p.size() < 2)
            continue;
        const double q = std::fmod(1.7 * every * i / N + t, every) / 0.55;
        if (q > 1)
            continue;
        const double k = std::sin(pi * q);
        const double L = f.w() * (p.size() >= 3 ? p[2] : 0.06) * k;
        const QPointF at = f.at(p[0], p[1]);
        if (L > 0)
            star(sink, at.x(), at.y(), L, k);
    }
}

void CharmAmbience::drawBits(AmbienceSink& sink, const QRectF& art, double c, double t) const
{
    const Frame f{art, c};
    const double W = f.w();
    const Spec& s = *spec_;
    if (motes_) {
        if (s.snow || s.fireflies) {
            const bool snow = s.snow.has_value();
            const QJsonObject& object = snow ? *s.snow : *s.fireflies;
            const std::uint32_t color = colour(object, "color", snow ? 0xFFFFFF : 0xD7FF6E);
            const QList<double> centre = list(object, "c", 2, {0.5, 0.5});
            const double RX = number(object, "rx", 0.2) * W;
            const double RY = number(object, "ry", 0.13) * f.h();
            sink.save();
            sink.clipEllipse(QRectF((art.left() + centre[0] * W) * c - std::abs(c) * RX, art.top() + centre[1] * f.h() - RY,
                                    std::max(2 * RX * std::abs(c), 0.01), 2 * RY));
            for (const Mote& m : *motes_) {
                const QPointF at = f.at(m.x, m.y);
                if (snow) {
                    drawPuff(sink, color, at, (0.008 + 0.008 * m.seed) * W, 0.85);
                } else {
                    const double b = std::max(std::sin(20 * m.seed + (m.seed + 1.5) * t), 0.0);
                    drawPuff(sink, color, at, 0.05 * W, 0.35 * b);
                    drawPuff(sink, 0xFAFFC8, at, 0.012 * W, 0.3 + 0.7 * b);
                }
            }
            sink.restore();
        } else if (s.petals || s.embers) {
            const bool petals = s.petals.has_value();
            const std::uint32_t color = colour(petals ? *s.petals : *s.embers, "color", petals ? 0xFFBED2 : 0xFF9632);
            for (const Mote& m : *motes_) {
                const double fade = std::min(m.age / 0.2, 1.0) * std::min((m.life - m.age) / 0.6, 1.0);
                const QPointF at = f.at(m.x, m.y);
                if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
                    continue;
                if (petals) {
                    const double e = 0.017 * W * std::abs(std::cos(6 * m.seed + 4 * m.age)) + 0.6;
                    sink.save();
                    sink.translate(at);
                    sink.rotate((90 * m.age + 360 * m.seed) * pi / 180);
                    sink.fillEllipse(QRectF(-0.03 * W, -e, 0.06 * W, 2 * e), rgbaOf(color, fade * 230 / 255));
                    sink.restore();
                } else {
                    drawPuff(sink, color, at, 0.018 * W, 0.9 * fade);
                    drawPuff(sink, 0xFFF0C8, at, 0.006 * W, fade);
                }
            }
        }
    }
    for (std::size_t j = 0; j < trail_.size(); ++j) {
        const TrailPoint& point = trail_[j];
        const QPointF p = host_.toBody ? host_.toBody(QPointF(point.x, point.y)) : QPointF(point.x, point.y);
        const double fr = 1 - point.age / 0.7;
        drawPuff(sink, point.color, p, 0.03 * W * fr, 0.6 * fr);
        if (j % 3 == 0)
            star(sink, p.x(), p.y(), 0.035 * W * fr, fr);
    }
}

} // namespace velmora
