#include "platform/QuitReason.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace velmora {

namespace {

QString& noted()
{
    static QString why;
    return why;
}

QString& supposed()
{
    static QString why;
    return why;
}

std::atomic<bool> reported{false};
std::atomic<bool> watching{false};

std::function<QString()>& watchedBreak()
{
    static std::function<QString()> read;
    return read;
}

QString& watchedDisplay()
{
    static QString display;
    return display;
}

void say(const QString& why)
{
    if (reported.exchange(true))
        return;
    std::fprintf(stderr, "velmora: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
}

void sayAtExit()
{
    if (reported.load())
        return;
    const QString broken = watching.load() ? watchedBreak()() : QString();
    if (!broken.isEmpty())
        say(QuitReason::connectionReason(broken, watchedDisplay()));
    else
        QuitReason::report();
}

} // namespace

void QuitReason::note(const QString& why)
{
    if (noted().isEmpty())
        noted() = why;
}

void QuitReason::suppose(const QString& why)
{
    if (supposed().isEmpty())
        supposed() = why;
}

void QuitReason::report()
{
    if (!noted().isEmpty())
        say(noted());
    else if (!supposed().isEmpty())
        say(supposed());
    else
        say(QStringLiteral("quitting, and nothing said why"));
}

void QuitReason::reportAtExit(std::function<QString()> connectionBreak, const QString& display)
{
    static bool registered = false;
    watching.store(false);
    watchedDisplay() = display;
    watchedBreak() = std::move(connectionBreak);
    watching.store(bool(watchedBreak()));
    if (!registered)
        registered = std::atexit(sayAtExit) == 0;
}

void QuitReason::forgetConnection()
{
    watching.store(false);
}

QString QuitReason::signalReason(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("quitting on SIGTERM (something asked the process to end)");
    case SIGINT:
        return QStringLiteral("quitting on SIGINT (interrupted)");
    case SIGHUP:
        return QStringLiteral("quitting on SIGHUP (its terminal or session hung up)");
    default:
        return QStringLiteral("quitting on signal %1").arg(signal);
    }
}

QString QuitReason::connectionReason(const QString& how, const QString& display)
{
    return QStringLiteral("quitting: the connection to the X server %1 broke (%2)").arg(display, how);
}

} // namespace velmora
