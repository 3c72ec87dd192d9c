/*
 * Checks how a driver turns display refreshes into frame callbacks on the main thread. Most tests
 * inject ManualTickers, which keeps the function the driver hands to its ticker source; refresh()
 * calls that function as a display would, and drainMainQueue() then lets the posted hand-over
 * reach the callback. The gap between those two calls is where the tests put a second refresh, a
 * stop or the driver's destruction. The later tests use the thread-based ticker instead, so they
 * depend on real time and wait or sleep before they compare counts.
 */
#include "services/DisplayLinkDriver.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <vector>

using namespace velmora;

namespace {

// A ticker source that the test ticks by hand.
struct ManualTickers {
    int created = 0;
    double lastRate = 0.0;
    bool running = false;
    std::function<void(double)> tick;

    // Both stop() and the destructor write to the owner, so the owner must outlive its tickers;
    // the tests declare it before the driver for that reason. The running flag is shared by all
    // tickers of one owner, so destroying an old ticker after a new one was made would mark the
    // new one stopped too.
    class Ticker final : public FrameTicker {
    public:
        explicit Ticker(ManualTickers& owner) : owner_(owner) {}
        ~Ticker() override { stop(); }
        void stop() override { owner_.running = false; }

    private:
        ManualTickers& owner_;
    };

    FrameTickerSource source()
    {
        return [this](double rate, std::function<void(double)> fn) -> std::unique_ptr<FrameTicker> {
            ++created;
            lastRate = rate;
            running = true;
            tick = std::move(fn);
            return std::make_unique<Ticker>(*this);
        };
    }

    // A refresh; ignored while no ticker runs, as a stopped display link sends none.
    void refresh(double t)
    {
        // Until the source has been called, tick is empty and calling it would throw; running is
        // set only there, so this check covers that case as well.
        if (running)
            tick(t);
    }
};

void drainMainQueue()
{
    // Repeated passes give work that was posted during one pass a chance to run in the next.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Gives up silently after the time limit, so callers must check the condition again themselves.
void waitUntil(const std::function<bool()>& done, int ms = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

} // namespace

TEST(DisplayLinkDriverTest, TwoRefreshesBeforeTheMainThreadRunsGiveOneFrameWithTheNewerTime)
{
    ManualTickers tickers;
    std::vector<double> frames;
    DisplayLinkDriver driver([&](double t) { frames.push_back(t); }, tickers.source());
    driver.start();
    tickers.refresh(10.0);
    // No events run between the two refreshes, so the hand-over for 10.0 is still waiting. The
    // newer time replaces the one it will deliver, and frames ends as {10.5}, not {10.0, 10.5}.
    tickers.refresh(10.5);
    EXPECT_TRUE(frames.empty()) << "frames are handed over later, on the main queue";
    drainMainQueue();
    EXPECT_EQ(frames, std::vector<double>{10.5});

    // The next refresh after the hand-over ran posts a new one.
    tickers.refresh(11.0);
    drainMainQueue();
    EXPECT_EQ(frames, (std::vector<double>{10.5, 11.0}));
}

TEST(DisplayLinkDriverTest, ConstructionNeitherStartsNorDelivers)
{
    ManualTickers tickers;
    int calls = 0;
    DisplayLinkDriver driver([&](double) { ++calls; }, tickers.source());
    drainMainQueue();
    EXPECT_EQ(tickers.created, 0);
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(calls, 0);
}

TEST(DisplayLinkDriverTest, ADriverReleasedWhileItsHandOverWaitsIsNotCalled)
{
    ManualTickers tickers;
    bool called = false;
    auto driver = std::make_unique<DisplayLinkDriver>([&](double) { called = true; }, tickers.source());
    driver->start();
    tickers.refresh(1.0);
    // The flag lives on after the driver, so a late call would be recorded here.
    driver.reset();
    drainMainQueue();
    EXPECT_FALSE(called);
}

TEST(DisplayLinkDriverTest, StartTwiceMakesOneTickerAndStopThenStartMakesANewOne)
{
    ManualTickers tickers;
    std::vector<double> frames;
    DisplayLinkDriver driver([&](double t) { frames.push_back(t); }, tickers.source());
    driver.start();
    driver.start();
    EXPECT_EQ(tickers.created, 1);
    EXPECT_TRUE(driver.isRunning());

    driver.stop();
    driver.stop(); // harmless when stopped
    EXPECT_FALSE(driver.isRunning());
    EXPECT_FALSE(tickers.running);
    // ManualTickers drops this refresh because running is false, so the empty result rests on the
    // driver having stopped its ticker.
    tickers.refresh(2.0);
    drainMainQueue();
    EXPECT_TRUE(frames.empty());

    driver.start();
    EXPECT_EQ(tickers.created, 2);
    tickers.refresh(3.0);
    drainMainQueue();
    EXPECT_EQ(frames, std::vector<double>{3.0});
}

TEST(DisplayLinkDriverTest, AHandOverPostedBeforeStopStillDeliversItsFrame)
{
    ManualTickers tickers;
    std::vector<double> frames;
    DisplayLinkDriver driver([&](double t) { frames.push_back(t); }, tickers.source());
    driver.start();
    tickers.refresh(4.0);
    driver.stop();
    drainMainQueue();
    EXPECT_EQ(frames, std::vector<double>{4.0});
}

TEST(DisplayLinkDriverTest, TheTickerRunsAtTheScreensRefreshRate)
{
    ManualTickers tickers;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    DisplayLinkDriver driver([](double) {}, tickers.source(), [screen] { return screen; });
    driver.start();
    EXPECT_DOUBLE_EQ(tickers.lastRate, DisplayLinkDriver::refreshRate(screen));
    EXPECT_DOUBLE_EQ(DisplayLinkDriver::refreshRate(nullptr), 60.0);
}

TEST(DisplayLinkDriverTest, RealTickerDeliversIncreasingPositiveTimesAndNothingAfterStop)
{
    std::vector<double> frames;
    // Without a source argument the driver uses its default one, so these times come from a real
    // ticker.
    DisplayLinkDriver driver([&](double t) { frames.push_back(t); });
    driver.start();
    waitUntil([&] { return frames.size() >= 5; });
    ASSERT_GE(frames.size(), 5u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_GT(frames[i], 0.0);
        if (i > 0) {
            EXPECT_GT(frames[i], frames[i - 1]);
        }
    }
    driver.stop();
    drainMainQueue(); // at most the one hand-over posted before the stop
    const std::size_t afterStop = frames.size();
    // At 60 Hz a period is about 16.7 ms, so 60 ms leaves room for three more ticks if the ticker
    // were still going.
    QThread::msleep(60);
    drainMainQueue();
    EXPECT_EQ(frames.size(), afterStop);
}

TEST(DisplayLinkDriverTest, TheCallbackMayStopItsOwnDriver)
{
    int calls = 0;
    // Declared before it is filled because the callback captures it by reference; it is assigned
    // before start(), so the callback finds a valid driver.
    std::unique_ptr<DisplayLinkDriver> driver;
    driver = std::make_unique<DisplayLinkDriver>([&](double) {
        ++calls;
        driver->stop();
    });
    driver->start();
    waitUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(driver->isRunning());
    QThread::msleep(40);
    drainMainQueue();
    EXPECT_EQ(calls, 1);
}

TEST(DisplayLinkDriverTest, StoppingTheThreadTickerJoinsIt)
{
    std::atomic<int> ticks{0};
    // At 500 ticks a second the period is 2 ms while each tick takes at least 3 ms, so stop() will
    // nearly always meet a tick in progress. The counter is atomic because the ticker's thread
    // raises it while this one reads it.
    auto ticker = threadFrameTickerSource()(500.0, [&](double) {
        QThread::msleep(3); // a tick in progress when stop() is called must finish before stop() returns
        ++ticks;
    });
    ASSERT_NE(ticker, nullptr);
    while (ticks.load() < 3)
        QThread::msleep(1);
    ticker->stop();
    const int atStop = ticks.load();
    QThread::msleep(30);
    EXPECT_EQ(ticks.load(), atStop);
}

TEST(DisplayLinkDriverTest, TheThreadTickerRefusesRatesWithoutAPeriod)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a plain "below the minimum" test would let it
    // through. 1e-300 is positive and finite, but its period of 1e300 seconds is unusable.
    for (double rate : {nan, inf, -inf, 0.0, -60.0, 1e-300, 0.5, 1e6})
        EXPECT_EQ(threadFrameTickerSource()(rate, [](double) {}), nullptr) << rate;
    // Both limits are themselves accepted, so the range is inclusive.
    for (double rate : {minimumTickRate, 60.0, maximumTickRate}) {
        auto ticker = threadFrameTickerSource()(rate, [](double) {});
        ASSERT_NE(ticker, nullptr) << rate;
        ticker->stop();
    }
}
