#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <QTransform>

#include <cstdint>
#include <vector>

class QPainter;

namespace velmora {

// How a drawn shape meets what is already there.
enum class AmbienceBlend {
    normal,
    sourceAtop,      // only where something is drawn already
    destinationOut,  // erases
    destinationOver, // behind what is drawn
};

// What the ambience and the vehicle rev draw with: soft puffs, thin strokes, filled ellipses and an elliptic
// clip, in a frame that can be moved and turned. The painter's sink draws; tests record.
class AmbienceSink {
public:
    virtual ~AmbienceSink() = default;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(QPointF by) = 0;
    virtual void rotate(double radians) = 0;
    virtual void setBlend(AmbienceBlend blend) = 0;
    // The soft sprite of the colour in the square of half side `radius` around `centre`, at `alpha` (0...1).
    virtual void puff(std::uint32_t rgb, QPointF centre, double radius, double alpha) = 0;
    // A line with round caps.
    virtual void stroke(QPointF from, QPointF to, double width, const QColor& color) = 0;
    virtual void fillEllipse(const QRectF& bounds, const QColor& color) = 0;
    virtual void clipEllipse(const QRectF& bounds) = 0;
};

// Draws into a painter; its state is saved on construction and restored on destruction.
class PainterSink final : public AmbienceSink {
public:
    explicit PainterSink(QPainter& painter);
    ~PainterSink() override;
    PainterSink(const PainterSink&) = delete;
    PainterSink& operator=(const PainterSink&) = delete;

    void save() override;
    void restore() override;
    void translate(QPointF by) override;
    void rotate(double radians) override;
    void setBlend(AmbienceBlend blend) override;
    void puff(std::uint32_t rgb, QPointF centre, double radius, double alpha) override;
    void stroke(QPointF from, QPointF to, double width, const QColor& color) override;
    void fillEllipse(const QRectF& bounds, const QColor& color) override;
    void clipEllipse(const QRectF& bounds) override;

private:
    QPainter& painter_;
};

// Draws nothing: gathers where the drawing would land, the union of every shape's bounds (a stroke's with its
// width) mapped through the frame given at the start; clips and blends are left out, so the union covers every
// pixel the drawing can change.
class BoundsSink final : public AmbienceSink {
public:
    explicit BoundsSink(const QTransform& frame = QTransform()) : frame_(frame) {}

    void save() override { saved_.push_back(frame_); }
    void restore() override;
    void translate(QPointF by) override { frame_ = QTransform::fromTranslate(by.x(), by.y()) * frame_; }
    void rotate(double radians) override;
    void setBlend(AmbienceBlend) override {}
    void puff(std::uint32_t rgb, QPointF centre, double radius, double alpha) override;
    void stroke(QPointF from, QPointF to, double width, const QColor& color) override;
    void fillEllipse(const QRectF& bounds, const QColor& color) override;
    void clipEllipse(const QRectF&) override {}

    // Null when nothing was drawn.
    QRectF bounds() const { return bounds_; }

private:
    void add(const QRectF& local);

    QTransform frame_;
    std::vector<QTransform> saved_;
    QRectF bounds_;
};

// A puff through the sink, unless it is too faint (alpha at most 0.004), has no size or is not finite; the
// alpha is held at 1 at most.
void drawPuff(AmbienceSink& sink, std::uint32_t rgb, QPointF centre, double radius, double alpha);

} // namespace velmora
