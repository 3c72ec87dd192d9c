#include "platform/ToolProcess.hpp"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include <sys/resource.h>

namespace velmora {

namespace {
constexpr int kPollMs = 50;
}

ToolOutcome runTool(const ToolRun& run)
{
    ToolOutcome outcome;
    if (run.cancel && run.cancel->load()) {
        outcome.error = QStringLiteral("%1 was cancelled").arg(run.program);
        return outcome;
    }
    QProcess process;
    process.setProgram(run.program);
    process.setArguments(run.arguments);
    if (!run.workingFolder.isEmpty())
        process.setWorkingDirectory(run.workingFolder);
    if (!run.outputFile.isEmpty())
        process.setStandardOutputFile(run.outputFile, QIODevice::Truncate);
    if (!run.reportErrors)
        process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    if (run.outputFileLimit >= 0) {
        // The kernel stops the tool one byte past the limit, so going past it is seen and nothing grows on.
        const rlim_t limit = static_cast<rlim_t>(std::min<qint64>(run.outputFileLimit, INT64_MAX - 1)) + 1;
        process.setChildProcessModifier([limit] {
            rlimit current{};
            ::getrlimit(RLIMIT_FSIZE, &current);
            current.rlim_cur = std::min(limit, current.rlim_max);
            ::setrlimit(RLIMIT_FSIZE, &current);
        });
    }
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        outcome.error = QStringLiteral("%1 did not start: %2").arg(run.program, process.errorString());
        return outcome;
    }
    QElapsedTimer clock;
    clock.start();
    bool tooMuch = false;
    QByteArray errors;
    // Only the end of what the tool complained about is kept.
    auto keepErrors = [&] {
        if (run.reportErrors)
            errors = (errors + process.readAllStandardError()).right(4096);
    };
    while (!process.waitForFinished(kPollMs)) {
        keepErrors();
        if (run.outputFile.isEmpty()) {
            outcome.output += process.readAllStandardOutput();
            tooMuch = tooMuch || outcome.output.size() > run.outputLimit;
        }
        const bool cancelled = run.cancel && run.cancel->load();
        if (cancelled || tooMuch || clock.elapsed() > run.timeoutMs) {
            process.kill();
            process.waitForFinished(-1);
            outcome.error = cancelled ? QStringLiteral("%1 was cancelled").arg(run.program)
                            : tooMuch ? QStringLiteral("%1 wrote too much").arg(run.program)
                                      : QStringLiteral("%1 took too long").arg(run.program);
            return outcome;
        }
    }
    if (run.outputFile.isEmpty()) {
        outcome.output += process.readAllStandardOutput();
        if (outcome.output.size() > run.outputLimit) {
            outcome.error = QStringLiteral("%1 wrote too much").arg(run.program);
            return outcome;
        }
    }
    if (run.outputFileLimit >= 0 && !run.outputFile.isEmpty()
        && QFileInfo(run.outputFile).size() > run.outputFileLimit) {
        outcome.error = QStringLiteral("%1 wrote more than %2 bytes").arg(run.program).arg(run.outputFileLimit);
        return outcome;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        outcome.error = QStringLiteral("%1 ended with status %2").arg(run.program).arg(process.exitCode());
        keepErrors();
        const QList<QByteArray> lines = errors.trimmed().split('\n');
        if (!lines.back().trimmed().isEmpty())
            outcome.error = QString::fromLocal8Bit(lines.back().trimmed());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace velmora
