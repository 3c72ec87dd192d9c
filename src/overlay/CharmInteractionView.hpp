#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

namespace velmora {

// The invisible view over the hung charm: turns pointer, key and accessibility input into optional callbacks.
// An empty callback ignores its event. Global points are Qt global coordinates (pixels of the virtual
// desktop, y downward); times are the events' time stamps in seconds.
class CharmInteractionView : public QWidget {
    Q_OBJECT

public:
    static constexpr double nudgeSpeed = 380.0; // points per second

    explicit CharmInteractionView(QWidget* parent = nullptr);

    std::function<void(QPointF global, double time)> onMouseDown;
    std::function<void(QPointF global, double time)> onMouseDragged;
    std::function<void(double time)> onMouseUp;
    std::function<void()> onDoubleClick;
    // A velocity in points per second, x to the right, y downward.
    std::function<void(QPointF velocity)> onNudge;
    std::function<void()> onReset;
    // Asked before a press is taken, with the point in panel coordinates: origin at the panel's bottom-left
    // corner, y upward. False lets the whole click pass by.
    std::function<bool(QPointF panelPoint)> acceptsPoint;

    // The help text of the view's accessibility element.
    static QString accessibilityHelp();

    // Whether a click should give the panel the keyboard focus: only for screen reader users.
    bool needsPanelToBecomeKey() const;

    // The accessibility press: the ritual; succeeds whether or not anything is installed.
    bool accessibilityPerformPress();

    // The press point in panel coordinates (see `acceptsPoint`).
    QPointF panelPoint(QPointF local) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool takesPress(QMouseEvent* event);
    void handlePress(QMouseEvent* event, bool desktopDoubleClick);

    bool clickRefused_ = false; // a press that `acceptsPoint` refused: its drags and release pass by too
    int clickCount_ = 0;
    Qt::MouseButton lastButton_ = Qt::NoButton;
    quint64 lastPressTime_ = 0;
    QPointF lastPressPoint_;
};

} // namespace velmora
