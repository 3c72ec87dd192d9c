#pragma once

#include <QString>

#include <functional>

namespace velmora {

// Why the application ends, said in one "velmora:" line on standard error as it ends. A quit the user did not
// ask for on screen (a signal, the end of the session, the X server going away) would otherwise leave nothing
// to go by. Main thread, apart from the exit handler.
class QuitReason {
public:
    // The first reason noted is the one said.
    static void note(const QString& why);
    // Said only when nothing is noted by the time of the quit: a hint that may come to nothing.
    static void suppose(const QString& why);

    // Says the line, once.
    static void report();

    // From now on a process exit that skipped report() still says a line. Qt ends the process itself when its
    // display connection breaks; the line then says how, as `connectionBreak` tells it (empty while the
    // connection holds). It is called at exit only, until forgetConnection().
    static void reportAtExit(std::function<QString()> connectionBreak, const QString& display);
    static void forgetConnection();

    static QString signalReason(int signal);
    // `how`: what broke, in words.
    static QString connectionReason(const QString& how, const QString& display);
};

} // namespace velmora
