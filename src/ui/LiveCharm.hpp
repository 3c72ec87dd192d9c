#pragma once

#include "overlay/CharmCanvasView.hpp"
#include "platform/DesktopAppearance.hpp"
#include "services/CharmDefinition.hpp"
#include "services/DisplayLinkDriver.hpp"
#include "services/StudioSettings.hpp"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppModel;

// The charm alive inside the settings window: its own canvas, physics, effects and frame driver, independent
// of the desktop charm, on the stage look. It can be poked, dragged, nudged with the arrow keys and sent
// through its ritual (double click, Return); Escape settles it. Main thread only.
class LiveCharm : public QWidget {
    Q_OBJECT
public:
    // Collaborators, handed in by the page that shows the charm. No sources: nothing to hang; no ritual sound:
    // silent; no appearance: the stage repaints only when asked; no ticker or Reduce Motion: the desktop's own.
    struct Setup {
        FrameTickerSource ticker;
        std::function<bool()> reduceMotion;
        std::function<void(const CharmID&)> playRitualSound;
        std::optional<CharmCanvasView::Sources> sources;
        QPointer<DesktopAppearance> appearance;
    };

    // What a press on the charm turns out to be when it is released.
    static constexpr double pokeSeconds = 0.26;
    static constexpr double pokeDistance = 6.0;
    static bool isPoke(double seconds, double distance) { return seconds < pokeSeconds && distance < pokeDistance; }

    // How the preview follows an update, the first matching rule winning.
    enum class Rehang { artArrived, redraw, resize, dropIn };
    static Rehang rehang(bool waitingForArt, bool artNow, bool sameCharm, bool sameHang);

    // The scale that fits a charm of `size` on a cord of 0.6 × `length` into a stage `height` high with 24 points
    // to spare, never above 1. Nothing for a stage 10 points high or less. A stage too low for any positive scale
    // hangs the charm at the smallest scale that still draws it, instead of a negative size.
    static constexpr double minimumScale = 0.05;
    static std::optional<double> hangScale(double width, double height, double size, double length);

    // The studio values that decide a re-hang, and those that decide the locket picture; compared as values.
    struct HangKey {
        double size = -1, length = -1;
        friend bool operator==(const HangKey&, const HangKey&) = default;
    };
    struct PhotoKey {
        QString photo, shape;
        double zoom = 0, cropX = 0, cropY = 0;
        bool none = true; // not the photo charm
        friend bool operator==(const PhotoKey&, const PhotoKey&) = default;
    };
    static HangKey hangKeyOf(const StudioSettings& studio) { return {studio.size, studio.length}; }
    static PhotoKey photoKeyOf(const CharmDefinition& charm, const StudioSettings& studio);

    // The nudge of an arrow key, points per second; nothing for any other key.
    static std::optional<QPointF> nudge(int key);

    explicit LiveCharm(qreal radius, QWidget* parent = nullptr, Setup setup = {});
    ~LiveCharm() override;

    // Brings the canvas up to the charm and the model and re-hangs when needed.
    void updateCharm(const CharmDefinition& charm, const AppModel& model);
    // The page's ritual counter: a value other than the last one seen performs one ritual. The first value
    // given is only taken.
    void setRitual(int counter);
    // Takes the page's counter as seen, without a ritual: what a page that starts again hands its preview.
    void startRitualCount(int counter) { ritualCount_ = counter; }
    int ritualCount() const { return ritualCount_.value_or(0); }
    void performRitual();
    void frameTick(double now);

    CharmCanvasView& canvas() const { return *canvas_; }
    bool isDragging() const { return dragging_; }
    // The ring shows only while the user works the preview with the keyboard, never after a click.
    bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }
    bool isAnimating() const { return driver_ && driver_->isRunning(); }
    qreal radius() const { return radius_; }
    // How many times the charm was laid out anew (drop-ins and rests) and resized; for tests.
    int layouts() const { return layouts_; }
    int resizes() const { return resizes_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void hang(bool dropIn, bool resizing);
    void wake();
    void stopDriver();
    // Ends a drag however it ends: released, hidden, focus gone or destroyed.
    void endDrag();
    bool reduceMotion() const;

    qreal radius_;
    Setup setup_;
    CharmCanvasView* canvas_; // a hidden child: the stage draws it, clipped to its corners
    std::unique_ptr<DisplayLinkDriver> driver_;
    QPointF pressPoint_;
    double pressTime_ = 0;
    bool dragging_ = false;
    bool keyboardFocus_ = false; // the focus came from the keyboard, or a key was used since
    bool sized_ = false;
    PhotoKey photoKey_;
    std::optional<HangKey> hangKey_;
    std::optional<int> ritualCount_;
    int layouts_ = 0;
    int resizes_ = 0;
};

} // namespace velmora
