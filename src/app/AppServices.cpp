#include "app/AppServices.hpp"

#include "models/AppModel.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "platform/AudioEngine.hpp"
#include "platform/ChimeSounds.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/NotificationBus.hpp"
#include "services/UpdateService.hpp"
#include "ui/Brand.hpp"

namespace velmora {

AppServices::AppServices()
    : bus(NotificationBus::shared()), updates(UpdateService::shared()), appearance(DesktopAppearance::shared()),
      audio(AudioEngine::shared()), ritual(ChimeSounds::shared(), [] { return AppModel::shared().soundEnabled(); })
{
    Brand::followAppearance(&appearance);
}

AppServices& AppServices::application()
{
    // Never destroyed, like the services it holds.
    static auto* services = new AppServices;
    return *services;
}

OverlayController::Setup AppServices::overlaySetup() const
{
    OverlayController::Setup setup;
    setup.bus = &bus;
    setup.reduceMotion = [this] { return appearance.reduceMotion(); };
    setup.playSound = [this](const QString& name) { ritual.play(name); };
    setup.playRitualSound = [this](const CharmID& id) { ritual.playRitualSound(id); };
    setup.audio = audio;
    return setup;
}

ViewServices AppServices::views()
{
    auto chime = [this](const CharmID& id) { ritual.playRitualSound(id); };
    return ViewServices{bus, updates, appearance, sway, focus, audio, chime};
}

} // namespace velmora
