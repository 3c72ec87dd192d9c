#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QScreen;

namespace velmora {

// A running source of refresh ticks. Ticks arrive on a background thread; `stop()` returns only once no tick
// is running or will run.
class FrameTicker {
public:
    virtual ~FrameTicker() = default;
    virtual void stop() = 0;
};

// Creates and starts a ticker at `refreshRate` ticks per second, each tick carrying the coming frame's time in
// monotonic seconds; null when no ticker can be made. Tests pass their own to drive ticks by hand.
using FrameTickerSource =
    std::function<std::unique_ptr<FrameTicker>(double refreshRate, std::function<void(double)> tick)>;

// The default source: a thread that sleeps to each tick on the monotonic clock. It makes no ticker (null) for a
// rate outside minimumTickRate to maximumTickRate, NaN included.
inline constexpr double minimumTickRate = 1.0;
inline constexpr double maximumTickRate = 1000.0;
FrameTickerSource threadFrameTickerSource();

// Turns the display's refresh into frame times on the main thread: only the newest time is kept, and at most
// one hand-over waits on the main queue. The callback always runs on the main thread.
class DisplayLinkDriver {
public:
    using Callback = std::function<void(double)>;

    // `screen` names the owning screen when asked at `start()` (the primary one when empty or null).
    explicit DisplayLinkDriver(Callback callback, FrameTickerSource source = {}, std::function<QScreen*()> screen = {});
    ~DisplayLinkDriver();
    DisplayLinkDriver(const DisplayLinkDriver&) = delete;
    DisplayLinkDriver& operator=(const DisplayLinkDriver&) = delete;

    // Starts ticking; nothing while already running. A failed start leaves the driver stopped.
    void start();
    // Stops and waits for the ticker; a hand-over already posted still delivers its frame.
    void stop();
    bool isRunning() const { return ticker_ != nullptr; }

    // The rate used for a screen: its refresh rate, or 60 when unknown or implausible.
    static double refreshRate(const QScreen* screen);

private:
    void enqueueFrame(double t); // ticker thread
    void handOver();             // main thread

    std::unique_ptr<FrameTicker> ticker_;
    Callback callback_;
    FrameTickerSource source_;
    std::function<QScreen*()> screen_;
    std::mutex pendingLock_;
    bool framePending_ = false;
    double frameTime_ = 0.0;
    // Hand-overs hold this weakly: one that runs after the driver is gone does nothing.
    std::shared_ptr<int> alive_;
};

} // namespace velmora
