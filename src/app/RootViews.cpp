#include "app/RootViews.hpp"

#include <QWidget>

namespace velmora {

// Stands in for the charm panel until it is built; the popover opens empty at the panel's size.
QWidget* makeMenuBarPanel(AppModel&, std::function<void()>)
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("menuBarPanelPlaceholder"));
    panel->setMinimumSize(320, 200);
    return panel;
}

// Stands in for the settings pages until they are built: the window opens empty with its title.
QWidget* makeSettingsView(AppModel&)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("settingsViewPlaceholder"));
    return view;
}

} // namespace velmora
