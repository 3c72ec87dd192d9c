#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

namespace velmora {

// One line on standard error for each thing the user would otherwise never learn about: a refused document,
// a failed download or save, a file moved aside. Each line starts with "velmora:". Lines are rate-limited per
// topic, so a hostile host or a full disk cannot flood the log: after `burst` lines of one topic within
// `windowSeconds`, the rest are counted and summed up in one line when the window ends. Any thread.
class QuietLog {
public:
    using Sink = std::function<void(const QString& line)>;
    using Now = std::function<double()>; // seconds, monotonic

    static constexpr int burst = 5;
    static constexpr double windowSeconds = 60.0;

    // Standard error and the monotonic clock by default.
    explicit QuietLog(Sink sink = {}, Now now = {});

    static QuietLog& shared();

    // Where the lines go from now on; an empty sink restores standard error.
    void setSink(Sink sink);

    // `topic` groups lines for the rate limit ("catalog", "download", "save", ...).
    void note(const QString& topic, const QString& message);

private:
    struct Window {
        double start = 0;
        int lines = 0;
        int dropped = 0;
    };

    Sink sink_;
    Now now_;
    std::mutex mutex_;
    QHash<QString, Window> windows_;
};

// The shared log, for one-line calls.
void logQuietly(const QString& topic, const QString& message);

} // namespace velmora
