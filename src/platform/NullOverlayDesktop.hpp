#pragma once

#include "platform/OverlayDesktop.hpp"

namespace velmora {

// A desktop that shapes and stacks no window and has no compositing manager to tell of (offscreen, or
// Wayland without XWayland): the panels are only prepared, and take the pointer or let it through whole.
class NullOverlayDesktop final : public OverlayDesktop {
public:
    bool shapesWindows() const override { return false; }
    void setInputRegion(QWindow*, const QRegion&) override {}
    void resetInputRegion(QWindow*) override {}
    void setBoundingRegion(QWindow*, const QRegion&) override {}
    void resetBoundingRegion(QWindow*) override {}
    std::unique_ptr<OverlayWindowStack> makeWindowStack() override;
    void watchPresses(QObject*, std::function<void()>) override {}
};

} // namespace velmora
