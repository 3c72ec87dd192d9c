#include "app/RootViews.hpp"

#include "app/AppServices.hpp"
#include "ui/MenuBarPanel.hpp"
#include "ui/SettingsView.hpp"

#include <QWidget>

namespace velmora {

QWidget* makeMenuBarPanel(AppModel& model, std::function<void()> openApp)
{
    return new MenuBarPanel(model, AppServices::application().views(), std::move(openApp));
}

QWidget* makeSettingsView(AppModel& model)
{
    return new SettingsView(model, AppServices::application().views());
}

} // namespace velmora
