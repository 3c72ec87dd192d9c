#include "ui/PickerBox.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace velmora {

namespace {

class PickerAccessible final : public QAccessibleWidget {
public:
    explicit PickerAccessible(PickerBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    PickerBox* picker() const { return static_cast<PickerBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return picker()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = picker()->view()->isVisible();
        return s;
    }

    // The list of choices, as the stock picker offers it, so a reader can walk the rows.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == picker()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            picker()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* pickerAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String("velmora::PickerBox") || !object || !object->isWidgetType())
        return nullptr;
    return new PickerAccessible(static_cast<PickerBox*>(object));
}

} // namespace

PickerBox::PickerBox(const QString& name, QWidget* parent) : QComboBox(parent)
{
    static std::once_flag factoryInstalled;
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(pickerAccessible); });
    setAccessibleName(name);
}

} // namespace velmora
