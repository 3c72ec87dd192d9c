#pragma once

#include <QComboBox>

namespace velmora {

// A pop-up picker that screen readers name by what it sets (its accessible name, "Modifier") and whose value
// is the choice it shows; a stock picker on this desktop would be named by its current choice.
class PickerBox : public QComboBox {
    Q_OBJECT
public:
    explicit PickerBox(const QString& name, QWidget* parent = nullptr);
};

} // namespace velmora
