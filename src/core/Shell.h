#pragma once

#include "core/ActionError.h"
#include "platform/Elevation.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Running other programs and signalling processes. Stateless; every function may be called from any thread and
// blocks only as described.
namespace corvint::Shell {

struct RunResult {
    // The exit code, or the number of the signal that ended the program (9 after a time-out's SIGKILL); -1 when it
    // could not be launched.
    int status = -1;
    // Everything the program wrote to stdout (and stderr when merged), decoded as UTF-8 with U+FFFD for invalid
    // bytes; nothing trimmed.
    QString out;
};

// Runs the program (absolute path) with these arguments, no shell; stdin from /dev/null, stderr into the output or
// discarded. After `timeout` seconds the program and everything it started get SIGTERM, one second later SIGKILL;
// the output is then read for at most 2 s more. Blocks until done: at most about timeout + 5 s.
RunResult run(const QString &path, const QStringList &args, double timeout, bool mergeErrors);

// Runs a program as root behind the administrator password prompt. The program (absolute path) and the arguments
// reach it unchanged, whatever characters they hold. Success, cancelled (the prompt was dismissed), or failed with
// the output of the command ("The command failed." when there is none); when the prompt itself failed (pkexec
// missing, no password prompt in the session, the password refused), failed with a text of ours that says so,
// marked as a failed prompt. Blocks while the prompt is shown and the command runs.
ActionResult runAsAdministrator(const QString &program, const QStringList &arguments,
                                const Elevation &elevation = Elevation());

// What runAsAdministrator() reports for the prompt's and the command's outcome.
ActionResult administratorResult(const Elevation::Result &result);

// Why root may not run one of Corvint's own helper programs, unrun: none when Elevation::isTrustedProgram() says it
// may for `owner`. A helper that is there but not owned alone by `owner` is a build's, run from its build folder,
// which root must never run for it: the user is told so. A missing one is named.
ActionResult helperRefusal(const QString &program, unsigned owner = 0);

// The text of that refusal.
QString notInstalledText();

// The same for a command line of plain words and decimal numbers ("/bin/kill -9 412 413"), split at blanks; no shell
// is involved. A command line with any other character is refused as failed, unrun: text from outside (a file name,
// a label) belongs in the argument list of the other form.
ActionResult runAsAdministrator(const QString &commandLine, const Elevation &elevation = Elevation());

// Sends the signal to every pid in order, whatever happened to the ones before. A refusal with EPERM records
// notPermitted("processes owned by macOS or other users"), ESRCH (gone) records nothing, any other error failed(the
// system's text); the last record is the result. Pids below 2 are refused (EINVAL), never signalled.
ActionResult signalAll(const std::vector<qint32> &pids, int signal);

// signalAll() with another sender (pid, signal -> 0 or an error number), for tests.
ActionResult signalAll(const std::vector<qint32> &pids, int signal,
                       const std::function<int(qint32 pid, int signal)> &send);

} // namespace corvint::Shell
