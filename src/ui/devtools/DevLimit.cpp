/*
 * Slows one process from the command line: run() reads the pid, asks refusal() whether it may be
 * held, gives it to a SpeedLimiter and sleeps until a stop signal arrives.
 */
#include "ui/devtools/DevLimit.h"

#include "core/ProcessTarget.h"
#include "core/SpeedLimiter.h"
#include "platform/LibProc.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace corvint::DevLimit {

namespace {

std::optional<LibProc::Kinfo> processOf(std::int32_t pid)
{
    for (const LibProc::Kinfo &process : LibProc::allProcesses()) {
        if (process.pid == pid)
            return process;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> refusal(std::int32_t pid)
{
    if (pid < 2)
        return QStringLiteral("%1 is no process of a user").arg(pid);
    if (pid == ::getpid())
        return QStringLiteral("%1 is this limiter").arg(pid);
    const std::optional<LibProc::Kinfo> process = processOf(pid);
    if (!process)
        return QStringLiteral("no process %1").arg(pid);
    if (process->uid != LibProc::realUid())
        return QStringLiteral("process %1 is another user's").arg(pid);
    return std::nullopt;
}

int run(const QString &pidText)
{
    bool ok = false;
    const int pid = pidText.toInt(&ok);
    const std::optional<QString> refused = ok ? refusal(pid) : QStringLiteral("not a pid: %1").arg(pidText);
    // Looked up again for its start time. The process can end between the two lookups; then there
    // is no refusal text and no process either, and the line on standard error says "gone".
    const std::optional<LibProc::Kinfo> process = ok && !refused ? processOf(pid) : std::nullopt;
    if (refused || !process) {
        std::fprintf(stderr, "corvint --dev limit: %s\n", qPrintable(refused.value_or(QStringLiteral("gone"))));
        return 2;
    }
    // Blocked before the throttle's thread starts, so that only sigwait() below takes them.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int each : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, each);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    {
        // No call releases the process: leaving this block destroys the limiter, and that lets go
        // of it before run() returns.
        SpeedLimiter limiter;
        // The start time goes along with the pid, so that a later process with the same number can
        // be told apart.
        limiter.update(std::vector<ProcessTarget>{ProcessTarget(pid, process->start)});
        int caught = 0;
        sigwait(&stops, &caught);
    }
    return 0;
}

} // namespace corvint::DevLimit
