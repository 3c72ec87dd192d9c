#include "ui/FocusRing.hpp"

#include "ui/Brand.hpp"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

const char* const kOwnRing = "velmoraOwnFocusRing";
const char* const kRadius = "velmoraFocusRingRadius";
const char* const kKeyboard = "velmoraKeyboardFocus";

} // namespace

FocusMode::FocusMode(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool FocusMode::keyboard(const QWidget* window)
{
    return window && window->property(kKeyboard).toBool();
}

void FocusMode::set(QWidget* window, bool keyboard)
{
    if (!window || keyboard == FocusMode::keyboard(window))
        return;
    window->setProperty(kKeyboard, keyboard);
    if (QWidget* focus = QApplication::focusWidget())
        focus->update();
    emit changed();
}

bool FocusMode::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    QWidget* window = static_cast<QWidget*>(watched)->window();
    switch (event->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            set(window, true);
        else if (reason == Qt::MouseFocusReason)
            set(window, false);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        set(window, false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool FocusRing::shown(const QWidget* widget)
{
    return widget && widget->hasFocus() && FocusMode::keyboard(widget->window());
}

QColor FocusRing::color()
{
    return Brand::rose();
}

void FocusRing::paint(QPainter& painter, const QRectF& shape, double radius)
{
    QPainterPath path;
    const QRectF r = shape.adjusted(-ringGap - ringWidth / 2, -ringGap - ringWidth / 2, ringGap + ringWidth / 2,
                                    ringGap + ringWidth / 2);
    const double outer = radius + ringGap + ringWidth / 2;
    path.addRoundedRect(r, outer, outer);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A line of paper between the shape and the ring keeps the ring apart from a fill of its own colour.
    QPainterPath halo;
    const double h = ringGap / 2;
    halo.addRoundedRect(shape.adjusted(-h, -h, h, h), radius + h, radius + h);
    painter.setPen(QPen(Brand::paper(), ringGap));
    painter.drawPath(halo);
    painter.setPen(QPen(color(), ringWidth));
    painter.drawPath(path);
    painter.restore();
}

void FocusRing::paintInside(QPainter& painter, const QRectF& bounds, double radius)
{
    const double in = ringGap + ringWidth;
    const double r = std::max(0.0, std::min(radius, std::min(bounds.width(), bounds.height()) / 2.0) - in);
    paint(painter, bounds.adjusted(in, in, -in, -in), r);
}

void FocusRing::drawsOwnRing(QWidget* widget)
{
    widget->setProperty(kOwnRing, true);
}

void FocusRing::setRadius(QWidget* widget, double radius)
{
    widget->setProperty(kRadius, radius);
}

FocusRing* FocusRing::attach(QWidget* window)
{
    // The overlay moves among the window's widgets; the window keeps a note of it.
    if (auto* existing = qobject_cast<FocusRing*>(window->property("velmoraFocusRing").value<QObject*>()))
        return existing;
    auto* ring = new FocusRing(window);
    window->setProperty("velmoraFocusRing", QVariant::fromValue<QObject*>(ring));
    return ring;
}

FocusRing::FocusRing(QWidget* window) : QWidget(window), window_(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    // FocusMode keeps its answer on the window: the ring hears it change there.
    window->installEventFilter(this);
    follow(QApplication::focusWidget());
}

QWidget* FocusRing::ringed() const
{
    return isVisible() ? target_.data() : nullptr;
}

void FocusRing::follow(QWidget* focus)
{
    if (target_) {
        target_->removeEventFilter(this);
        disconnect(target_, &QObject::destroyed, this, &FocusRing::release);
    }
    const bool ours = focus && focus != window_ && window_->isAncestorOf(focus) && focus->parentWidget()
                      && !focus->property(kOwnRing).toBool();
    target_ = ours ? focus : nullptr;
    if (!target_) {
        release();
        return;
    }
    target_->installEventFilter(this);
    // The ring goes back to the window before a target's row is deleted with the ring in it.
    connect(target_, &QObject::destroyed, this, &FocusRing::release, Qt::UniqueConnection);
    setParent(target_->parentWidget());
    place();
}

void FocusRing::release()
{
    hide();
    setParent(window_);
}

void FocusRing::place()
{
    if (!target_ || !shown(target_) || !target_->isVisible()) {
        hide();
        return;
    }
    setGeometry(target_->geometry());
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DynamicPropertyChange:
        if (watched == window_ && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kKeyboard)
            place();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == target_)
            place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::paintEvent(QPaintEvent*)
{
    if (!target_)
        return;
    QPainter p(this);
    const double radius = target_->property(kRadius).isValid() ? target_->property(kRadius).toDouble() : 5.0;
    // Inside the control's own edges, so a layout with no margin never cuts it.
    paintInside(p, QRectF(rect()), radius);
}

} // namespace velmora
