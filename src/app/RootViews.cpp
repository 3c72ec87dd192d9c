/*
 * Creates both views on the heap, passing no parent, and returns them as plain QWidget pointers.
 */
#include "app/RootViews.hpp"

#include "ui/MenuBarPanel.hpp"
#include "ui/SettingsView.hpp"

#include <QWidget>

namespace velmora {

QWidget* makeMenuBarPanel(AppModel& model, std::function<void()> openApp)
{
    return new MenuBarPanel(model, std::move(openApp));
}

QWidget* makeSettingsView(AppModel& model)
{
    return new SettingsView(model);
}

} // namespace velmora
