#pragma once

#include "platform/DesktopAppearance.hpp"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

namespace velmora {

// A colour with one value for the dark and one for the light appearance, dark first.
struct BrandColor {
    QRgb dark;
    QRgb light;

    QColor resolved(ColorScheme scheme) const;
};

// The interface palette: five colours and the stage gradient. Everything but roseFill follows the desktop's
// colour scheme; views read the colours when they paint, so a scheme change only needs a repaint.
namespace Brand {

inline constexpr BrandColor rosePair{0xE27A94, 0xB0445C};
inline constexpr QRgb roseFillValue = 0xB0445C;
inline constexpr BrandColor paperPair{0x241C29, 0xFFFDFA};
inline constexpr BrandColor creamPair{0x1D1621, 0xF8F3EC};
inline constexpr BrandColor linePair{0x3A2F40, 0xE6DDD1};
inline constexpr BrandColor stageTopPair{0x2E2433, 0xFCF8F2};
inline constexpr BrandColor stageBottomPair{0x1A1420, 0xF4E6DA};

// The scheme the interface is drawn in now: that of the appearance it follows, else (for a view drawn before
// its owner chose one) the scheme override, else the application palette's lightness.
ColorScheme scheme();
// Draws the interface in the scheme of `appearance` from now on (null: none). Whoever makes the views (the
// application at launch, a test for its own) calls it before building them; `appearance` outlives them.
void followAppearance(const DesktopAppearance* appearance);

QColor rose();
QColor rose(ColorScheme scheme);
QColor roseFill();
QColor paper();
QColor paper(ColorScheme scheme);
QColor cream();
QColor cream(ColorScheme scheme);
QColor line();
QColor line(ColorScheme scheme);

struct StageStops {
    QColor top;
    QColor bottom;
};
StageStops stageStops(ColorScheme scheme);
// The stage gradient from the top edge of `rect` to its bottom edge.
QLinearGradient stage(const QRectF& rect);
QLinearGradient stage(const QRectF& rect, ColorScheme scheme);

// The contrast ratio of two opaque colours (1 to 21), by their relative luminance.
double contrast(const QColor& a, const QColor& b);
// `ink` laid over `ground` with `alpha`, or more of it where that is needed to reach `ratio` on `ground`.
QColor readableOn(const QColor& ground, const QColor& ink, double alpha, double ratio = 4.5);

// The widget palette of a scheme: the text and control colours that stand in for the desktop's own in the
// panel and the settings window, tinted with roseFill.
QPalette widgetPalette(ColorScheme scheme);

} // namespace Brand

// The serif display face of names and headlines, at a size in points.
QFont serifFont(int pixelSize, QFont::Weight weight = QFont::Medium);

// `base` drawing emoji from the colour emoji font (a monochrome outline font that also holds a few emoji would
// otherwise win); other characters fall back to the usual font.
QFont emojiFont(QFont base = QFont());

// The one-point vertical rule between two columns, in the scheme's line colour.
class Hairline : public QWidget {
public:
    // Repaints when `appearance` changes its scheme.
    explicit Hairline(DesktopAppearance& appearance, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The rounded rectangle of the interface's cards, tiles and stages.
QPainterPath roundedRectPath(const QRectF& rect, qreal radius);

// The stage look: the stage gradient, then `content`, both clipped to a rounded rectangle with an antialiased
// edge, then the rounded rectangle stroked 1 point wide in Brand.line (centred on the edge, not clipped).
void paintCharmStage(QPainter& painter, const QRectF& rect, qreal radius, ColorScheme scheme,
                     const std::function<void(QPainter&)>& content = {});

// A widget framed by the stage look; subclasses draw their picture in paintContent, which is clipped.
class CharmStage : public QWidget {
    Q_OBJECT
public:
    // Repaints when `appearance` changes its scheme.
    CharmStage(DesktopAppearance& appearance, qreal radius, QWidget* parent = nullptr);

    qreal radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintContent(QPainter& painter);

private:
    qreal radius_;
};

} // namespace velmora
