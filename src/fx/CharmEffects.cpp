#include "fx/CharmEffects.hpp"

#include "fx/FxData.hpp"
#include "overlay/CharmCanvasView.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velmora {

FxShow::Host CharmEffects::showHost(CharmCanvasView& canvas)
{
    // Each closure holds the canvas without owning it: the canvas owns these effects and outlives them.
    FxShow::Host host;
    host.artPoint = [view = QPointer<CharmCanvasView>(&canvas)](double u, double v) {
        return view ? view->artPoint(u, v) : QPointF();
    };
    host.size = [view = QPointer<CharmCanvasView>(&canvas)] { return view ? view->physics.size : 0.0; };
    host.kick = [view = QPointer<CharmCanvasView>(&canvas)](bool away, double vx, double vy, double spin,
                                                            double twist) {
        if (!view)
            return;
        CharmPhysics& p = view->physics;
        // Away from the cord's vertical: a body right of the anchor, or straight under it, goes left.
        const double s = away && p.c.x >= p.anchor.x ? -1.0 : 1.0;
        // The physics wakes the body and refuses non-finite values.
        p.kick({s * vx, vy}, s * spin, twist);
    };
    host.visibleArea = [view = QPointer<CharmCanvasView>(&canvas)] {
        if (!view)
            return QRectF();
        return view->visibleArea ? *view->visibleArea : QRectF(view->rect());
    };
    return host;
}

CharmAmbience::Host CharmEffects::ambienceHost(CharmCanvasView& canvas, FxSounds& sounds)
{
    CharmAmbience::Host host;
    host.screenPoint = [view = QPointer<CharmCanvasView>(&canvas)](double u, double v) {
        return view ? view->artPoint(u, v) : QPointF();
    };
    host.angle = [view = QPointer<CharmCanvasView>(&canvas)] { return view ? view->physics.angle : 0.0; };
    host.toBody = [view = QPointer<CharmCanvasView>(&canvas)](QPointF p) {
        if (!view)
            return QPointF();
        const double dx = p.x() - view->physics.c.x;
        const double dy = p.y() - view->physics.c.y;
        const double a = view->physics.angle;
        return QPointF(dx * std::cos(a) + dy * std::sin(a), -dx * std::sin(a) + dy * std::cos(a));
    };
    host.size = [view = QPointer<CharmCanvasView>(&canvas)] { return view ? view->physics.size : 0.0; };
    host.kick = [view = QPointer<CharmCanvasView>(&canvas)](double vx, double vy, double spin) {
        if (view)
            view->physics.kick({vx, vy}, spin, 0);
    };
    host.sound = [player = &sounds](const QString& name, double volume, double rate) {
        player->play(name, volume, rate, false);
    };
    return host;
}

namespace {

// The user's sound setting, with the files of the catalog the canvas draws from, played where the canvas says.
FxSounds::Services soundsOf(const CharmCanvasView& canvas)
{
    FxSounds::Services services = FxSounds::Services::shared();
    if (canvas.sources().soundURL)
        services.soundURL = canvas.sources().soundURL;
    if (canvas.sources().audio)
        services.engine = canvas.sources().audio;
    return services;
}

} // namespace

CharmEffects::CharmEffects(CharmCanvasView& canvas) : CharmEffects(canvas, soundsOf(canvas)) {}

CharmEffects::CharmEffects(CharmCanvasView& canvas, FxSounds::Services sounds)
    : descriptions_(canvas.sources().effects),
      sounds_(std::move(sounds)),
      show_(showHost(canvas), sounds_),
      ambience_(ambienceHost(canvas, sounds_))
{
}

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
        if (!described)
            return answer;
    }
    const std::optional<double> push = FxData::number(fx->value(QStringLiteral("push")));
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
