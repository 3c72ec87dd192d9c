#include "ui/CropEditor.hpp"

#include "models/AppModel.hpp"
#include "services/PhotoStore.hpp"
#include "ui/Brand.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

const QString kPreviousLook = QStringLiteral("Previous look");

// The zoom steps of assistive technologies: increment and decrement.
class CropAccessible : public QAccessibleWidget {
public:
    explicit CropAccessible(CropEditor* editor) : QAccessibleWidget(editor, QAccessible::Slider) {}

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override
    {
        if (name == increaseAction() || name == decreaseAction())
            static_cast<CropEditor*>(widget())->step(name == increaseAction());
    }
};

QAccessibleInterface* cropAccessible(const QString& key, QObject* object)
{
    // Qt passes a class name as the key; a null result leaves other classes to the remaining
    // factories.
    if (key == QLatin1String("velmora::CropEditor") && object && object->isWidgetType())
        return new CropAccessible(static_cast<CropEditor*>(object));
    return nullptr;
}

} // namespace

CropEditor::CropEditor(AppModel& model, std::optional<QPointF> start, std::optional<double> startZoom, double side,
                       QWidget* parent)
    : QWidget(parent), model_(model), start_(start), startZoom_(startZoom), side_(side)
{
    static const bool installed = [] {
        QAccessible::installFactory(cropAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("CropEditor"));
    setFixedSize(int(std::lround(side_)), int(std::lround(side_)));
    // Qt's own open hand: pushed on entering, popped on leaving, open while dragging.
    setCursor(Qt::OpenHandCursor);
    setToolTip(tr("Drag to frame your photo. Pinch to zoom."));
    setAccessibleName(tr("Photo crop"));
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    connect(
        &model_, &AppModel::studioChanged, this, [this] { update(); }, Qt::QueuedConnection);
}

QSize CropEditor::sizeHint() const
{
    return {int(std::lround(side_)), int(std::lround(side_))};
}

// Expects the total translation since the press, not the last step. The undo snapshot is taken
// only when no start is set, hence once per drag. With a side of 200 and a start of (0.5, 0.5),
// dragging 50 right and 50 down gives cropX 0.25 and cropY 0.75.
void CropEditor::dragChanged(QPointF translation)
{
    if (!start_) {
        model_.setUndoPreset(model_.snapshot(kPreviousLook));
        start_ = QPointF(model_.studio().cropX, model_.studio().cropY);
    }
    const double x = start_->x() - translation.x() / side_;
    StudioSettings copy = model_.studio();
    copy.cropX = x;
    model_.setStudio(copy);
    const double y = start_->y() + translation.y() / side_;
    // Read again so that the second write keeps whatever the model stored for the first.
    copy = model_.studio();
    copy.cropY = y;
    model_.setStudio(copy);
}

void CropEditor::dragEnded()
{
    start_.reset();
}

void CropEditor::pinchChanged(double magnification)
{
    if (!startZoom_) {
        model_.setUndoPreset(model_.snapshot(kPreviousLook));
        startZoom_ = model_.studio().zoom;
    }
    StudioSettings copy = model_.studio();
    copy.zoom = magnification * startZoom_.value_or(1);
    model_.setStudio(copy);
}

void CropEditor::pinchEnded()
{
    startZoom_.reset();
}

void CropEditor::step(bool increment)
{
    // A relative edit that leaves the start values alone and takes no undo snapshot here.
    model_.editStudio([increment](StudioSettings& s) { s.zoom += increment ? zoomStep : -zoomStep; });
}

void CropEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, side_, side_);
    if (const std::optional<QImage> picture = PhotoStore::image(model_.studio(), devicePixelRatioF())) {
        p.drawImage(square, *picture);
        return;
    }
    QColor faint = Brand::widgetPalette(Brand::scheme()).color(QPalette::WindowText);
    // An opacity of 0.06 for the placeholder, drawn when there is no picture.
    faint.setAlphaF(0.6f * 0.1f);
    p.fillRect(square, faint);
}

void CropEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressAt_ = event->position();
    dragging_ = false;
    event->accept();
}

void CropEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return QWidget::mouseMoveEvent(event);
    const QPointF translation = event->position() - *pressAt_;
    // A drag begins only once the pointer has moved a whole point.
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < minimumDragDistance)
        return;
    dragging_ = true;
    dragChanged(translation);
}

void CropEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return QWidget::mouseReleaseEvent(event);
    // A click that stayed below the threshold never reached the model, so there is nothing to end.
    if (dragging_)
        dragEnded();
    pressAt_.reset();
    dragging_ = false;
}

bool CropEditor::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            pinch_ = 1;
            pinching_ = false;
            return true;
        case Qt::ZoomNativeGesture:
            // A zoom step may arrive without a begin event; counting then starts at 1. Steps
            // multiply: two of 0.1 give 1.21.
            if (!pinch_)
                pinch_ = 1;
            // The platform reports each step as a relative change.
            *pinch_ *= 1 + gesture->value();
            // Small changes are held back until the threshold is passed once; after that every
            // step is applied, even back near 1.
            if (!pinching_ && std::abs(*pinch_ - 1) < minimumScaleChange)
                return true;
            pinching_ = true;
            pinchChanged(*pinch_);
            return true;
        case Qt::EndNativeGesture:
            if (pinching_)
                pinchEnded();
            pinch_.reset();
            pinching_ = false;
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

} // namespace velmora
