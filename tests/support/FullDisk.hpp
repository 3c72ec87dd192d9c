#pragma once

#include <QString>
#include <QStringList>

#include "platform/QuietLog.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/mount.h>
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

// A real file system of `bytes` (a tmpfs) mounted at path() while it lives, for writes that fail with ENOSPC as
// on a full disk. Mounting needs CAP_SYS_ADMIN.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        mounted_ =
            folder_.isValid()
            && ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return mounted_; }
    QString path() const { return folder_.path(); }
    // Takes every byte that is left, in a file `name` on the disk.
    void fill(const QString& name = QStringLiteral("filler")) const
    {
        QFile filler(folder_.filePath(name));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {}
    }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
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
