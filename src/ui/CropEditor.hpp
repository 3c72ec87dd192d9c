#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

namespace velmora {

class AppModel;

// The square that frames the locket photo: it shows the locket picture as the charm wears it; a drag moves
// the photo inside it, a pinch zooms it, and the accessibility increment and decrement step the zoom. One
// undo look per drag, per pinch and per step. Main thread only.
class CropEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumDragDistance = 1;
    static constexpr double minimumScaleChange = 0.01;
    static constexpr double zoomStep = 0.2;

    CropEditor(AppModel& model, std::optional<QPointF> start, std::optional<double> startZoom, double side,
               QWidget* parent = nullptr);

    const std::optional<QPointF>& start() const { return start_; }
    const std::optional<double>& startZoom() const { return startZoom_; }

    // The gestures as recognised: a drag's translation from where it began (y downward), its end; a pinch's
    // magnification since it began, its end; an accessibility step.
    void dragChanged(QPointF translation);
    void dragEnded();
    void pinchChanged(double magnification);
    void pinchEnded();
    void step(bool increment);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    AppModel& model_;
    std::optional<QPointF> start_;
    std::optional<double> startZoom_;
    double side_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    std::optional<double> pinch_; // the magnification of a native pinch so far
    bool pinching_ = false;
};

} // namespace velmora
