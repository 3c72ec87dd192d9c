#pragma once

#include <QColor>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace velmora {

// The placeholder of a charm whose art is not on disk yet: a thin cord with a ring and an empty pendant,
// drawn in code, swaying gently unless told to hang still.
class EmptyCord : public QWidget {
    Q_OBJECT
public:
    static constexpr double swayPeriodSeconds = 2.4;
    static constexpr double swayDegrees = 5.0;

    struct Geometry {
        double centreX;
        double cordLength;
        double pendantRadius;
        double pendantTop; // the pendant circle's top edge
    };
    static Geometry geometry(QSizeF size);

    // The phase at a moment in seconds since the first instant of 2001, UTC.
    static double phaseAt(double secondsSinceReferenceDate);
    static double nowSinceReferenceDate();
    // Opacity of the pendant's fill: 0.07 to 0.12, twice per sway period.
    static double pendantFillOpacity(double phase);

    // Draws the placeholder into `size` at `phase`; `primary` and `secondary` are the text colours it is
    // drawn with (secondary carries its own alpha).
    static void paint(QPainter& painter, QSizeF size, double phase, const QColor& primary, const QColor& secondary);

    explicit EmptyCord(bool swaying, QWidget* parent = nullptr);

    void setSwaying(bool swaying);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    bool swaying_;
    QTimer frames_;
};

} // namespace velmora
