#include "services/DisplayLinkDriver.hpp"

#include "platform/MainQueue.hpp"
#include "platform/MonotonicClock.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace velmora {

namespace {

class ThreadFrameTicker final : public FrameTicker {
public:
    ThreadFrameTicker(double rate, std::function<void(double)> tick)
        : period_(1.0 / rate), tick_(std::move(tick)), thread_([this] { run(); })
    {}
    ~ThreadFrameTicker() override { stop(); }

    void stop() override
    {
        {
            // Held only to set the flag: run() must retake this mutex to leave its loop, so
            // joining with it held would deadlock.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
            thread_.join();
    }

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period_));
        auto next = clock::now() + period;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                break;
            lock.unlock();
            tick_(monotonicSeconds());
            lock.lock();
            // After a stall, tick on from now instead of catching up.
            next += period;
            // At 100 ticks a second the period is 10 ms. A tick due at 0 that ends at 4 leaves the
            // next at 10; one that ends at 35 moves it to 45.
            const auto now = clock::now();
            if (next < now)
                next = now + period;
        }
    }

    double period_;
    std::function<void(double)> tick_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is set up
};

} // namespace

FrameTickerSource threadFrameTickerSource()
{
    return [](double rate, std::function<void(double)> tick) -> std::unique_ptr<FrameTicker> {
        // The period becomes a clock duration: a NaN, infinite or near-zero rate has no such duration.
        if (!(rate >= minimumTickRate && rate <= maximumTickRate))
            return nullptr;
        return std::make_unique<ThreadFrameTicker>(rate, std::move(tick));
    };
}

DisplayLinkDriver::DisplayLinkDriver(Callback callback, FrameTickerSource source, std::function<QScreen*()> screen)
    : callback_(std::move(callback)), source_(source ? std::move(source) : threadFrameTickerSource()),
      screen_(std::move(screen)), alive_(std::make_shared<int>(0))
{}

DisplayLinkDriver::~DisplayLinkDriver()
{
    stop();
}

double DisplayLinkDriver::refreshRate(const QScreen* screen)
{
    const double rate = screen ? screen->refreshRate() : 0.0;
    // A null screen arrives here as 0.0 and takes the fallback. The accepted 10 to 1000 lies
    // within the range the default source takes.
    if (!std::isfinite(rate) || rate < 10.0 || rate > 1000.0)
        return 60.0;
    return rate;
}

void DisplayLinkDriver::start()
{
    if (ticker_)
        return;
    QScreen* screen = screen_ ? screen_() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A null from the source leaves ticker_ empty, so a later start() tries again.
    ticker_ = source_(refreshRate(screen), [this](double t) { enqueueFrame(t); });
}

void DisplayLinkDriver::stop()
{
    if (!ticker_)
        return;
    ticker_->stop();
    ticker_.reset();
}

void DisplayLinkDriver::enqueueFrame(double t)
{
    {
        std::lock_guard lock(pendingLock_);
        frameTime_ = t;
        // The waiting hand-over reads frameTime_ when it runs: of 1.00 and 1.02 stored before it,
        // only 1.02 is delivered.
        if (framePending_)
            return;
        framePending_ = true;
    }
    // The driver joins its ticker before it goes, so `alive_` is intact here; the main thread checks it.
    std::weak_ptr<int> alive = alive_;
    runLater(mainContext(), [this, alive] {
        if (!alive.expired())
            handOver();
    });
}

void DisplayLinkDriver::handOver()
{
    double t = 0.0;
    {
        std::lock_guard lock(pendingLock_);
        // Cleared under the same lock that reads the time, so a later tick posts a new hand-over
        // and no newest time is lost.
        framePending_ = false;
        t = frameTime_;
    }
    if (callback_)
        callback_(t);
}

} // namespace velmora
