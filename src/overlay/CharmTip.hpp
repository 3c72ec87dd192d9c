#pragma once

#include "overlay/OverlayPlacement.hpp"

#include <QString>
#include <QWidget>

namespace velmora {

// The first-run tip: a bubble of text with an arrow on one side that points at the desktop charm. A tool tip
// window that never takes the keyboard; shaped to the bubble, so it works with and without a compositor.
class CharmTip : public QWidget {
    Q_OBJECT
public:
    static constexpr int bubbleWidth = 230;
    static constexpr int bubbleHeight = 58;

    explicit CharmTip(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Moves and shapes the tip to `place` (its frame in global coordinates).
    void place(const placement::TipPlace& place);
    const placement::TipPlace& placed() const { return place_; }
    // The bubble's rectangle in the tip's own coordinates (the arrow is outside it).
    QRect bubble() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath outline() const;

    QString text_;
    placement::TipPlace place_;
};

} // namespace velmora
