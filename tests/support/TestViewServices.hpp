#pragma once

#include "platform/DesktopAppearance.hpp"
#include "platform/NotificationBus.hpp"
#include "services/UpdateService.hpp"
#include "ui/Brand.hpp"
#include "ui/SwayClock.hpp"
#include "ui/ViewServices.hpp"

namespace velmora::test {

// One sway clock for the views of a test process, as the application has one for its own.
inline SwayClock& testSwayClock()
{
    static SwayClock clock;
    return clock;
}

// The services a test builds a view with: by default the process's bus, updater and appearance (what such a
// test posts to, watches or refreshes; the interface is drawn in that appearance's scheme), the test's sway
// clock, no sound output for the live charms and a silent ritual chime.
inline ViewServices viewServices(NotificationBus& bus = NotificationBus::shared(),
                                 UpdateService& updates = UpdateService::shared(),
                                 DesktopAppearance& appearance = DesktopAppearance::shared())
{
    Brand::followAppearance(&appearance);
    return ViewServices{bus, updates, appearance, testSwayClock(), nullptr, {}};
}

} // namespace velmora::test
