/*
 * Passes log lines to a sink while holding each topic to its own quota. `note` tidies the text,
 * then takes the mutex, which guards the sink and the windows, and either counts the line as
 * dropped or sends it. A sink must not log through the same object, because the mutex is already
 * held.
 */
#include "platform/QuietLog.hpp"

#include "platform/MonotonicClock.hpp"

#include <cstdio>

namespace velmora {

namespace {

void toStandardError(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

QuietLog::QuietLog(Sink sink, Now now) : sink_(std::move(sink)), now_(std::move(now))
{
    if (!sink_)
        sink_ = toStandardError;
    if (!now_)
        now_ = [] { return monotonicSeconds(); };
}

QuietLog& QuietLog::shared()
{
    static QuietLog* log = new QuietLog;
    return *log;
}

void QuietLog::setSink(Sink sink)
{
    const std::lock_guard lock(mutex_);
    sink_ = sink ? std::move(sink) : Sink(toStandardError);
    // The new sink starts with full quotas; drop counts not yet reported are forgotten.
    windows_.clear();
}

void QuietLog::note(const QString& topic, const QString& message)
{
    // Control characters from outside input never reach the terminal.
    QString text = message.size() > 300 ? message.left(300) + QStringLiteral("…") : message;
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';

    // The sink is called under the lock, so lines never interleave and a sink needs no lock of its own.
    const std::lock_guard lock(mutex_);
    {
        const double now = now_();
        Window& w = windows_[topic];
        // No timer closes a window: the summary waits for the topic's next message after 60
        // seconds. The negated test also opens a new window when the time difference is NaN.
        if (w.lines == 0 || !(now - w.start < windowSeconds)) {
            if (w.dropped > 0)
                sink_(QStringLiteral("velmora: %1 more %2 messages were left out").arg(w.dropped).arg(topic));
            w = Window{now, 0, 0};
        }
        if (w.lines >= burst) {
            ++w.dropped;
            return;
        }
        ++w.lines;
    }
    sink_(QStringLiteral("velmora: ") + text);
}

void logQuietly(const QString& topic, const QString& message)
{
    QuietLog::shared().note(topic, message);
}

} // namespace velmora
