#include "fx/CharmEffects.hpp"

#include "fx/FxData.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

CharmAmbience::Host playingThrough(CharmAmbience::Host host, FxSounds& sounds)
{
    host.sound = [player = &sounds](const QString& name, double volume, double rate) {
        player->play(name, volume, rate, false);
    };
    return host;
}

} // namespace

CharmEffects::CharmEffects(Hosts hosts, FxSounds::Services sounds)
    : descriptions_(std::move(hosts.descriptions)), sounds_(std::move(sounds)), show_(std::move(hosts.show), sounds_),
      ambience_(playingThrough(std::move(hosts.ambience), sounds_))
{}

void CharmEffects::setCharm(const CharmID& id)
{
    std::optional<QJsonObject> candidate = descriptions_ ? descriptions_(id) : std::nullopt;
    if (candidate && FxData::isTooNew(*candidate))
        candidate.reset();
    if (!candidate && !fx_)
        return;
    if (candidate && fx_ && FxData::same(*candidate, *fx_))
        return;

    fx_ = std::move(candidate);
    show_.stop();
    sounds_.stopLoops();
    ambience_.setCharm(fx_);
    sounds_.prefetch(prefetchSet(fx_));
}

QSet<QString> CharmEffects::prefetchSet(const std::optional<QJsonObject>& fx)
{
    // The chime is wanted even without a description.
    QSet<QString> names{QStringLiteral("chime")};
    if (!fx)
        return names;
    FxData::sounds(*fx, names);
    if (fx->contains(QStringLiteral("show"))) {
        for (const char* standard : {"fizz", "burst", "pop", "bang"})
            names.insert(QString::fromLatin1(standard));
    }
    return names;
}

CharmEffects::RitualAnswer CharmEffects::ritual()
{
    const bool ambienceTook = ambience_.ritual();
    return ritualAnswer(fx_, ambienceTook, [this](const QJsonObject& show) { return show_.start(show); });
}

CharmEffects::RitualAnswer CharmEffects::ritualAnswer(const std::optional<QJsonObject>& fx, bool ambienceTook,
                                                      const std::function<bool(const QJsonObject&)>& startShow)
{
    RitualAnswer answer;
    const bool described = fx && !fx->isEmpty();
    const QJsonValue show = described ? fx->value(QStringLiteral("show")) : QJsonValue();
    if (show.isObject()) {
        const bool started = startShow ? startShow(show.toObject()) : false;
        // A show that still runs swallows the ritual, push and all.
        if (!ambienceTook && !started)
            return {true, false};
        answer.own = true;
    } else {
        answer.own = ambienceTook;
        // An empty object counts as no description. Returning here also guards the dereference of
        // fx below, which the show branch reaches only with a description.
        if (!described)
            return answer;
    }
    const std::optional<double> push = FxData::number(fx->value(QStringLiteral("push")));
    // A missing or zero push gives false. Without a show, an untaken ritual with push 3 answers
    // own false, push true.
    answer.push = push && *push != 0;
    return answer;
}

void CharmEffects::step(double now, bool still)
{
    const double previous = lastTick_;
    lastTick_ = now;
    const double gap = previous > 0 ? now - previous : 0.0;
    // A clock that stepped back or is not a number advances nothing.
    const double dt = std::isfinite(gap) && gap > 0 ? std::min(maxStep, gap) : 0.0;
    lastStep_ = dt;
    show_.step(dt);
    ambience_.step(dt, still);
}

void CharmEffects::resetTick()
{
    lastTick_ = 0;
}

} // namespace velmora
