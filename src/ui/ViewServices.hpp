#pragma once

#include "services/CharmDefinition.hpp"
#include "ui/LiveCharm.hpp"

#include <functional>
#include <memory>

namespace velmora {

class AppModel;
class AudioEngine;
class DesktopAppearance;
class FocusMode;
class NotificationBus;
class SwayClock;
class UpdateService;

// What the tray panel, the settings window and their pages reach besides the model: made once by the
// application and handed down; tests hand in their own.
struct ViewServices {
    NotificationBus& bus;
    UpdateService& updates;
    // The desktop's appearance the views follow: they restyle or repaint when its scheme changes.
    DesktopAppearance& appearance;
    // The one clock of every swaying placeholder.
    SwayClock& sway;
    // Whose keyboard has the focus, for the one focus ring.
    FocusMode& focus;
    // Where the live charms' effects sound; none: nowhere.
    std::shared_ptr<AudioEngine> audio;
    // The chime that ends a charm's ritual, as the desktop charm plays it; none: silent.
    std::function<void(const CharmID&)> playRitualSound;

    // A page's live charm: the model's catalog and sound setting, sounding on `audio`, with this ritual
    // chime, following this appearance (its scheme and Reduce Motion).
    LiveCharm::Setup liveCharm(AppModel& model) const;
};

} // namespace velmora
