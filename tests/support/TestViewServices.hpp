#pragma once

#include "platform/DesktopAppearance.hpp"
#include "platform/NotificationBus.hpp"
#include "services/UpdateService.hpp"
#include "ui/Brand.hpp"
#include "ui/FocusRing.hpp"
#include "ui/SwayClock.hpp"
#include "ui/ViewServices.hpp"

#include <QCoreApplication>

namespace velmora::test {

// One sway clock for the views of a test process, as the application has one for its own.
inline SwayClock& testSwayClock()
{
    static SwayClock clock;
    return clock;
}

// One focus mode for the views of a test process, as the application has one for its own.
inline FocusMode& testFocusMode()
{
    static auto* mode = new FocusMode(qApp);
    return *mode;
}

// The services a test builds a view with: by default the process's bus, updater and appearance (what such a
// test posts to, watches or refreshes; the interface is drawn in that appearance's scheme), the test's sway
// clock and focus mode, no sound output for the live charms and a silent ritual chime.
inline ViewServices viewServices(NotificationBus& bus = NotificationBus::shared(),
                                 UpdateService& updates = UpdateService::shared(),
                                 DesktopAppearance& appearance = DesktopAppearance::shared())
{
    Brand::followAppearance(&appearance);
    return ViewServices{bus, updates, appearance, testSwayClock(), testFocusMode(), nullptr, {}};
}

} // namespace velmora::test
