#pragma once

#include "platform/OverlayDesktop.hpp"

namespace velmora {

// The overlay on an X server: override-redirect panels with X shapes, stacked by an X11WindowStack, and
// presses heard through an X11PressWatch.
class X11OverlayDesktop final : public OverlayDesktop {
public:
    bool shapesWindows() const override;
    void setInputRegion(QWindow* window, const QRegion& region) override;
    void resetInputRegion(QWindow* window) override;
    void setBoundingRegion(QWindow* window, const QRegion& region) override;
    void resetBoundingRegion(QWindow* window) override;
    std::unique_ptr<OverlayWindowStack> makeWindowStack() override;
    void watchPresses(QObject* owner, std::function<void()> pressed) override;
};

} // namespace velmora
