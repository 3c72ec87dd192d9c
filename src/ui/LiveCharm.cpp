#include "ui/LiveCharm.hpp"

#include "fx/CharmEffects.hpp"
#include "models/AppModel.hpp"
#include "overlay/OverlayController.hpp"
#include "platform/DesktopAppearance.hpp"
#include "services/PhotoStore.hpp"
#include "ui/Brand.hpp"
#include "ui/FocusRing.hpp"
#include "ui/PressableAccessible.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velmora {

namespace {

// Qt's timestamps are in milliseconds; the release handler subtracts two of these to get how long
// a press was held.
double eventSeconds(const QInputEvent* event)
{
    return double(event->timestamp()) / 1000.0;
}

} // namespace

// Arrived art comes first because it needs a fresh layout even when charm and measurements are
// unchanged. A different charm always drops in, whether or not its size and length match the
// previous ones.
LiveCharm::Rehang LiveCharm::rehang(bool waitingForArt, bool artNow, bool sameCharm, bool sameHang)
{
    if (waitingForArt && artNow)
        return Rehang::artArrived;
    if (sameCharm && sameHang)
        return Rehang::redraw;
    if (sameCharm)
        return Rehang::resize;
    return Rehang::dropIn;
}

// For size 100 and length 100 the need is 165, so a stage 124 high gives 100 / 165, about 0.61,
// while one 224 high is capped at 1. The negated comparisons also turn away NaN, which a plain
// \"at most 10\" test would let through.
std::optional<double> LiveCharm::hangScale(double width, double height, double size, double length)
{
    if (!(width > 10) || !(height > 10))
        return std::nullopt;
    const double need = 1.05 * size + 0.6 * length;
    if (!std::isfinite(need) || need <= 0)
        return std::nullopt;
    return std::clamp((height - 24) / need, minimumScale, 1.0);
}

LiveCharm::PhotoKey LiveCharm::photoKeyOf(const CharmDefinition& charm, const StudioSettings& studio)
{
    if (charm.id != photoCharmID)
        return {};
    return {studio.photoID.value_or(QString()), studio.shape, studio.zoom, studio.cropX, studio.cropY, false};
}

std::optional<QPointF> LiveCharm::nudge(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return QPointF(-260, 0);
    case Qt::Key_Right:
        return QPointF(260, 0);
    case Qt::Key_Down:
        return QPointF(0, 160);
    case Qt::Key_Up:
        return QPointF(0, -260);
    default:
        return std::nullopt;
    }
}

namespace {

QAccessibleInterface* previewAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String("velmora::LiveCharm") || !object || !object->isWidgetType())
        return nullptr;
    auto* preview = static_cast<LiveCharm*>(object);
    // Pressed through accessibility, the preview performs the ritual.
    return new PressableAccessible(preview, [preview] { preview->performRitual(); });
}

} // namespace

LiveCharm::LiveCharm(qreal radius, QWidget* parent, Setup setup)
    : QWidget(parent), radius_(radius), setup_(std::move(setup)),
      canvas_(new CharmCanvasView(this, setup_.sources ? *setup_.sources : CharmCanvasView::Sources{}))
{
    // The stage draws the canvas itself, clipped to its rounded corners; the canvas only holds the charm.
    canvas_->hide();
    static std::once_flag factoryInstalled;
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(previewAccessible); });
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::drawsOwnRing(this);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleDescription(
        tr("Use the arrow keys to nudge the charm, Return to perform its ritual, and Escape to reset it."));
    if (setup_.appearance)
        connect(setup_.appearance, &DesktopAppearance::colorSchemeChanged, this, [this] { update(); });
}

// The canvas is a child that the base class deletes later, so it is still alive for both calls.
LiveCharm::~LiveCharm()
{
    endDrag();
    stopDriver();
}

bool LiveCharm::reduceMotion() const
{
    return setup_.reduceMotion ? setup_.reduceMotion() : velmora::reduceMotion();
}

void LiveCharm::updateCharm(const CharmDefinition& charm, const AppModel& model)
{
    const bool sameCharm = charm.id.rawValue == canvas_->charm().id.rawValue && hangKey_.has_value();
    const HangKey key = hangKeyOf(model.studio());
    const bool sameHang = hangKey_ == key;
    hangKey_ = key;
    canvas_->setCharm(charm);
    canvas_->studio = model.studio();
    canvas_->customEmoji = model.emoji();
    canvas_->darumaEyes = model.darumaEyes();
    canvas_->colorCycle = model.colorCycle();

    const PhotoKey pk = photoKeyOf(charm, model.studio());
    if (!(pk == photoKey_)) {
        photoKey_ = pk;
        canvas_->photoImage = pk.none ? std::nullopt : PhotoStore::image(model.studio());
    }
    setAccessibleName(charm.name + tr(" charm"));

    const bool artNow =
        canvas_->waitingForArt && canvas_->sources().loadedArt && canvas_->sources().loadedArt(charm, 0).has_value();
    switch (rehang(canvas_->waitingForArt, artNow, sameCharm, sameHang)) {
    case Rehang::artArrived:
        canvas_->waitingForArt = false;
        hang(true, false);
        break;
    case Rehang::redraw:
        update();
        break;
    case Rehang::resize:
        hang(false, true);
        break;
    case Rehang::dropIn:
        hang(true, false);
        break;
    }
}

// With the values 3, 3, 4 the first is stored, the second ignored and the third performs a ritual.
// A page opened with an old counter thus does not start one.
void LiveCharm::setRitual(int counter)
{
    if (!ritualCount_) {
        ritualCount_ = counter;
        return;
    }
    if (*ritualCount_ == counter)
        return;
    ritualCount_ = counter;
    performRitual();
}

void LiveCharm::hang(bool dropIn, bool resizing)
{
    // Until the view has been given its size, nothing hangs: that first size lays the charm out.
    if (!sized_)
        return;
    const double w = width();
    const double h = height();
    const double size = canvas_->studio.size;
    const double length = canvas_->studio.length;
    // Size and cord are multiplied by the same scale, which keeps their proportions. A stage too
    // small to give a scale leaves the physics as they were.
    const std::optional<double> scale = hangScale(w, h, size, length);
    if (!scale)
        return;
    CharmPhysics& physics = canvas_->physics;
    if (resizing) {
        physics.resize({w, h}, size * *scale, 0.6 * length * *scale);
        ++resizes_;
        if (reduceMotion())
            physics.settle();
    } else {
        physics.layout({w, h}, size * *scale, 0.6 * length * *scale, w / 2, canvas_->charm().shape());
        ++layouts_;
        if (dropIn && !reduceMotion())
            physics.dropIn();
    }
    wake();
}

void LiveCharm::wake()
{
    update();
    if (!driver_) {
        // The driver's callbacks hold a guarded pointer, so a call after the widget is gone does
        // nothing.
        QPointer<LiveCharm> self(this);
        driver_ = std::make_unique<DisplayLinkDriver>(
            [self](double t) {
                if (self)
                    self->frameTick(t);
            },
            setup_.ticker, [self]() -> QScreen* { return self ? self->screen() : nullptr; });
    }
    driver_->start();
}

void LiveCharm::stopDriver()
{
    if (driver_ && driver_->isRunning()) {
        driver_->stop();
        canvas_->effects().resetTick();
    }
}

void LiveCharm::frameTick(double now)
{
    CharmPhysics& physics = canvas_->physics;
    physics.tick(now);
    CharmEffects& effects = canvas_->effects();
    // Physics are advanced first, so the effects learn whether the charm is still in this frame,
    // not in the previous one.
    effects.step(now, physics.isStill());
    update();
    const bool rests = physics.isStill() && !effects.ambience().animates() && !effects.show().active();
    // A preview off screen has nobody to animate for.
    if (rests || !window() || !isVisible())
        stopDriver();
}

void LiveCharm::performRitual()
{
    bool own = false;
    bool push = false;
    if (!reduceMotion()) {
        const CharmEffects::RitualAnswer answer = canvas_->effects().ritual();
        own = answer.own;
        push = answer.push;
    }
    const CharmID id = canvas_->charm().id;
    if (!own || push)
        canvas_->physics.performRitual(id.rawValue.toStdString());
    if (!own && setup_.playRitualSound)
        setup_.playRitualSound(id);
    if (reduceMotion())
        canvas_->physics.settle();
    wake();
}

void LiveCharm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Set before hang(), which returns early without it. Both flags are false here, so a new stage
    // size gives a fresh layout at rest and no drop-in.
    sized_ = true;
    canvas_->setGeometry(rect());
    hang(false, false);
}

void LiveCharm::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    painter.setClipRect(dirty);
    const QRectF stage = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintCharmStage(painter, stage, radius_, Brand::scheme(),
                    [this, &dirty](QPainter& p) { canvas_->drawFrame(p, dirty); });
    if (showsFocusRing()) {
        // The focus ring follows the swinging charm.
        const CharmPhysics& physics = canvas_->physics;
        const double d = 1.1 * physics.size;
        FocusRing::paint(painter, QRectF(physics.c.x - d / 2, physics.c.y - d / 2, d, d), d / 2);
    }
}

void LiveCharm::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    const CharmPhysics& physics = canvas_->physics;
    const double speed = (physics.c - physics.pc).length() * 240;
    // A faster charm is easier to catch: the margin runs from 8 at rest to 32. A speed of 600
    // gives 10 + 8 = 18, and 3000 is capped at 24 + 8; a speed that is not finite also gets 32.
    const double margin = std::min(24.0, std::isfinite(speed) ? speed / 60 : 24.0) + 8;
    if (!canvas_->touches(p, margin))
        return;
    pressPoint_ = p;
    pressTime_ = eventSeconds(event);
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
    canvas_->physics.beginDrag({p.x(), p.y()});
    wake();
}

void LiveCharm::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click anywhere on the stage performs the ritual, also when it misses the charm.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    // Clears any drag first, so the release that follows the double click finds none and cannot
    // count as a poke.
    endDrag();
    performRitual();
}

void LiveCharm::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const QPointF p = event->position();
    canvas_->physics.drag({p.x(), p.y()});
    wake();
}

void LiveCharm::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    endDrag();
    const QPointF p = event->position();
    const double held = eventSeconds(event) - pressTime_;
    // Only the straight distance between press and release counts. A press of 0.2 s that ends 3
    // away is a poke; at 0.3 s it is just the end of a drag.
    if (isPoke(held, QLineF(pressPoint_, p).length()))
        canvas_->physics.poke({p.x(), p.y()});
    if (reduceMotion())
        canvas_->physics.settle();
    wake();
}

// Several paths can end the same drag, and the flag makes the later calls do nothing.
void LiveCharm::endDrag()
{
    if (!dragging_)
        return;
    dragging_ = false;
    unsetCursor();
    canvas_->physics.isDragging = false;
}

void LiveCharm::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                     || event->reason() == Qt::ShortcutFocusReason;
    update();
}

void LiveCharm::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Letting go needs a wake so the released charm can swing on; the update below removes the
    // focus ring in either case.
    if (dragging_) {
        endDrag();
        wake();
    }
    update();
}

void LiveCharm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    endDrag();
    stopDriver();
    // Out of sight its pictures are only memory: they are made again at the next paint.
    canvas_->releasePictures();
}

void LiveCharm::keyPressEvent(QKeyEvent* event)
{
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        update();
    }
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        performRitual();
        return;
    }
    if (key == Qt::Key_Escape) {
        canvas_->physics.settle();
        update();
        return;
    }
    if (const std::optional<QPointF> v = nudge(key)) {
        canvas_->physics.kick({v->x(), v->y()}, 0, 0);
        if (reduceMotion())
            canvas_->physics.settle();
        wake();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velmora
