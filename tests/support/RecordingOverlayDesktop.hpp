#pragma once

#include "platform/OverlayDesktop.hpp"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegion>

#include <optional>

namespace velmora::test {

// A desktop without a server that records what the overlay asks of it and answers as told: whether it shapes
// windows, and whether a compositing manager runs (changed at run time as one starting or stopping would).
class RecordingOverlayDesktop final : public OverlayDesktop {
public:
    // Answers.
    bool shapes = true;
    bool composited = true;
    bool compositedByWindowManager = false;

    // What was asked: the prepared panels; each window's last input and visible region (nothing once reset,
    // the whole window); the stack's windows, bottom first, and its level; restacks and reintroductions.
    QList<QWidget*> prepared;
    QHash<QWindow*, std::optional<QRegion>> input;
    QHash<QWindow*, std::optional<QRegion>> bounding;
    QList<QWindow*> windows;
    std::optional<WindowLevel> level;
    int restacks = 0;
    int reintroductions = 0;

    // A compositing manager starts or stops: the stack tells the overlay.
    void setComposited(bool on);
    // A press anywhere: every watch whose owner lives hears it.
    void press();

    void preparePanel(QWidget* panel) override;
    bool shapesWindows() const override { return shapes; }
    void setInputRegion(QWindow* window, const QRegion& region) override { input[window] = region; }
    void resetInputRegion(QWindow* window) override { input[window] = std::nullopt; }
    void setBoundingRegion(QWindow* window, const QRegion& region) override { bounding[window] = region; }
    void resetBoundingRegion(QWindow* window) override { bounding[window] = std::nullopt; }
    std::unique_ptr<OverlayWindowStack> makeWindowStack() override;
    void watchPresses(QObject* owner, std::function<void()> pressed) override;

private:
    OverlayWindowStack* stack_ = nullptr;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watches_;
};

} // namespace velmora::test
