#pragma once

#include <QString>
#include <QStringList>

#include "platform/QuietLog.hpp"

#include <csignal>
#include <sys/resource.h>

namespace velmora::test {

// While it lives, no file of this process can grow past `bytes`: a write beyond fails with EFBIG, as one on a
// full disk fails with ENOSPC, at the same step (the flush of the buffered bytes).
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Collects the lines of the shared quiet log while it lives.
class LogLines {
public:
    LogLines()
    {
        QuietLog::shared().setSink([this](const QString& line) { lines.append(line); });
    }
    ~LogLines() { QuietLog::shared().setSink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    bool contains(const QString& part) const
    {
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("velmora: ")) && line.contains(part))
                return true;
        return false;
    }

    QStringList lines;
};

} // namespace velmora::test
