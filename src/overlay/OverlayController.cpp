#include "overlay/OverlayController.hpp"

#include "models/AppModel.hpp"
#include "overlay/CharmInteractionView.hpp"
#include "overlay/CharmTip.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/MemoryRelease.hpp"
#include "platform/OverlayDesktop.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "services/PhotoStore.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineF>
#include <QPainter>
#include <QPainterPathStroker>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr int panelStart = 172;
const QString kShownCharmTip = QStringLiteral("shownCharmTip");

QPointF toQt(Vec2 v)
{
    return QPointF(v.x, v.y);
}

Vec2 toVec(QPointF p)
{
    return Vec2{p.x(), p.y()};
}

CharmShape shapeOf(const CharmDefinition& d)
{
    return CharmShape{d.loopY.value_or(0.02), d.massY.value_or(0.5)};
}

// Hears of the application's top-level windows being shown, hidden, moved, resized or minimised (the tip's own
// and the overlay's aside), once per turn of the event loop.
class WindowWatch final : public QObject {
public:
    WindowWatch(QWidget* owner, std::function<void()> changed)
        : QObject(owner), owner_(owner), changed_(std::move(changed))
    {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || widget == owner_ || widget->windowType() == Qt::ToolTip || pending_)
            return false;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            changed_();
        });
        return false;
    }

private:
    QWidget* owner_;
    std::function<void()> changed_;
    bool pending_ = false;
};

// Watches the interaction view's pointer traffic: the local stand-in for a mouse-moved monitor.
class PointerWatch final : public QObject {
public:
    using Moved = std::function<void(std::optional<QPointF>)>;
    PointerWatch(QObject* parent, Moved moved) : QObject(parent), moved_(std::move(moved)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Motion from the server carries the pointer's position: no need to ask for it again. Qt's own
        // entries and moves (sent when a window moves under a still pointer) may carry a stale one: read then.
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (event->spontaneous() && move->source() == Qt::MouseEventNotSynthesized)
                moved_(move->globalPosition());
            else
                moved_(std::nullopt);
            break;
        }
        case QEvent::Enter:
        case QEvent::Leave:
            moved_(std::nullopt);
            break;
        default:
            break;
        }
        return false;
    }

private:
    Moved moved_;
};

} // namespace

OverlayController::OverlayController(AppModel& model, Setup setup)
    : model_(model), setup_(std::move(setup)), bus_(setup_.bus ? *setup_.bus : model.bus())
{
    // The main screen, else the first; with no screen at all the controller waits for one.
    screen_ = QGuiApplication::primaryScreen();
    if (!screen_ && !QGuiApplication::screens().isEmpty())
        screen_ = QGuiApplication::screens().constFirst();
    screenRect_ = screen_ ? screen_->geometry() : QRect(0, 0, 1, 1);

    overlayWindow_ = std::make_unique<QWidget>();
    interactionWindow_ = std::make_unique<QWidget>();
    canvas_ = setup_.canvas ? std::move(setup_.canvas) : makeOverlayCanvas(model_, setup_.audio);
    desktop_ = setup_.desktop ? std::move(setup_.desktop) : makeOverlayDesktop();
    interactionView_ = new CharmInteractionView(interactionWindow_.get());

    configureWindows();
    configureInteraction();
    installObservers();
    applySelectedCharm();
    updateWindowLevel();
    updateForScreenChange();
    if (model_.charmVisible())
        show(true);
}

OverlayController::~OverlayController()
{
    stopDisplayLink();
    closeTip();
    // Observers end with this object (they use it as context).
}

QPointF OverlayController::heldTarget(QPointF p) const
{
    // The hand holds the grabbed point; the charm around it stays on its screen, held at the edge there.
    const CharmPhysics& physics = canvas_->physics();
    const double a = physics.angle;
    const QPointF grabbed(physics.grabLocal.x * std::cos(a) - physics.grabLocal.y * std::sin(a),
                          physics.grabLocal.x * std::sin(a) + physics.grabLocal.y * std::cos(a));
    const QSizeF canvas(screenRect_.size());
    return placement::heldMass(p - grabbed, physics.size, physics.shape.massY, canvas) + grabbed;
}

void OverlayController::holdAtSeams()
{
    // Only one screen shows the charm: thrown toward a neighbour, it stops at the seam instead of vanishing.
    if (!seams_.any())
        return;
    CharmPhysics& physics = canvas_->physics();
    const QPointF c(physics.c.x, physics.c.y);
    const QPointF held = placement::heldMass(c, physics.size, physics.shape.massY, QSizeF(screenRect_.size()), seams_);
    if (held == c || !std::isfinite(held.x()) || !std::isfinite(held.y()))
        return;
    const Vec2 shift{held.x() - c.x(), held.y() - c.y()};
    physics.c = physics.c + shift;
    physics.pc = physics.pc + shift;
    // The motion across the seam ends there.
    if (shift.x != 0)
        physics.pc.x = physics.c.x;
    if (shift.y != 0)
        physics.pc.y = physics.c.y;
}

QScreen* OverlayController::chooseScreen() const
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return nullptr;
    QList<QRect> frames;
    for (QScreen* s : screens)
        frames.append(s->geometry());
    const QPointF global = placement::canvasToGlobal(mass(), screenRect_);
    const int primary = int(screens.indexOf(QGuiApplication::primaryScreen()));
    const auto index = placement::screenIndexFor(global, frames, primary);
    return index ? screens[*index] : nullptr;
}

void OverlayController::configureWindows()
{
    for (QWidget* panel : {overlayWindow_.get(), interactionWindow_.get()}) {
        desktop_->preparePanel(panel);
        panel->setAttribute(Qt::WA_NoSystemBackground);
        panel->setWindowTitle(QStringLiteral("Velmora"));
    }
    // Focus only for screen reader users: the keys then reach the interaction view.
    if (interactionView_->needsPanelToBecomeKey())
        interactionWindow_->setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);

    QWidget* canvas = canvas_->widget();
    canvas->setParent(overlayWindow_.get());
    canvas->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlayWindow_->setGeometry(screenRect_);
    canvas->setGeometry(0, 0, screenRect_.width(), screenRect_.height());

    interactionWindow_->setGeometry(0, 0, panelStart, panelStart);
    interactionView_->setGeometry(0, 0, panelStart, panelStart);
    interactionView_->setMouseTracking(true);
    interactionView_->installEventFilter(
        new PointerWatch(this, [this](std::optional<QPointF> at) { updateMouseThrough(at); }));

    // Native windows now, so the shapes can be set before the first map.
    overlayWindow_->winId();
    interactionWindow_->winId();
    stack_ = desktop_->makeWindowStack();
    stack_->compositingChanged = [this](bool composited) {
        // A compositing manager that stops leaves the screen at once: the shaped form at once too. One that
        // has just taken the selection may still be setting up: once it has, the translucent form, and the
        // windows mapped again so that it takes them as they are now.
        if (!composited)
            setShaped(desktop_->shapesWindows());
        remap_.start();
    };
    remap_.setSingleShot(true);
    remap_.setInterval(400);
    connect(&remap_, &QTimer::timeout, this, [this] {
        const bool shaped = desktop_->shapesWindows() && !stack_->composited();
        if (shaped != shaped_)
            setShaped(shaped);
        if (!shaped_) {
            // Told once more that the windows are unshaped: one that read the old shapes while starting
            // would keep them.
            for (QWidget* w : {overlayWindow_.get(), interactionWindow_.get()}) {
                desktop_->setBoundingRegion(w->windowHandle(), QRegion(w->rect()));
                desktop_->resetBoundingRegion(w->windowHandle());
            }
        }
        if (!overlayWindow_->isVisible())
            return;
        if (stack_->composited() && stack_->compositedByWindowManager()) {
            // A window manager that began compositing draws only the windows it sees placed afterwards.
            stack_->reintroduce();
        } else {
            overlayWindow_->hide();
            interactionWindow_->hide();
        }
        orderFront();
        positionInteractionWindow();
        redrawAll();
    });
    setShaped(desktop_->shapesWindows() && !stack_->composited());
    desktop_->setInputRegion(overlayWindow_->windowHandle(), QRegion());
    if (!desktop_->shapesWindows())
        overlayWindow_->windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
    setIgnoresMouse(true);
}

void OverlayController::configureInteraction()
{
    interactionView_->onMouseDown = [this](QPointF g, double t) { onMouseDown(g, t); };
    interactionView_->onMouseDragged = [this](QPointF g, double t) { onMouseDragged(g, t); };
    interactionView_->onMouseUp = [this](double t) { onMouseUp(t); };
    interactionView_->onDoubleClick = [this] { performRitual(); };
    interactionView_->onNudge = [this](QPointF v) { onNudge(v); };
    interactionView_->onReset = [this] { onReset(); };
}

void OverlayController::installObservers()
{
    // Work runs after the posting assignment has returned: queued on the main thread.
    connect(&bus_, &NotificationBus::charmArtDidArrive, this, [this] {
        if (canvas_->waitingForArt()
            && CharmAssetProvider::loadedImage(model_.catalog(), canvas_->charm(), 0).has_value() && !reduceMotion())
            canvas_->physics().dropIn();
        redrawAll();
        wakeAnimation();
    });
    connect(
        &bus_, &NotificationBus::studioDidChange, this,
        [this] {
            applySelectedCharm();
            resizeCharm();
        },
        Qt::QueuedConnection);
    connect(
        &bus_, &NotificationBus::selectedCharmDidChange, this, [this] { applySelectedCharm(); }, Qt::QueuedConnection);
    connect(
        &bus_, &NotificationBus::windowLevelPreferenceDidChange, this, [this] { updateWindowLevel(); },
        Qt::QueuedConnection);
    connect(
        &bus_, &NotificationBus::anchorPlacementPreferenceDidChange, this, [this] { slideAnchor(); },
        Qt::QueuedConnection);

    auto* app = qGuiApp;
    const auto watch = [this](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, &OverlayController::screenConfigurationDidChange);
        // A panel that comes or goes only moves the bounds of the effects' flights.
        connect(s, &QScreen::availableGeometryChanged, this, [this, s] {
            if (s == screen_)
                updateVisibleArea();
        });
    };
    connect(app, &QGuiApplication::screenAdded, this, [this, watch](QScreen* s) {
        watch(s);
        screenConfigurationDidChange();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this] {
        // Qt removes the screen after this signal; decide once it is gone.
        QTimer::singleShot(0, this, &OverlayController::screenConfigurationDidChange);
    });
    connect(app, &QGuiApplication::primaryScreenChanged, this, &OverlayController::screenConfigurationDidChange);
    for (QScreen* s : QGuiApplication::screens())
        watch(s);
}

void OverlayController::applySelectedCharm()
{
    const CharmDefinition d = model_.catalog().definition(model_.selectedCharm());
    CharmPhysics& physics = canvas_->physics();
    if (d.id != canvas_->charm().id) {
        physics.setShape(shapeOf(d));
        if (!reduceMotion()) {
            physics.dropIn();
            if (model_.charmVisible() && setup_.playSound)
                setup_.playSound(QStringLiteral("Tink"));
        }
    }
    canvas_->setCharm(d);
    if (canvas_->ambienceAnimates() || canvas_->showActive())
        wakeAnimation();
    interactionView_->setAccessibleName(d.name + QStringLiteral(" charm"));
    interactionView_->setAccessibleDescription(CharmInteractionView::accessibilityHelp());
    // The locket shows the user's own photo; other charms need none.
    const std::optional<QImage> photo = model_.selectedCharm() == photoCharmID
                                            ? PhotoStore::image(model_.studio(), overlayWindow_->devicePixelRatioF())
                                            : std::nullopt;
    canvas_->setLook(model_.studio(), photo, model_.colorCycle(), model_.darumaEyes(), model_.emoji());
    redrawAll();
    wakeAnimation();
}

std::optional<QRect> OverlayController::charmArea() const
{
    if (!model_.charmVisible())
        return std::nullopt;
    const CharmPhysics& p = canvas_->physics();
    const double reach = 0.6 * p.size;
    const QRectF atRest(p.anchor.x - reach, 0, 2 * reach, p.anchor.y + p.restLength + 1.1 * p.size);
    const QRectF now(p.c.x - reach, p.c.y - reach, 2 * reach, 2 * reach);
    return atRest.united(now).toAlignedRect().translated(screenRect_.topLeft());
}

void OverlayController::updateWindowLevel()
{
    stack_->setLevel(model_.behindWindows() ? WindowLevel::behindWindows : WindowLevel::aboveWindows);
    if (model_.charmVisible())
        orderFront();
}

void OverlayController::orderFront()
{
    for (QWidget* panel : {overlayWindow_.get(), interactionWindow_.get()})
        if (!panel->isVisible())
            panel->show();
    stack_->restack();
    updatePanelShape();
}

void OverlayController::setShaped(bool shaped)
{
    shaped_ = shaped;
    QWindow* canvasWindow = overlayWindow_->windowHandle();
    QWindow* panelWindow = interactionWindow_->windowHandle();
    drawnRegion_ = QRegion();
    if (shaped) {
        // Nothing shows before the canvas has drawn; every solid paint then hands over its drawn pixels.
        desktop_->setBoundingRegion(canvasWindow, QRegion());
        canvas_->setSolid(true, [this](const QRect& area, const QRegion& drawn) {
            drawnRegion_ = drawnRegion_.subtracted(area).united(drawn);
            desktop_->setBoundingRegion(overlayWindow_->windowHandle(), drawnRegion_);
            updatePanelShape();
        });
        // The canvas lies right above the panel and covers the panel's pixels with the same drawn ones; it
        // takes no input, so the pointer still reaches the panel there.
        stack_->setWindows({panelWindow, canvasWindow});
    } else {
        canvas_->setSolid(false, nullptr);
        desktop_->resetBoundingRegion(canvasWindow);
        desktop_->resetBoundingRegion(panelWindow);
        stack_->setWindows({canvasWindow, panelWindow});
    }
    updatePanelShape();
    if (overlayWindow_->isVisible())
        redrawAll();
}

void OverlayController::updateForScreenChange()
{
    QScreen* next = chooseScreen();
    if (!next) {
        // No screen at all: keep everything and wait for one to arrive.
        waitingForScreen_ = true;
        return;
    }
    waitingForScreen_ = false;
    screen_ = next;
    screenRect_ = next->geometry();
    {
        QList<QRect> frames;
        for (QScreen* s : QGuiApplication::screens())
            frames.append(s->geometry());
        seams_ = placement::seams(screenRect_, frames);
    }
    overlayWindow_->setGeometry(screenRect_);
    canvas_->widget()->setGeometry(0, 0, screenRect_.width(), screenRect_.height());
    updateVisibleArea();
    anchorGoal_.reset();

    const double w = screenRect_.width();
    const double h = screenRect_.height();
    const CharmDefinition d = model_.catalog().definition(model_.selectedCharm());
    const StudioSettings& st = model_.studio();
    canvas_->physics().layout(Size2{w, h}, st.size, placement::cordLengthFor(st.length, h), w * anchorFraction(),
                              shapeOf(d));
    drawnBox_ = QRectF();
    repaintedRegion_ = QRegion();
}

void OverlayController::updateVisibleArea()
{
    if (screen_)
        canvas_->setVisibleArea(placement::visibleArea(screen_->availableGeometry(), screenRect_));
}

void OverlayController::screenConfigurationDidChange()
{
    updateForScreenChange();
    if (waitingForScreen_)
        return;
    // Not left for the next frame: the canvas, the panel and the loop follow the new screen at once.
    redrawAll();
    positionInteractionWindow();
    wakeAnimation();
}

double OverlayController::anchorFraction() const
{
    return placement::anchorFraction(model_.anchorBesideClock(), model_.anchorFraction(), screenRect_.width());
}

void OverlayController::slideAnchor()
{
    if (model_.charmVisible() && !reduceMotion()) {
        anchorGoal_ = screenRect_.width() * anchorFraction();
        wakeAnimation();
        return;
    }
    updateForScreenChange();
    redrawAll();
    positionInteractionWindow();
}

void OverlayController::resizeCharm()
{
    const double w = screenRect_.width();
    const double h = screenRect_.height();
    const StudioSettings& st = model_.studio();
    canvas_->physics().resize(Size2{w, h}, st.size, placement::cordLengthFor(st.length, h));
    if (reduceMotion())
        canvas_->physics().settle();
    redrawAll();
    wakeAnimation();
}

// ---- frame loop

void OverlayController::wakeAnimation()
{
    if (!model_.charmVisible() || waitingForScreen_)
        return;
    if (displayLinkDriver_)
        displayLinkDriver_->start();
    else
        startDisplayLink();
}

void OverlayController::startDisplayLink()
{
    QPointer<OverlayController> self(this);
    displayLinkDriver_ = std::make_unique<DisplayLinkDriver>(
        [self](double t) {
            if (self)
                self->frameTick(t);
        },
        setup_.ticker, [self]() -> QScreen* { return self ? self->screen_.data() : nullptr; });
    displayLinkDriver_->start();
}

void OverlayController::stopDisplayLink()
{
    if (displayLinkDriver_)
        displayLinkDriver_->stop();
}

void OverlayController::frameTick(double now)
{
    if (!model_.charmVisible()) {
        stopDisplayLink();
        return;
    }
    ++frames_;
    CharmPhysics& physics = canvas_->physics();
    if (anchorGoal_) {
        const double g = *anchorGoal_;
        const double x0 = physics.anchor.x;
        physics.moveAnchor(x0 + placement::glideStep(x0, g));
        const double x1 = physics.anchor.x;
        if (std::abs(g - x1) < 0.5 || (std::abs(x1 - x0) < 0.01 && !movingAnchor_)) {
            physics.moveAnchor(g);
            anchorGoal_.reset();
        }
    }
    physics.tick(now);
    holdAtSeams();
    const bool still = physics.isStill();
    canvas_->stepEffects(now, still);
    redrawCharm();
    positionInteractionWindow(true);
    // A still charm whose ambience keeps the loop running takes the pointer through its rest shape, as a
    // charm at rest does: its events bring the pointer, so no frame asks the server where it is.
    if (!(restingLoop() && restShaped_ && ignoresMouse_))
        updateMouseThrough();

    if (physics.isAsleep && !physics.isDragging && physics.ritualElapsed >= 1.8 && !anchorGoal_
        && !canvas_->ambienceAnimates() && !canvas_->showActive()) {
        stopDisplayLink();
        canvas_->resetEffectsTick();
        positionInteractionWindow(); // the resting charm's own panel, no larger
        restShape();
        releaseAtRest();
    } else if (!still) {
        stillReleased_ = false;
    } else if (!stillReleased_ && !canvas_->showActive()) {
        // Still, with the loop running on for an ambience: it paints only around the charm from now on.
        stillReleased_ = true;
        releaseAtRest();
    }
}

void OverlayController::releaseAtRest()
{
    // Once the last frame is painted the windows are transparent but for the charm, and the frames' work is
    // garbage.
    QTimer::singleShot(250, this, [this] {
        if (!canvas_->physics().isStill())
            return;
        // The server has read every frame it was sent, so it faults none of the released pages back in.
        QGuiApplication::sync();
        for (QWidget* window : {overlayWindow_.get(), interactionWindow_.get()})
            MemoryRelease::releaseBlankPages(window->backingStore());
        MemoryRelease::trimHeap();
    });
}

void OverlayController::redrawCharm()
{
    const double room = canvas_->showActive() ? canvas_->showRoom() : 0.0;
    const double glow = canvas_->ambienceAnimates() || canvas_->showActive() ? 0.6 : 0.0;
    const QRectF box = placement::redrawBox(mass(), rope(), canvas_->physics().size, glow, room);
    const QRegion region = placement::redrawRegion(mass(), rope(), canvas_->physics().size, glow, room);
    // A charm that has not moved since the last paint changes only where its ambience draws.
    const std::optional<QRect> ambience = canvas_->ambienceDamage();
    if (ambience && box == drawnBox_)
        canvas_->widget()->update(*ambience);
    else
        canvas_->widget()->update(region + repaintedRegion_);
    drawnBox_ = box;
    repaintedRegion_ = region;
}

void OverlayController::redrawAll()
{
    QWidget* canvas = canvas_->widget();
    if (shaped_) {
        // A window whose shape is empty is never exposed, so it would never paint: the charm's box is drawn
        // once off screen, which hands its pixels to the shape and exposes the window.
        const double room = canvas_->showActive() ? canvas_->showRoom() : 0.0;
        const QRect box = placement::redrawBox(mass(), rope(), canvas_->physics().size, 0.6, room)
                              .toAlignedRect()
                              .intersected(canvas->rect());
        if (!box.isEmpty()) {
            QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            canvas->render(&image, QPoint(), QRegion(box), QWidget::DrawChildren);
        }
        drawnRegion_ = drawnRegion_.intersected(box);
        desktop_->setBoundingRegion(overlayWindow_->windowHandle(), drawnRegion_);
        updatePanelShape();
    }
    canvas->update();
}

void OverlayController::updatePanelShape()
{
    // The interaction panel draws nothing, so without compositing each of its pixels would show black. It
    // keeps only the charm's drawn pixels and lies just under the canvas, whose same pixels cover it; the
    // canvas takes no input, so the pointer still reaches the panel there.
    if (!shaped_)
        return;
    QWindow* window = interactionWindow_->windowHandle();
    const QRegion own =
        drawnRegion_.translated(-panel_.canvasTopLeft.toPoint()).intersected(QRect(QPoint(0, 0), panel_.frame.size()));
    desktop_->setBoundingRegion(window, own);
}

void OverlayController::positionInteractionWindow(bool steady)
{
    panel_ = placement::interactionPlacement(mass(), rope(), canvas_->physics().size, speed(), screenRect_);
    // A resize makes the window paint and the server reallocate it; a move does neither.
    if (steady && interactionWindow_->isVisible())
        panel_ = placement::steadyPlacement(panel_, interactionWindow_->size(), screenRect_);
    QPointer<OverlayController> self(this);
    const QPointF topLeft = panel_.canvasTopLeft;
    const double height = panel_.frame.height();
    // The view hands points with the origin at the panel's bottom-left corner, y upward.
    interactionView_->acceptsPoint = [self, topLeft, height](QPointF p) {
        return self && self->hits(QPointF(topLeft.x() + p.x(), topLeft.y() + height - p.y()));
    };
    const QRect now = interactionWindow_->geometry();
    if (now.size() != panel_.frame.size()) {
        interactionWindow_->setGeometry(panel_.frame);
        interactionView_->setGeometry(0, 0, panel_.frame.width(), panel_.frame.height());
        updatePanelShape();
    } else if (now.topLeft() != panel_.frame.topLeft()) {
        interactionWindow_->move(panel_.frame.topLeft());
        updatePanelShape();
    }
}

bool OverlayController::restingLoop() const
{
    const CharmPhysics& physics = canvas_->physics();
    return physics.isStill() && !anchorGoal_ && !movingAnchor_;
}

bool OverlayController::hits(QPointF q) const
{
    return canvas_->touches(q, placement::hitMargin(speed())) || isOnCord(q);
}

bool OverlayController::isOnCord(QPointF p) const
{
    return placement::isOnCord(p, mass(), canvas_->physics().size, rope());
}

void OverlayController::updateMouseThrough(std::optional<QPointF> known)
{
    if (!interactionWindow_->isVisible())
        return;
    const CharmPhysics& physics = canvas_->physics();
    bool ignore = false;
    if (!physics.isDragging && !movingAnchor_) {
        QPointF global;
        if (known && !setup_.pointer) {
            global = *known;
        } else {
            ++pointerReads_;
            global = setup_.pointer ? setup_.pointer() : QPointF(QCursor::pos());
        }
        ignore = !hits(toCanvas(global));
    }
    pointerNear_ = !ignore;
    setIgnoresMouse(ignore);
    if (ignore && (!isAnimating() || restingLoop()))
        restShape();
}

void OverlayController::setIgnoresMouse(bool ignore)
{
    QWindow* window = interactionWindow_->windowHandle();
    if (!window)
        return;
    if (!desktop_->shapesWindows()) {
        window->setFlag(Qt::WindowTransparentForInput, ignore);
    } else if (ignore != ignoresMouse_ || restShaped_ || !inputSet_) {
        // Sent only when it changes: most frames of a swing keep it.
        if (ignore)
            desktop_->setInputRegion(window, QRegion());
        else
            desktop_->resetInputRegion(window);
        restShaped_ = false;
        inputSet_ = true;
    }
    ignoresMouse_ = ignore;
}

void OverlayController::restShape()
{
    // At rest nobody reads the pointer: the panel's input shape becomes the charm and its cord themselves,
    // so X routes a pointer that comes near to the panel, whose events then wake the pass-through test.
    QWindow* window = interactionWindow_->windowHandle();
    if (!window || !desktop_->shapesWindows() || !ignoresMouse_)
        return;
    const CharmPhysics& physics = canvas_->physics();
    const RestKey key{physics.c.x, physics.c.y, physics.angle, physics.yaw, physics.size, panel_.frame};
    if (restShaped_ && restKey_ == key)
        return; // the charm has not moved since the shape was made
    restKey_ = key;
    const QPoint origin = panel_.canvasTopLeft.toPoint();
    const QRect area(origin, panel_.frame.size());
    QRegion region = canvas_->touchRegion(area, placement::hitMargin(speed())).translated(-origin);
    // The cord, 8 points either side of it, as the hit test has it.
    const QList<QPointF> points = rope();
    if (points.size() >= 2) {
        QPainterPath cord(points.constFirst());
        for (qsizetype i = 1; i < points.size(); ++i)
            cord.lineTo(points[i]);
        QPainterPathStroker stroker;
        stroker.setWidth(16);
        stroker.setCapStyle(Qt::RoundCap);
        region += QRegion(stroker.createStroke(cord).translated(-QPointF(origin)).toFillPolygon().toPolygon())
                      .intersected(QRect(QPoint(0, 0), area.size()));
    }
    if (region == restRegion_ && restShaped_)
        return; // sent only when it changes
    restRegion_ = region;
    restShaped_ = true;
    desktop_->setInputRegion(window, region);
}

QPointF OverlayController::mass() const
{
    return toQt(canvas_->physics().c);
}

QList<QPointF> OverlayController::rope() const
{
    QList<QPointF> out;
    for (const Vec2& p : canvas_->physics().ropePoints())
        out.append(toQt(p));
    return out;
}

double OverlayController::speed() const
{
    const CharmPhysics& p = canvas_->physics();
    return (p.c - p.pc).length() * 240.0;
}

bool OverlayController::reduceMotion() const
{
    return setup_.reduceMotion ? setup_.reduceMotion() : velmora::reduceMotion();
}

// ---- input

void OverlayController::onMouseDown(QPointF global, double time)
{
    closeTip();
    const QPointF p = toCanvas(global);
    press_ = {p, time};
    movingAnchor_ = isOnCord(p);
    if (movingAnchor_) {
        interactionView_->setCursor(Qt::SizeHorCursor);
        anchorGoal_ = p.x();
    } else {
        canvas_->physics().beginDrag(toVec(p));
    }
    setIgnoresMouse(false);
    wakeAnimation();
}

void OverlayController::onMouseDragged(QPointF global, double)
{
    const QPointF p = toCanvas(global);
    if (movingAnchor_)
        anchorGoal_ = p.x();
    else
        canvas_->physics().drag(toVec(heldTarget(p)));
    wakeAnimation();
}

void OverlayController::onMouseUp(double time)
{
    CharmPhysics& physics = canvas_->physics();
    if (movingAnchor_) {
        movingAnchor_ = false;
        interactionView_->setCursor(Qt::OpenHandCursor);
        const double x = anchorGoal_ ? *anchorGoal_ : physics.anchor.x;
        model_.storeManualAnchor(placement::manualFraction(x, canvas_->widget()->width()));
    } else {
        physics.isDragging = false;
        ++pointerReads_;
        const QPointF p = toCanvas(setup_.pointer ? setup_.pointer() : QPointF(QCursor::pos()));
        if (time - press_.time < 0.26 && QLineF(p, press_.point).length() < 6)
            physics.poke(toVec(p));
    }
    if (reduceMotion())
        physics.settle();
    wakeAnimation();
}

void OverlayController::onNudge(QPointF v)
{
    canvas_->physics().kick(toVec(v), 0, 0);
    if (reduceMotion())
        canvas_->physics().settle();
    wakeAnimation();
}

void OverlayController::onReset()
{
    canvas_->physics().settle();
    redrawAll();
}

void OverlayController::endPress()
{
    // A press cut short by hiding: without this the next show would keep taking clicks for a drag that ended.
    if (movingAnchor_) {
        movingAnchor_ = false;
        interactionView_->setCursor(Qt::OpenHandCursor);
        anchorGoal_.reset();
    }
    canvas_->physics().isDragging = false;
}

void OverlayController::showFirstTip()
{
    DefaultsStore& defaults = model_.defaults();
    if (defaults.boolValue(kShownCharmTip).value_or(false))
        return;
    defaults.setBool(kShownCharmTip, true);
    QPointer<OverlayController> self(this);
    QTimer::singleShot(1600, this, [self] {
        if (!self || !self->model_.charmVisible())
            return;
        auto* tip = new CharmTip(QStringLiteral("Grab me and let go.\nDouble-click for a little luck."));
        // Semi-transient: the first press anywhere closes it, and still reaches what it was meant for.
        self->desktop_->watchPresses(tip, [tip] { tip->close(); });
        self->tip_ = tip;
        // The user's windows coming, going and moving may give it a place, or take its place away.
        auto* watch = new WindowWatch(tip, [self] {
            if (self)
                self->placeTip();
        });
        qApp->installEventFilter(watch);
        self->placeTip();
    });
}

QRect OverlayController::pendantArea() const
{
    const CharmPhysics& p = canvas_->physics();
    const double reach = 0.7 * p.size;
    const QRect around = QRectF(p.c.x - reach, p.c.y - reach, 2 * reach, 2 * reach).toAlignedRect();
    QRect drawn = canvas_->touchRegion(around, 0).boundingRect();
    if (drawn.isEmpty())
        drawn = QRectF(p.c.x - 0.4 * p.size, p.c.y - 0.4 * p.size, 0.8 * p.size, 0.8 * p.size).toAlignedRect();
    return drawn.translated(screenRect_.topLeft());
}

void OverlayController::placeTip()
{
    CharmTip* tip = tip_;
    if (!tip)
        return;
    // The user's own windows: the tip never lies over one of them.
    QList<QRect> avoid;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == tip || window == overlayWindow_.get() || window == interactionWindow_.get()
            || !window->isVisible() || window->isMinimized())
            continue;
        // Frameless windows are the overlay's kind (and popups close on the next press): not windows the user
        // opened.
        const Qt::WindowType type = window->windowType();
        if (type == Qt::ToolTip || type == Qt::Popup || type == Qt::Desktop
            || window->windowFlags().testFlag(Qt::FramelessWindowHint))
            continue;
        avoid << window->frameGeometry();
    }
    const std::optional<placement::TipPlace> place =
        placement::tipPlace(pendantArea(), QSize(CharmTip::bubbleWidth, CharmTip::bubbleHeight), screenRect_, avoid);
    if (!place) {
        // No place clear of them: it waits, out of sight, for one.
        tip->hide();
        return;
    }
    tip->place(*place);
    if (!tip->isVisible()) {
        const bool first = !tip->property("shownOnce").toBool();
        tip->setProperty("shownOnce", true);
        tip->show();
        if (first)
            QTimer::singleShot(10000, tip, [tip] { tip->close(); });
    }
}

void OverlayController::closeTip()
{
    if (tip_)
        tip_->close();
}

// ---- show, hide, ritual

void OverlayController::show(bool dropIn)
{
    model_.setCharmVisible(true);
    updateForScreenChange();
    if (dropIn)
        canvas_->physics().dropIn();
    if (reduceMotion())
        canvas_->physics().settle();
    wakeAnimation();
    orderFront();
    positionInteractionWindow();
    redrawAll();
    showFirstTip();
}

void OverlayController::hide()
{
    closeTip();
    endPress();
    model_.setCharmVisible(false);
    overlayWindow_->hide();
    interactionWindow_->hide();
    setIgnoresMouse(true);
    // The effects keep their last tick: the first step after the charm is back spans the real gap, capped.
    stopDisplayLink();
}

void OverlayController::performRitual()
{
    if (!model_.charmVisible())
        show(true);
    const CharmID id = model_.selectedCharm();
    if (id == CharmID(QStringLiteral("drishtiBommai"))) {
        model_.setColorCycle((model_.colorCycle() + 1) % 7);
        canvas_->setColorCycle(model_.colorCycle());
    } else if (id == CharmID(QStringLiteral("daruma"))) {
        model_.setDarumaEyes(model_.darumaEyes() == 2 ? 0 : model_.darumaEyes() + 1);
        canvas_->setDarumaEyes(model_.darumaEyes());
    }
    bool own = false;
    bool push = false;
    if (!reduceMotion())
        std::tie(own, push) = canvas_->effectsRitual();
    if (!own || push)
        canvas_->physics().performRitual(id.rawValue.toStdString());
    if (!own)
        ritualSound(id);
    if (reduceMotion())
        canvas_->physics().settle();
    wakeAnimation();
    redrawAll();
}

void OverlayController::ritualSound(const CharmID& id) const
{
    if (setup_.playRitualSound)
        setup_.playRitualSound(id);
}

} // namespace velmora
