#pragma once

#include "overlay/OverlayController.hpp"
#include "overlay/RitualSound.hpp"
#include "ui/FocusRing.hpp"
#include "ui/SwayClock.hpp"
#include "ui/ViewServices.hpp"

#include <memory>

namespace velmora {

class AudioEngine;
class ChimeSounds;
class DesktopAppearance;
class NotificationBus;
class UpdateService;

// The application's services, made once, when launching makes the first view or the overlay, and handed down:
// the overlay and the views below take them through their setup records and never look them up themselves.
class AppServices {
public:
    static AppServices& application();

    NotificationBus& bus;
    UpdateService& updates;
    DesktopAppearance& appearance;
    std::shared_ptr<AudioEngine> audio;
    // The chimes, at the ritual's volume when the user's sound setting is on (read when one plays, so that
    // the settings store is opened only by whoever needs it).
    RitualSound ritual;
    // The one clock of the views' swaying placeholders.
    SwayClock sway;
    // Whether each window's focus came from the keyboard, for the focus ring.
    FocusMode focus;

    // The desktop charm's collaborators: these services' bus, Reduce Motion, chimes and sound output.
    OverlayController::Setup overlaySetup() const;
    // What the tray panel and the settings window are built with.
    ViewServices views();

private:
    AppServices();
};

} // namespace velmora
