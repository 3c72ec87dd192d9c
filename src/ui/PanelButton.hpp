#pragma once

#include <QPushButton>

namespace velmora {

// A push button of the panel with its text taken literally and an optional symbol from our icon set:
// prominent (filled with the tint, white text) or bordered (a quiet fill with a hairline).
class PanelButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { prominent, bordered };
    enum class Size { regular, large };

    PanelButton(Kind kind, Size size, QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    QString plainText() const { return text_; }
    // The text as drawn at the current width: cut with an ellipsis only when the button is too narrow.
    QString shownText() const;
    // A symbol of the icon set shown before the text; none when the set has no such symbol.
    void setSymbol(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double symbolSize() const;
    int barHeight() const;

    const QImage& icon(const QColor& tint, double dpr);

    Kind kind_;
    Size size_;
    QString text_;
    QString symbol_;
    bool hovered_ = false;
    // The rendered symbol, kept while its tint and pixel ratio stay.
    QImage icon_;
    QRgb iconTint_ = 0;
    double iconRatio_ = 0;
};

} // namespace velmora
