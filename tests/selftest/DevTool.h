#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// One run of scripts/devtool.sh over the built program: its own private display and isolated home.
struct DevToolRun {
    int status = -1;
    // Standard output and error, merged.
    QString output;
};

inline DevToolRun runDevTool(const QStringList &arguments,
                             const std::vector<std::pair<QString, QString>> &environment = {}, int timeoutMs = 280000)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : environment)
        env.insert(name, value);
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(CORVINT_SOURCE_DIR "/scripts/devtool.sh"),
               QStringList{QStringLiteral("--build"), QStringLiteral(CORVINT_BINARY_DIR)} + arguments);
    DevToolRun run;
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        run.output = QString::fromUtf8(tool.readAll()) + QStringLiteral("\n(timed out)");
        return run;
    }
    run.output = QString::fromUtf8(tool.readAll());
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return run;
}
