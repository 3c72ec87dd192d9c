#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace velmora {

// One child process from an argument list (never a shell line), waited for on the calling thread, which is
// never the main thread. A set `cancel` flag kills the child and fails the run.
struct ToolRun {
    ToolRun(QString program, QStringList arguments) : program(std::move(program)), arguments(std::move(arguments)) {}

    QString program;
    QStringList arguments;
    QString workingFolder;
    QString outputFile; // standard output goes here when set, else it is kept (up to outputLimit)
    qint64 outputLimit = 64 * 1024;
    qint64 outputFileLimit = -1; // set: the tool can write no file larger, and more fails the run
    int timeoutMs = 120'000;
    const std::atomic<bool>* cancel = nullptr;
    bool reportErrors = false; // the last line the tool wrote to standard error ends a failure's `error`
};

struct ToolOutcome {
    bool ok = false;   // started and ended with status 0
    QByteArray output; // standard output when no file was named
    QString error;
};

ToolOutcome runTool(const ToolRun& run);

} // namespace velmora
