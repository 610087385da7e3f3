/*
 * Runs programs directly or as root behind the password prompt, and signals lists of processes.
 * Both administrator forms end in administratorResult(), which folds the prompt's outcome and the
 * command's output into one ActionResult, empty on success. The command-line form only checks and
 * splits its text before it hands over to the argument-list form. signalAll() works through a
 * replaceable sender and keeps going after an error.
 */
#include "core/Shell.h"

#include "core/Clock.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessSignals.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>

namespace corvint::Shell {

namespace {

const QString kCouldNotAsk = QStringLiteral("Couldn't ask for an administrator password.");
// What pkexec writes, and exits with, when it refuses before the program runs.
constexpr int kPkexecRefused = 127;
const QString kPkexecPrefix = QStringLiteral("Error executing command as another user: ");

} // namespace

RunResult run(const QString &path, const QStringList &args, double timeout, bool mergeErrors)
{
    // A negative timeout is raised to zero before it becomes a duration.
    const auto completion =
        ChildProcess::run(path, args, fromSeconds(std::max(0.0, timeout)),
                          mergeErrors ? ChildProcess::Errors::mergeWithOutput : ChildProcess::Errors::null);
    // The default result carries status -1 and no text, which tells a failed launch from a program
    // that ran and failed.
    if (!completion.launched)
        return {};
    return {completion.status, QString::fromUtf8(completion.output)};
}

ActionResult runAsAdministrator(const QString &program, const QStringList &arguments, const Elevation &elevation)
{
    return administratorResult(elevation.run(program, arguments));
}

ActionResult administratorResult(const Elevation::Result &result)
{
    switch (result.outcome) {
    case Elevation::Outcome::succeeded:
        return std::nullopt;
    case Elevation::Outcome::dismissed:
        return ActionError::cancelled();
    case Elevation::Outcome::unavailable:
        return ActionError::failedPrompt(kCouldNotAsk + QStringLiteral(" pkexec, which asks for it, is not installed "
                                                                       "(the Debian package pkexec)."));
    // This outcome alone needs its text examined: the prompt may have refused, or the command
    // itself may have failed.
    case Elevation::Outcome::failed:
        break;
    }
    const QString message = result.output.trimmed();
    // pkexec's own refusals, in its words, would read as the command's: they are told in ours.
    if (result.status == kPkexecRefused && message.startsWith(kPkexecPrefix)) {
        // The status alone would not do, since a command can exit with 127 itself. The view
        // borrows from message, which must outlive it.
        const QStringView reason = QStringView(message).mid(kPkexecPrefix.size());
        if (reason.startsWith(u"No authentication agent found"))
            return ActionError::failedPrompt(kCouldNotAsk + QStringLiteral(" No password prompt is available in this "
                                                                           "session."));
        // A refusal for any other reason falls through and is shown in pkexec's words.
        if (reason.startsWith(u"Not authorized"))
            return ActionError::failedPrompt(
                QStringLiteral("The administrator password was refused, so nothing was changed."));
    }
    return ActionError::failed(message.isEmpty() ? QStringLiteral("The command failed.") : message);
}

ActionResult helperRefusal(const QString &program, unsigned owner)
{
    // The trust check decides; the existence test after it only picks the message. A relative or
    // empty path is reported as missing.
    if (Elevation::isTrustedProgram(program, owner))
        return std::nullopt;
    if (program.startsWith(u'/') && QFileInfo::exists(program))
        return ActionError::failed(notInstalledText());
    return ActionError::failedPrompt(kCouldNotAsk + QStringLiteral(" The program that makes the change is missing: ") +
                                     (program.isEmpty() ? QStringLiteral("corvint's helper") : program) +
                                     QLatin1Char('.'));
}

QString notInstalledText()
{
    return QStringLiteral("Corvint can make changes as an administrator only when it is installed; this copy runs "
                          "from its build folder.");
}

ActionResult runAsAdministrator(const QString &commandLine, const Elevation &elevation)
{
    // Paths, option words and numbers (negative ones included); nothing a shell or a word split could reinterpret.
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9_./-]*( [A-Za-z0-9_./-]+)*$"));
    // The check must come before the split: "/bin/kill -9 412" passes and yields the program and
    // two arguments, while two blanks in a row do not match, so no empty argument arises.
    if (!plain.match(commandLine).hasMatch())
        return ActionError::failed(QStringLiteral("The command failed."));
    QStringList words = commandLine.split(QLatin1Char(' '));
    const QString program = words.takeFirst();
    return runAsAdministrator(program, words, elevation);
}

ActionResult signalAll(const std::vector<qint32> &pids, int signal)
{
    return signalAll(pids, signal, ProcessSignals::send);
}

ActionResult signalAll(const std::vector<qint32> &pids, int signal,
                       const std::function<int(qint32 pid, int signal)> &send)
{
    // Stays empty for an empty list or when nothing worth reporting happens.
    ActionResult last;
    for (const qint32 pid : pids) {
        const int error = send(pid, signal);
        // A later success does not clear an earlier error: EPERM, 0, ESRCH in that order still
        // returns notPermitted.
        if (error == 0 || error == ESRCH)
            continue;
        if (error == EPERM)
            last = ActionError::notPermitted(QStringLiteral("processes owned by macOS or other users"));
        else
            last = ActionError::failed(ProcessSignals::errorText(error));
    }
    return last;
}

} // namespace corvint::Shell
