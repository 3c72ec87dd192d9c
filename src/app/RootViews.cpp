#include "app/RootViews.hpp"

#include "ui/MenuBarPanel.hpp"

#include <QWidget>

namespace velmora {

QWidget* makeMenuBarPanel(AppModel& model, std::function<void()> openApp)
{
    return new MenuBarPanel(model, std::move(openApp));
}

// Stands in for the settings pages until they are built: the window opens empty with its title.
QWidget* makeSettingsView(AppModel&)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("settingsViewPlaceholder"));
    return view;
}

} // namespace velmora
