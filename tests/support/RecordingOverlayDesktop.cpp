#include "support/RecordingOverlayDesktop.hpp"

namespace velmora::test {

namespace {

class RecordingWindowStack final : public OverlayWindowStack {
public:
    explicit RecordingWindowStack(RecordingOverlayDesktop& desktop) : desktop_(desktop) {}
    void setWindows(const QList<QWindow*>& bottomToTop) override { desktop_.windows = bottomToTop; }
    void setLevel(WindowLevel level) override { desktop_.level = level; }
    WindowLevel level() const override { return desktop_.level.value_or(WindowLevel::aboveWindows); }
    void restack() override { ++desktop_.restacks; }
    bool composited() const override { return desktop_.composited; }
    bool compositedByWindowManager() const override { return desktop_.compositedByWindowManager; }
    void reintroduce() override { ++desktop_.reintroductions; }

private:
    RecordingOverlayDesktop& desktop_;
};

} // namespace

void RecordingOverlayDesktop::setComposited(bool on)
{
    composited = on;
    if (stack_ && stack_->compositingChanged)
        stack_->compositingChanged(on);
}

void RecordingOverlayDesktop::press()
{
    for (const auto& [owner, pressed] : QList(watches_))
        if (owner)
            pressed();
}

void RecordingOverlayDesktop::preparePanel(QWidget* panel)
{
    prepared.append(panel);
    OverlayDesktop::preparePanel(panel);
}

std::unique_ptr<OverlayWindowStack> RecordingOverlayDesktop::makeWindowStack()
{
    auto stack = std::make_unique<RecordingWindowStack>(*this);
    stack_ = stack.get();
    return stack;
}

void RecordingOverlayDesktop::watchPresses(QObject* owner, std::function<void()> pressed)
{
    watches_.append({owner, std::move(pressed)});
}

} // namespace velmora::test
