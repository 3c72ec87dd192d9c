#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace velmora {

// Whether a window's focus is the keyboard's now: Tab, Shift+Tab or a shortcut moved it, and no click in that
// window came since. Whoever makes the views makes one for the application; it watches every event from then on
// and keeps the answer on each top-level window, where anyone can read it with keyboard().
class FocusMode : public QObject {
    Q_OBJECT
public:
    explicit FocusMode(QObject* parent = nullptr);
    static bool keyboard(const QWidget* window);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(QWidget* window, bool keyboard);
};

// The one focus ring of the interface. It shows only while the focus came from the keyboard (Tab, a
// shortcut, a key used since): a click that moves the focus hides it.
//
// Widgets that draw their own content (cards, swatches, switches, the featured charms) paint the ring with
// paint() where their shape is and mark themselves with drawsOwnRing(); every other control of a window
// given to attach() wears the ring through one overlay that follows the focus.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr double ringWidth = 2;
    // How far the ring lies outside the shape it rings.
    static constexpr double ringGap = 2;

    // `widget` has the focus and its window's last focus change came from the keyboard.
    static bool shown(const QWidget* widget);
    // The ring's colour in the interface's scheme now.
    static QColor color();
    // The ring around the rounded rectangle `shape` (in the painter's coordinates), `ringGap` outside it.
    static void paint(QPainter& painter, const QRectF& shape, double radius);
    // The ring inside `bounds`, for a control that has no room around it; `radius` is the bounds' corners'.
    static void paintInside(QPainter& painter, const QRectF& bounds, double radius);

    // The widget paints its own ring; the overlay leaves it alone.
    static void drawsOwnRing(QWidget* widget);
    // The radius of the ring the overlay draws around `widget` (inside its edges; 5 unless set).
    static void setRadius(QWidget* widget, double radius);

    // One overlay for `window` and every widget inside it; it lives as long as the window and follows the
    // window's FocusMode answer.
    static FocusRing* attach(QWidget* window);
    // The widget the overlay rings now, or null when it shows nothing.
    QWidget* ringed() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QWidget* window);
    void follow(QWidget* focus);
    void place();
    void release();

    QWidget* window_;
    QPointer<QWidget> target_;
};

} // namespace velmora
