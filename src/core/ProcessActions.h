#pragma once

#include "core/ActionError.h"
#include "core/AppWorkspace.h"
#include "core/Executor.h"
#include "core/ProcSample.h"
#include "core/ProcessTarget.h"
#include "platform/Elevation.h"
#include "proc/FsRoot.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The one place where the system acts on other processes, and the rules that refuse or warn about an action before
// it is taken. Stateless; every function runs on the caller's thread.
//
// Processes are named by ProcessTarget: a pid, and where known the start time from the snapshot it was taken from.
// Right before a process is signalled (or an administrator is asked to signal it, and again as root signals it) the
// action checks that the pid still belongs to that process, and a process that has gone counts as ended: a pid
// reused while a confirmation or a password prompt was showing is never hit. Pids below 2 are never signalled (0 and
// negative pids name process groups, 1 is init).
namespace corvint::ProcessActions {

// What the actions use of the system. A default-made one is the real system; tests put fakes in.
struct Environment {
    // The desktop's running applications; none when no desktop is known.
    AppWorkspace *workspace = systemWorkspace();
    Elevation elevation;
    // Where restart() polls and completes; unset: the event loop of the main thread.
    Executor *scheduler = nullptr;
    FsRoot root;
    // Sends a signal to exactly the process meant: 0 or an error number (ESRCH when it has gone or its pid belongs
    // to a later process, EINVAL for pids below 2). Unset: through a pidfd.
    std::function<int(const ProcessTarget &, int signal)> send;
    // Gives every thread of the process the nice value: 0 or an error number, as for send. Unset: setpriority.
    std::function<int(const ProcessTarget &, int nice)> setNice;
    // The program root runs to end a process or change its priority, and the owner it must have (only then may root
    // run it, Elevation::isTrustedProgram). Unset: corvint-procctl beside the executable, owned by root.
    QString rootHelper;
    unsigned rootHelperOwner = 0;

    // The X11 desktop's workspace.
    static AppWorkspace *systemWorkspace();
};

// Processes whose ending or slowing endangers the system.
const QSet<QString> &critical();
// Processes that cannot be ended at all.
const QSet<QString> &unendable();
// Processes whose suspension would freeze the desktop: every critical one and the desktop's own helpers.
const QSet<QString> &neverSuspend();

// The warning shown before a process of that name is ended; none for most.
std::optional<QString> consequence(const QString &name);

// True for the system's own accounts: root, names starting with "_", an empty name, "nobody", and accounts whose uid
// is below the first person's.
bool isSystemAccount(const QString &user);

// Why Efficiency Mode is refused for these processes, or none.
std::optional<QString> whyNotEfficient(const std::vector<ProcSample> &samples);
// Why suspending them is refused, or none.
std::optional<QString> whyNotSuspend(const std::vector<ProcSample> &samples);

// Asks the app to quit politely; a process that is no app gets SIGTERM. True when the request went out.
bool quit(const ProcessTarget &app, const Environment &env = Environment());

// SIGKILL (force) or SIGTERM. notFound when it has gone, notPermitted when it is another user's.
ActionResult end(const ProcessTarget &target, bool force, const Environment &env = Environment());

// Ends the process and everything below it in the samples: descendants first, siblings in sample order, the root
// last (even when no sample names it). Processes already gone are no error; otherwise the first error of a
// descendant is kept, and the root's own error replaces it.
ActionResult endTree(const ProcessTarget &root, const std::vector<ProcSample> &samples, bool force,
                     const Environment &env = Environment());

// SIGKILL (force) or SIGTERM as an administrator, through the root helper, to the processes that are still there:
// root checks each one's start again as it signals it, so a pid that a later process took while the password prompt
// was up is left alone. notFound when none is there, before the prompt or by the time root acts.
ActionResult endAsAdministrator(const std::vector<ProcessTarget> &targets, bool force,
                                const Environment &env = Environment());

// SIGSTOP and SIGCONT to every process: gone ones are skipped, the last error wins.
ActionResult suspend(const std::vector<ProcessTarget> &targets, const Environment &env = Environment());
ActionResult resume(const std::vector<ProcessTarget> &targets, const Environment &env = Environment());

// Gives every thread the nice value; where the system refuses (raising a priority needs privilege), asks an
// administrator, through the root helper, which checks the process's start again and gives the value to every thread
// the process has by then. notFound when it has gone, before the prompt or by the time root acts.
ActionResult setNice(const ProcessTarget &target, int nice, const Environment &env = Environment());

// Asks the app to quit, waits up to 20 s for it to end (checking every 0.25 s), then starts it again without
// bringing it forward. The completion runs once, on the scheduler: success, notFound (no such app, or nothing
// says how to start it), or failed.
void restart(const ProcessTarget &app, std::function<void(ActionResult)> completion,
             const Environment &env = Environment());

// Brings the app forward, unhiding it first.
void switchTo(std::int32_t pid, const Environment &env = Environment());
// Shows the program in the file manager: the outermost app bundle holding it, else the path itself.
void reveal(const QString &path, const Environment &env = Environment());
// Opens a web search for the process's name in the browser.
void searchOnline(const QString &name, const Environment &env = Environment());
// The address searchOnline() opens.
QUrl searchURL(const QString &name);

// One command line of plain words and decimal numbers, run as an administrator (see Shell::runAsAdministrator).
ActionResult runAsAdministrator(const QString &commandLine, const Environment &env = Environment());

} // namespace corvint::ProcessActions
