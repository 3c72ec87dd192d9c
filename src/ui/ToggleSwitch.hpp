#pragma once

#include <QAbstractButton>

namespace velmora {

class SpringMotion;

// A switch that shows a state it does not own: clicking it only emits clicked(); the state changes through
// setOn() when its owner learns the new value.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    SpringMotion* knob_;
};

} // namespace velmora
