#pragma once

#include <functional>

class QWidget;

namespace velmora {

class AppModel;

// The two root views the application hosts: the popover's charm panel, built with the settings store and
// the action that closes the popover and opens the settings window, and the settings window's content.
QWidget* makeMenuBarPanel(AppModel& model, std::function<void()> openApp);
QWidget* makeSettingsView(AppModel& model);

} // namespace velmora
