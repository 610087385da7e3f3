#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

namespace corvint {

// Runs one program as root behind the desktop's administrator password prompt, through pkexec. The program and each
// argument go to pkexec as separate words, so no text is ever read by a shell.
class Elevation {
public:
    enum class Outcome {
        succeeded,
        // The user dismissed the prompt (pkexec's exit status 126).
        dismissed,
        // pkexec is missing or could not be started.
        unavailable,
        // Not authorised, or the program failed or could not be run; `output` says why when anything was written.
        failed,
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        // The exit status of pkexec (the program's own when it ran), -1 when pkexec did not run.
        int status = -1;
        // What pkexec and the program wrote to stdout and stderr.
        QString output;
    };

    // pkexec's path: $CORVINT_PKEXEC when set (tests put a fake there), else /usr/bin/pkexec.
    static QString defaultPkexec();

    // `timeout` bounds the prompt and the command together.
    explicit Elevation(QString pkexec = defaultPkexec(), std::chrono::nanoseconds timeout = std::chrono::minutes(5));

    const QString &pkexec() const { return m_pkexec; }

    // Whether root may run the program for this user: an absolute path to a regular file (not a link) owned by
    // `owner` and writable by nobody else, below folders (every one from / down, none a link) that only root or
    // `owner` can change. Anything else could be swapped by someone who is not the administrator before the prompt's
    // answer comes.
    static bool isTrustedProgram(const QString &path, unsigned owner = 0);

    // Blocks while the prompt is shown and the program runs. The program must be an absolute path.
    Result run(const QString &program, const QStringList &arguments) const;

private:
    QString m_pkexec;
    std::chrono::nanoseconds m_timeout;
};

} // namespace corvint
