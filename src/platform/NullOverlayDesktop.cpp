#include "platform/NullOverlayDesktop.hpp"

namespace velmora {

namespace {

// Keeps only the level it was given.
class NullWindowStack final : public OverlayWindowStack {
public:
    void setWindows(const QList<QWindow*>&) override {}
    void setLevel(WindowLevel level) override { level_ = level; }
    WindowLevel level() const override { return level_; }
    void restack() override {}
    bool composited() const override { return false; }
    bool compositedByWindowManager() const override { return false; }
    void reintroduce() override {}

private:
    WindowLevel level_ = WindowLevel::aboveWindows;
};

} // namespace

std::unique_ptr<OverlayWindowStack> NullOverlayDesktop::makeWindowStack()
{
    return std::make_unique<NullWindowStack>();
}

} // namespace velmora
