#include "overlay/CanvasEffectHosts.hpp"

#include <QPointer>

#include <cmath>

namespace velmora {

CharmEffects::Hosts canvasEffectHosts(CharmCanvasView& canvas)
{
    CharmEffects::Hosts hosts;
    FxShow::Host& show = hosts.show;
    show.artPoint = [view = QPointer<CharmCanvasView>(&canvas)](double u, double v) {
        return view ? view->artPoint(u, v) : QPointF();
    };
    show.size = [view = QPointer<CharmCanvasView>(&canvas)] { return view ? view->physics.size : 0.0; };
    show.kick = [view = QPointer<CharmCanvasView>(&canvas)](bool away, double vx, double vy, double spin,
                                                            double twist) {
        if (!view)
            return;
        CharmPhysics& p = view->physics;
        // Away from the cord's vertical: a body right of the anchor, or straight under it, goes left.
        const double s = away && p.c.x >= p.anchor.x ? -1.0 : 1.0;
        // The physics wakes the body and refuses non-finite values.
        p.kick({s * vx, vy}, s * spin, twist);
    };
    show.visibleArea = [view = QPointer<CharmCanvasView>(&canvas)] {
        if (!view)
            return QRectF();
        return view->visibleArea ? *view->visibleArea : QRectF(view->rect());
    };

    CharmAmbience::Host& ambience = hosts.ambience;
    ambience.screenPoint = [view = QPointer<CharmCanvasView>(&canvas)](double u, double v) {
        return view ? view->artPoint(u, v) : QPointF();
    };
    ambience.angle = [view = QPointer<CharmCanvasView>(&canvas)] { return view ? view->physics.angle : 0.0; };
    ambience.toBody = [view = QPointer<CharmCanvasView>(&canvas)](QPointF p) {
        if (!view)
            return QPointF();
        const double dx = p.x() - view->physics.c.x;
        const double dy = p.y() - view->physics.c.y;
        const double a = view->physics.angle;
        return QPointF(dx * std::cos(a) + dy * std::sin(a), -dx * std::sin(a) + dy * std::cos(a));
    };
    ambience.size = [view = QPointer<CharmCanvasView>(&canvas)] { return view ? view->physics.size : 0.0; };
    ambience.kick = [view = QPointer<CharmCanvasView>(&canvas)](double vx, double vy, double spin) {
        if (view)
            view->physics.kick({vx, vy}, spin, 0);
    };

    hosts.descriptions = canvas.sources().effects;
    return hosts;
}

FxSounds::Services canvasEffectSounds(const CharmCanvasView::Sources& sources)
{
    FxSounds::Services services;
    services.soundEnabled = sources.soundEnabled;
    services.soundURL = sources.soundURL;
    services.engine = sources.audio;
    return services;
}

} // namespace velmora
