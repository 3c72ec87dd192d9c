#include "overlay/CharmInteractionView.hpp"

#include "platform/ScreenReader.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

#include <mutex>

namespace velmora {

namespace {

double seconds(const QInputEvent* event)
{
    // Qt stamps input events in milliseconds, so a stamp of 1500 becomes 1.5.
    return static_cast<double>(event->timestamp()) / 1000.0;
}

// The view as a push button for screen readers: its press performs the ritual.
class CharmInteractionAccessible final : public QAccessibleWidget {
public:
    explicit CharmInteractionAccessible(CharmInteractionView* view) : QAccessibleWidget(view, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Help)
            return CharmInteractionView::accessibilityHelp();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<CharmInteractionView*>(widget())->accessibilityPerformPress();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    // The name must match the meta-object's, namespace included. Null for other objects leaves
    // them to Qt's remaining factories.
    if (className == QLatin1String("velmora::CharmInteractionView") && object && object->isWidgetType())
        return new CharmInteractionAccessible(static_cast<CharmInteractionView*>(object));
    return nullptr;
}

} // namespace

CharmInteractionView::CharmInteractionView(QWidget* parent) : QWidget(parent)
{
    static std::once_flag factoryInstalled;
    // The factory list is global to the process, so one installation serves every view.
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(accessibleFactory); });
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::OpenHandCursor);
    setAccessibleDescription(accessibilityHelp());
}

QString CharmInteractionView::accessibilityHelp()
{
    return QStringLiteral(
        "Use the arrow keys to nudge the charm, Return to perform its ritual, and Escape to reset it.");
}

bool CharmInteractionView::needsPanelToBecomeKey() const
{
    // The desktop has no separate keyboard-navigation switch: the screen reader alone decides.
    return screenReaderEnabled();
}

bool CharmInteractionView::accessibilityPerformPress()
{
    if (onDoubleClick)
        onDoubleClick();
    return true;
}

QPointF CharmInteractionView::panelPoint(QPointF local) const
{
    const QWidget* panel = window();
    // Only the view's origin goes through the integer mapping; adding `local` afterwards keeps its
    // fraction of a pixel.
    const QPointF inPanel = local + QPointF(mapTo(panel, QPoint(0, 0)));
    // Flips y: in a panel 400 high, a point 130 below the top gives 270.
    return {inPanel.x(), panel->height() - inPanel.y()};
}

bool CharmInteractionView::takesPress(QMouseEvent* event)
{
    if (acceptsPoint && !acceptsPoint(panelPoint(event->position()))) {
        clickRefused_ = true;
        // An ignored mouse event goes on to the parent widget.
        event->ignore();
        return false;
    }
    clickRefused_ = false;
    event->accept();
    return true;
}

void CharmInteractionView::mousePressEvent(QMouseEvent* event)
{
    handlePress(event, false);
}

void CharmInteractionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click as this event instead of a press.
    handlePress(event, true);
}

void CharmInteractionView::handlePress(QMouseEvent* event, bool desktopDoubleClick)
{
    if (!takesPress(event))
        return;
    // Count clicks as the desktop does for a double click, but keep counting beyond two, so that only the
    // second press of a series is the double click and a third one is an ordinary press again.
    const auto interval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    const bool sameSeries = clickCount_ > 0 && event->button() == lastButton_;
    const bool continues =
        sameSeries
        && (desktopDoubleClick
            || (event->timestamp() >= lastPressTime_ && event->timestamp() - lastPressTime_ <= interval
                && (event->globalPosition() - lastPressPoint_).manhattanLength() <= distance));
    clickCount_ = continues ? clickCount_ + 1 : (desktopDoubleClick ? 2 : 1);
    lastButton_ = event->button();
    lastPressTime_ = event->timestamp();
    lastPressPoint_ = event->globalPosition();

    if (clickCount_ == 2) {
        if (onDoubleClick)
            onDoubleClick();
        return;
    }
    setCursor(Qt::ClosedHandCursor);
    if (onMouseDown)
        onMouseDown(event->globalPosition(), seconds(event));
}

void CharmInteractionView::mouseMoveEvent(QMouseEvent* event)
{
    if (clickRefused_ || event->buttons() == Qt::NoButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (onMouseDragged)
        onMouseDragged(event->globalPosition(), seconds(event));
}

void CharmInteractionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (clickRefused_) {
        // `buttons()` no longer holds the button just released, so with two held the refusal lasts
        // until the last one is up.
        if (event->buttons() == Qt::NoButton)
            clickRefused_ = false;
        event->ignore();
        return;
    }
    event->accept();
    setCursor(Qt::OpenHandCursor);
    if (onMouseUp)
        onMouseUp(seconds(event));
}

void CharmInteractionView::keyPressEvent(QKeyEvent* event)
{
    const auto nudge = [this](double x, double y) {
        if (onNudge)
            onNudge(QPointF(x, y));
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Space:
        if (onDoubleClick)
            onDoubleClick();
        break;
    case Qt::Key_Escape:
        if (onReset)
            onReset();
        break;
    case Qt::Key_Left:
        nudge(-nudgeSpeed, 0.0);
        break;
    case Qt::Key_Right:
        nudge(nudgeSpeed, 0.0);
        break;
    case Qt::Key_Down:
        nudge(0.0, nudgeSpeed);
        break;
    case Qt::Key_Up:
        nudge(0.0, -nudgeSpeed);
        break;
    default:
        // The base class ignores keys it has no use for, which passes them to the parent;
        // returning here keeps `accept()` from stopping that.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace velmora
