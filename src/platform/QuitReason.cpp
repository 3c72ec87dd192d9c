#include "platform/QuitReason.hpp"

#include <xcb/xcb.h>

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
std::atomic<xcb_connection_t*> watched{nullptr};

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
    xcb_connection_t* connection = watched.load();
    const int error = connection ? xcb_connection_has_error(connection) : 0;
    if (error != 0)
        say(QuitReason::connectionReason(error, watchedDisplay()));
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

void QuitReason::reportAtExit(xcb_connection_t* connection, const QString& display)
{
    static bool registered = false;
    watchedDisplay() = display;
    watched.store(connection);
    if (!registered)
        registered = std::atexit(sayAtExit) == 0;
}

void QuitReason::forgetConnection()
{
    watched.store(nullptr);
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

QString QuitReason::connectionReason(int xcbError, const QString& display)
{
    QString what;
    switch (xcbError) {
    case XCB_CONN_ERROR:
        what = QStringLiteral("the X server ended or closed the connection");
        break;
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        what = QStringLiteral("a request was longer than the X server takes");
        break;
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        what = QStringLiteral("out of memory");
        break;
    default:
        what = QStringLiteral("xcb error %1").arg(xcbError);
        break;
    }
    return QStringLiteral("quitting: the connection to the X server %1 broke (%2)").arg(display, what);
}

} // namespace velmora
