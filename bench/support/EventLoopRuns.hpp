#pragma once

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <functional>

namespace velmora::bench {

// CPU seconds of this process so far, all threads, user and system.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for `ms` with nothing of ours polling; `every` runs each `periodMs` when given.
inline void runFor(int ms, const std::function<void()>& every = {}, int periodMs = 0)
{
    QEventLoop loop;
    QTimer timer;
    if (every) {
        QObject::connect(&timer, &QTimer::timeout, every);
        timer.start(periodMs);
    }
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `ready` answers true (asked every 50 ms) or `timeoutMs` pass.
inline bool runUntil(const std::function<bool()>& ready, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ready())
            loop.quit();
    });
    poll.start(50);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ready();
}

} // namespace velmora::bench
