#pragma once

#include "core/ProcessTarget.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

class QThread;

namespace corvint {

// The Efficiency Mode throttle: holds chosen processes to a quarter of the processor by letting them run for 25 ms
// of every 100 ms, continuing and stopping them with signals on a thread of its own ("Efficiency Mode").
//
// A watchdog, a second copy of this executable started with `watchdogFlag`, learns every held pid through a pipe
// ("+<pid>\n" when held, "-<pid>\n" when released) and continues them all when the pipe closes, so that nothing
// stays stopped when the application dies. A watchdog that has gone is started again and told the whole held set.
//
// Every held process is reached through a pidfd opened when it was first held, so a pid that is reused is never
// stopped. A process in its terminal's foreground process group is never stopped (its shell would take the terminal
// back and leave it in the background); it is held, but only its priority is lowered by Efficiency Mode.
//
// A wrapper such as su, sudo or runuser stops itself when its child stops and runs again only when continued itself.
// So the parent a held process had when first held is continued with it (at each continue, on release and when the
// process ends) when it is stopped now but was running just before the throttle last stopped the process: a parent
// that was stopped before, and every process the user suspended (see setSuspendedByUser()), stays as it is, as does
// the parent of a process the user suspended, which would continue its child.
//
// update(), releaseAll() and pids() may be called from any thread; the application calls them on the main thread.
class SpeedLimiter {
public:
    static constexpr double share = 0.25;
    static constexpr std::string_view watchdogFlag = "--efficiency-watchdog";

    // What the throttle does to processes; tests record instead of signalling. Called under the throttle's lock.
    class Control {
    public:
        virtual ~Control() = default;
        // Starts holding the process; false when it has gone, started at another time than target.start, or its
        // pid is below 2.
        virtual bool hold(const ProcessTarget &target) = 0;
        virtual void drop(std::int32_t pid) = 0;
        // 0 or the error number; ESRCH once the held process has ended.
        virtual int signal(std::int32_t pid, int signal) = 0;
        virtual bool isForegroundJob(std::int32_t pid) = 0;
        // The pid of the parent the held process had when first held; 0 when there is no such parent the throttle
        // would continue (init, this process, one that has gone).
        virtual std::int32_t parentOf(std::int32_t pid) = 0;
        // Whether that parent is stopped now; none when there is no such parent or it has ended.
        virtual std::optional<bool> isParentStopped(std::int32_t pid) = 0;
        // Sends the signal to that parent: 0 or the error number.
        virtual int signalParent(std::int32_t pid, int signal) = 0;
    };

    // The writing end of a running watchdog.
    class WatchdogChannel {
    public:
        virtual ~WatchdogChannel() = default;
        virtual bool isRunning() = 0;
        // Writes the text at once; false when it could not be written.
        virtual bool write(const QByteArray &text) = 0;
    };

    struct Options {
        // Null: signals to the real processes.
        std::shared_ptr<Control> control;
        // Starts a watchdog; null when it can't be started. Unset: this executable with `watchdogFlag`.
        std::function<std::unique_ptr<WatchdogChannel>()> startWatchdog;
    };

    // The one throttle of the application, made on first use and never destroyed.
    static SpeedLimiter &shared();

    SpeedLimiter();
    explicit SpeedLimiter(Options options);
    // Stops the thread and continues every held process.
    ~SpeedLimiter();
    SpeedLimiter(const SpeedLimiter &) = delete;
    SpeedLimiter &operator=(const SpeedLimiter &) = delete;

    // The held pids.
    std::set<std::int32_t> pids() const;
    // The held pids that are in their terminal's foreground process group now: never stopped, only lowered.
    std::set<std::int32_t> foregroundJobs() const;

    // The complete new set to hold. Released processes are continued at once, added ones are stopped at the next
    // stop burst. A target that has gone, or whose pid is below 2, is not held.
    void update(const std::vector<ProcessTarget> &targets);
    void update(const std::set<std::int32_t> &pids);
    // update() with nothing: every held process is continued.
    void releaseAll();
    // The complete set of pids the user suspended: never continued as a held process's parent, and a held one's
    // parent is left as it is. Set it before releasing what the user is about to suspend.
    void setSuspendedByUser(const std::set<std::int32_t> &pids);

    // Returns at once unless argv[1] is exactly `watchdogFlag`; then runs the watchdog on standard input and ends
    // the process with status 0 when the input ends.
    static void runWatchdogIfAsked(int argc, char **argv);

    // The watchdog's work: reads commands from the descriptor until its end, then continues every pid it still
    // holds and gives it back its normal background priority. Returns the exit status.
    static int runWatchdog(int inputFd);

    // One line of the watchdog's input, its line feed removed: the first character is dropped and the rest must be
    // a decimal number fitting 32 bits (an optional sign and digits); "+" adds the pid, anything else removes it.
    struct WatchdogCommand {
        bool add = false;
        std::int32_t pid = 0;
        bool operator==(const WatchdogCommand &) const = default;
    };
    static std::optional<WatchdogCommand> parseWatchdogLine(std::string_view line);

    // The watchdog as a child process of `program` with `watchdogFlag`; null when it can't be started.
    static std::unique_ptr<WatchdogChannel> startWatchdogProcess(const QString &program);
    // This executable, for starting the watchdog.
    static QString ownExecutable();

private:
    void loop();
    // Under m_mutex. Continues the held process's parent when the throttle's last stop of the process stopped it.
    void continueParent(std::int32_t pid);
    // Under m_mutex. Whether the process or its parent is one the user suspended.
    bool userSuspendedAround(std::int32_t pid);
    // Under m_mutex. The parents of released processes that had the time to stop themselves since, or all of them.
    void settleReleased(bool all);
    void tellWatchdog(const std::vector<std::int32_t> &added, const std::vector<std::int32_t> &released,
                      const std::set<std::int32_t> &held);

    std::shared_ptr<Control> m_control;
    std::function<std::unique_ptr<WatchdogChannel>()> m_startWatchdog;

    mutable std::mutex m_mutex; // with m_cond: guards everything below but the watchdog
    std::condition_variable m_cond;
    std::set<std::int32_t> m_limited;
    // Held pids whose parent was running just before the throttle last stopped them, so that a stop of it since is
    // the throttle's.
    std::set<std::int32_t> m_parentRan;
    std::set<std::int32_t> m_suspendedByUser;
    // Released pids whose parent may yet stop itself in answer to the last stop, with when they were released.
    std::map<std::int32_t, std::int64_t> m_released;
    std::unique_ptr<QThread> m_thread;
    bool m_stopping = false;

    std::mutex m_watchdogMutex;
    std::unique_ptr<WatchdogChannel> m_watchdog;
};

} // namespace corvint
