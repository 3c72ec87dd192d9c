#pragma once

#include "overlay/CharmTip.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "platform/OverlayDesktop.hpp"
#include "services/CharmDefinition.hpp"
#include "services/DisplayLinkDriver.hpp"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace velmora {

class AppModel;
class AudioEngine;
class CharmInteractionView;
class NotificationBus;
class OverlayCanvas;

// Conducts the charm that hangs on the desktop: a full-screen canvas panel that never takes the pointer and
// a small interaction panel under the charm that takes clicks only over the charm and its cord. Animates only
// while something moves. Main thread only.
class OverlayController : public QObject {
    Q_OBJECT
public:
    // Collaborators, handed in by the application (and by tests). An empty bus is the model's; no sound
    // function or output plays nothing; the other empty members take the desktop's own.
    struct Setup {
        NotificationBus* bus = nullptr;
        FrameTickerSource ticker;
        std::function<QPointF()> pointer; // the global pointer position
        std::function<bool()> reduceMotion;
        std::function<void(const QString&)> playSound; // named chime
        std::function<void(const CharmID&)> playRitualSound;
        // Where the effects of the canvas made when `canvas` is empty play.
        std::shared_ptr<AudioEngine> audio;
        std::unique_ptr<OverlayCanvas> canvas;
        std::unique_ptr<OverlayDesktop> desktop;
    };

    OverlayController(AppModel& model, Setup setup);
    ~OverlayController() override;

    void show(bool dropIn);
    void hide();
    void performRitual();
    void updateWindowLevel();
    // Where the shown charm hangs now and at rest, cord included, in global coordinates; nothing while hidden.
    std::optional<QRect> charmArea() const;

    // For tests and diagnostics.
    QWidget* overlayWindow() const { return overlayWindow_.get(); }
    QWidget* interactionWindow() const { return interactionWindow_.get(); }
    CharmInteractionView* interactionView() const { return interactionView_; }
    OverlayCanvas& canvas() const { return *canvas_; }
    QRect screenGeometry() const { return screenRect_; }
    bool isAnimating() const { return displayLinkDriver_ && displayLinkDriver_->isRunning(); }
    bool takesClicks() const { return !ignoresMouse_; }
    bool isSliding() const { return movingAnchor_; }
    quint64 frameCount() const { return frames_; }
    quint64 pointerReads() const { return pointerReads_; }
    bool usesShapedWindows() const { return shaped_; }
    OverlayWindowStack& windowStack() const { return *stack_; }
    CharmTip* tip() const { return tip_; }
    // The charm's drawn pendant, global coordinates.
    QRect pendantArea() const;

    void frameTick(double now);
    void screenConfigurationDidChange();

private:
    void configureWindows();
    void configureInteraction();
    void installObservers();
    void applySelectedCharm();
    void updateForScreenChange();
    void updateVisibleArea();
    // Where the hand aims for a pointer at canvas point `p`: held so that the charm stays on its screen.
    QPointF heldTarget(QPointF p) const;
    // After a step: a charm carried across a seam with another screen is held at it.
    void holdAtSeams();
    void slideAnchor();
    void resizeCharm();
    double anchorFraction() const;

    void wakeAnimation();
    void startDisplayLink();
    void stopDisplayLink();
    void redrawCharm();
    void redrawAll();
    // `steady` (frames of a moving charm): the panel keeps its size where it can and is only moved.
    void positionInteractionWindow(bool steady = false);
    bool isOnCord(QPointF p) const;
    bool hits(QPointF canvasPoint) const;
    // `known`: the global pointer position an event has just given; otherwise it is read.
    void updateMouseThrough(std::optional<QPointF> known = std::nullopt);
    void restShape();
    // The loop runs for the effects alone: the charm is still and its hang point stays.
    bool restingLoop() const;
    // Soon after the charm comes to rest: what the resting windows and heap no longer need goes back.
    void releaseAtRest();
    void setIgnoresMouse(bool ignore);
    void setShaped(bool shaped);
    void updatePanelShape();
    void orderFront();

    void onMouseDown(QPointF global, double time);
    void onMouseDragged(QPointF global, double time);
    void onMouseUp(double time);
    void onNudge(QPointF velocity);
    void onReset();
    void showFirstTip();
    // Puts the tip beside the charm, clear of the user's windows; hides it while there is no such place.
    void placeTip();
    void closeTip();
    void endPress();
    void ritualSound(const CharmID& id) const;

    QPointF toCanvas(QPointF global) const { return placement::globalToCanvas(global, screenRect_); }
    QPointF mass() const;
    QList<QPointF> rope() const;
    double speed() const;
    bool reduceMotion() const;
    QScreen* chooseScreen() const;

    AppModel& model_;
    Setup setup_;
    NotificationBus& bus_;
    QPointer<QScreen> screen_;
    QRect screenRect_;
    placement::HeldEdges seams_{false, false, false, false};
    std::unique_ptr<QWidget> overlayWindow_;
    std::unique_ptr<QWidget> interactionWindow_;
    std::unique_ptr<OverlayCanvas> canvas_;
    CharmInteractionView* interactionView_ = nullptr;
    std::unique_ptr<DisplayLinkDriver> displayLinkDriver_;
    std::unique_ptr<OverlayDesktop> desktop_;
    std::unique_ptr<OverlayWindowStack> stack_;
    QTimer remap_;
    struct Press {
        QPointF point;
        double time = 0;
    } press_;
    bool movingAnchor_ = false;
    QPointer<CharmTip> tip_;
    std::optional<double> anchorGoal_;
    QRectF drawnBox_;
    QRegion repaintedRegion_; // the boxes the last frame repainted
    QRegion drawnRegion_;     // canvas points of the drawn pixels, kept only for shaped windows

    placement::InteractionPlacement panel_;
    bool ignoresMouse_ = true;
    bool inputSet_ = false;   // an input shape was sent since the window was made
    bool restShaped_ = false; // the input shape is `restRegion_`
    QRegion restRegion_;
    struct RestKey {
        double x = 0, y = 0, angle = 0, yaw = 0, size = 0;
        QRect frame;
        bool operator==(const RestKey&) const = default;
    } restKey_;
    bool pointerNear_ = false;
    bool shaped_ = false;
    bool waitingForScreen_ = false;
    quint64 frames_ = 0;
    bool stillReleased_ = false; // released since the charm last came to rest
    quint64 pointerReads_ = 0;
};

} // namespace velmora
