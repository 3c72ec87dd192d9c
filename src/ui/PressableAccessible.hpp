#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

#include <functional>
#include <utility>

namespace velmora {

// A widget as a push button for screen readers: its press runs `press`; `texts` gives the texts the widget
// sets itself (a null text falls back to the widget's name and description).
class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QWidget* widget, std::function<void()> press,
                        std::function<QString(QAccessible::Text)> texts = {})
        : QAccessibleWidget(widget, QAccessible::Button), press_(std::move(press)), texts_(std::move(texts))
    {}

    QString text(QAccessible::Text t) const override
    {
        const QString own = texts_ ? texts_(t) : QString();
        return own.isNull() ? QAccessibleWidget::text(t) : own;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && press_)
            press_();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    std::function<void()> press_;
    std::function<QString(QAccessible::Text)> texts_;
};

} // namespace velmora
