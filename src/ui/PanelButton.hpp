#pragma once

#include <QPushButton>

namespace velmora {

// The push button of the panel and the settings window, with its text taken literally and an optional symbol
// from our icon set: prominent (the default button: filled with the tint, white text) or bordered (a quiet fill
// with a hairline); large in the detail pane and the panel's ritual row, regular in forms.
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

    // The width the button asks for to show `text` whole, with its symbol.
    int widthFor(const QString& text) const;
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

// A push button of a form: regular size, bordered, or the filled default button when `prominent`.
PanelButton* formButton(const QString& text, PanelButton::Kind kind = PanelButton::Kind::bordered);

// The fill and the text of a button of `kind` in a state: the one look of the window's push buttons.
struct ButtonColors {
    QColor fill;
    QColor text;
};
ButtonColors buttonColors(PanelButton::Kind kind, const QPalette& palette, bool enabled, bool pressed, bool hovered);

} // namespace velmora
