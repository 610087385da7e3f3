#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <unistd.h>

#include <utility>
#include <vector>

// One run of scripts/devtool.sh over the built program: its own private display and isolated home.
struct DevToolRun {
    // Its exit status; -1 when it crashed or didn't end in time.
    int status = -1;
    bool timedOut = false;
    // The session it led, which a run that didn't end in time is ended whole by.
    pid_t session = 0;
    // Standard output, or both channels with MergedChannels.
    QString output;
    // Standard error with SeparateChannels; either way a line saying so when the run didn't end in time.
    QString errors;
};

// The run leads a session of its own, so that a run that doesn't end in time is ended whole: its X server, window
// manager and program too, which would otherwise outlive it and weigh on every test after it.
inline DevToolRun runDevTool(const QStringList &arguments,
                             const std::vector<std::pair<QString, QString>> &environment = {}, int timeoutMs = 280000,
                             QProcess::ProcessChannelMode channels = QProcess::MergedChannels)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : environment)
        env.insert(name, value);
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(channels);
    tool.setChildProcessModifier([] { ::setsid(); });
    tool.start(QStringLiteral(CORVINT_SOURCE_DIR "/scripts/devtool.sh"),
               QStringList{QStringLiteral("--build"), QStringLiteral(CORVINT_BINARY_DIR)} + arguments);
    DevToolRun run;
    if (!tool.waitForStarted()) {
        run.errors = QStringLiteral("devtool.sh didn't start: ") + tool.errorString();
        run.output = channels == QProcess::MergedChannels ? run.errors : QString();
        return run;
    }
    run.session = static_cast<pid_t>(tool.processId());
    if (!tool.waitForFinished(timeoutMs)) {
        run.timedOut = true;
        if (run.session > 0) {
            // Asked first, so that the scripts' own clean-up stops the X server and removes the isolated home.
            ::kill(-run.session, SIGTERM);
            tool.waitForFinished(10000);
            // Whatever of it outlived its leader.
            ::kill(-run.session, SIGKILL);
        }
        tool.kill();
        tool.waitForFinished();
        run.output = QString::fromUtf8(tool.readAllStandardOutput());
        run.errors =
            QString::fromUtf8(tool.readAllStandardError()) + QStringLiteral("\n(devtool.sh %1 didn't end within %2 s)")
                                                                 .arg(arguments.join(QLatin1Char(' ')))
                                                                 .arg(timeoutMs / 1000);
        if (channels == QProcess::MergedChannels)
            run.output += run.errors;
        return run;
    }
    run.output = QString::fromUtf8(tool.readAllStandardOutput());
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return run;
}
