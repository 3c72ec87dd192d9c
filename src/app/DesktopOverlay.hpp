#pragma once

#include <QRect>

#include <memory>
#include <optional>

namespace velmora {

class AppModel;

// What the application delegate asks of the desktop charm. The real one drives the overlay; tests put in a
// stand-in that records the calls.
class CharmOverlay {
public:
    virtual ~CharmOverlay() = default;
    virtual void show(bool dropIn) = 0;
    virtual void hide() = 0;
    virtual void performRitual() = 0;
    // The part of the screen (global coordinates) the shown charm takes on its cord; nothing while hidden.
    virtual std::optional<QRect> charmArea() const { return std::nullopt; }
};

// The desktop charm of the running application, created at the end of launching.
std::unique_ptr<CharmOverlay> makeDesktopOverlay(AppModel& model);

} // namespace velmora
