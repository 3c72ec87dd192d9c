#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace velmora {

// One group of a settings form: a header, a card of rows and an optional footer, in the window's colours.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header, const QString& footer = {}, QWidget* parent = nullptr);

    // A row of its text at the leading edge, a flexible space and the control; the row widget is returned.
    QWidget* addRow(const QString& text, QWidget* control);
    // A row holding the widget alone, stretched over the card's width.
    QWidget* addWidget(QWidget* widget);

    QLabel* header() const { return header_; }

private:
    QLabel* header_;
    QLabel* footer_;
    QWidget* card_;
    QVBoxLayout* rows_;
};

// A label showing a symbol of the icon set at a point size in the secondary text colour.
QLabel* symbolLabel(const QString& symbol, double pointSize, QWidget* parent = nullptr);
// The secondary text colour of the current scheme.
QColor secondaryText();

} // namespace velmora
