/*
 * Slows processes by stopping and continuing them in a 100 ms cycle. update() compares the wanted
 * targets with the held ones, opens or drops them through the Control and starts the thread that
 * runs loop() when first needed. A parent that stops in answer to its child's stop is continued
 * too, unless the user suspended either. m_mutex guards the pid sets and the Control; the watchdog
 * channel has its own mutex. The watchdog is a child process that hears of each change and
 * continues what it holds once its input ends, even if the application crashed.
 */
#include "core/SpeedLimiter.h"

#include "platform/BackgroundPriority.h"
#include "platform/ChildProcess.h"
#include "platform/MonoClock.h"
#include "platform/ProcessHandle.h"
#include "platform/ProcessSignals.h"
#include "proc/FsRoot.h"
#include "proc/LineReader.h"

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <map>

namespace corvint {

namespace {

constexpr std::int64_t kCycleNanos = 100'000'000;
// The running part of each cycle; the rest is spent stopped. settleReleased() also uses it as the
// time a parent gets to react to the last stop.
constexpr auto kRunNanos = std::int64_t(kCycleNanos * SpeedLimiter::share);

// Works on real processes through handles kept from hold() to drop(). The map has no lock of its
// own: the limiter calls in with m_mutex held.
class SystemControl final : public SpeedLimiter::Control {
public:
    bool hold(const ProcessTarget &target) override
    {
        ProcessHandle handle = ProcessHandle::open(target.pid, target.start);
        if (!handle.isValid())
            return false;
        Held held{std::move(handle), ProcessHandle()};
        const auto stat = held.process.currentStat();
        // Parents 0 and 1 and this application itself are not recorded, so parentOf() gives 0 for
        // them and they are never continued as a parent.
        if (stat && stat->parent >= 2 && stat->parent != QCoreApplication::applicationPid()) {
            ProcessHandle parent = ProcessHandle::open(stat->parent);
            // One that started after its child is a later process that took the pid of a parent that has gone.
            if (parent.isValid() && parent.startTicks() <= held.process.startTicks())
                held.parent = std::move(parent);
        }
        m_held.insert_or_assign(target.pid, std::move(held));
        return true;
    }
    void drop(std::int32_t pid) override { m_held.erase(pid); }
    int signal(std::int32_t pid, int signal) override
    {
        const auto found = m_held.find(pid);
        // A pid that is not held answers like a process that has gone, which is what makes loop()
        // forget it.
        return found == m_held.end() ? ESRCH : found->second.process.signal(signal);
    }
    bool isForegroundJob(std::int32_t pid) override
    {
        const auto found = m_held.find(pid);
        return found != m_held.end() && found->second.process.isForegroundJob();
    }
    std::int32_t parentOf(std::int32_t pid) override
    {
        const auto found = m_held.find(pid);
        return found == m_held.end() || !found->second.parent.isValid() ? 0 : found->second.parent.pid();
    }
    // No value means the state is unknown: no parent, no readable stat or a zombie. Callers
    // compare with true or false explicitly, so an unknown parent is neither continued nor
    // recorded as running.
    std::optional<bool> isParentStopped(std::int32_t pid) override
    {
        const auto found = m_held.find(pid);
        if (found == m_held.end() || !found->second.parent.isValid())
            return std::nullopt;
        const auto stat = found->second.parent.currentStat();
        if (!stat || stat->state == 'Z')
            return std::nullopt;
        // 'T' is a stop by signal; a process halted by a tracer shows 't' and does not count.
        return stat->state == 'T';
    }
    // Callers first get true from isParentStopped(), which answers only for a valid parent handle.
    int signalParent(std::int32_t pid, int signal) override
    {
        const auto found = m_held.find(pid);
        return found == m_held.end() ? ESRCH : found->second.parent.signal(signal);
    }

private:
    struct Held {
        ProcessHandle process;
        ProcessHandle parent; // invalid when there is none to continue
    };
    std::map<std::int32_t, Held> m_held;
};

class ChildWatchdog final : public SpeedLimiter::WatchdogChannel {
public:
    bool start(const QString &program)
    {
        return m_child.start(program, {QString::fromLatin1(SpeedLimiter::watchdogFlag)},
                             {ChildProcess::Input::pipe, ChildProcess::Output::null, ChildProcess::Errors::null});
    }
    bool isRunning() override { return m_child.isRunning(); }
    // A false result makes tellWatchdog() replace this watchdog with a new one.
    bool write(const QByteArray &text) override { return m_child.writeInput(text, std::chrono::milliseconds(200)); }

private:
    // Destroying it closes the watchdog's input, which makes it continue what it holds and exit.
    ChildProcess m_child;
};

// Writes one line per pid in the form parseWatchdogLine() reads: '+' with 412 and 413 gives
// "+412\n+413\n". No pids give empty text.
QByteArray lines(char sign, const auto &pids)
{
    QByteArray text;
    for (const std::int32_t pid : pids)
        text += sign + QByteArray::number(pid) + '\n';
    return text;
}

} // namespace

SpeedLimiter &SpeedLimiter::shared()
{
    // Never deleted, so the destructor does not run at exit and the loop's thread keeps valid
    // members to the end. What is still limited then is left to the watchdog.
    static SpeedLimiter *limiter = new SpeedLimiter;
    return *limiter;
}

SpeedLimiter::SpeedLimiter() : SpeedLimiter(Options())
{}

SpeedLimiter::SpeedLimiter(Options options)
    : m_control(options.control ? std::move(options.control) : std::make_shared<SystemControl>()),
      m_startWatchdog(options.startWatchdog ? std::move(options.startWatchdog)
                                            : [] { return startWatchdogProcess(ownExecutable()); })
{}

SpeedLimiter::~SpeedLimiter()
{
    {
        // Set under the mutex so that the loop cannot test the flag, miss the notification and
        // then wait for good.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cond.notify_all();
    if (m_thread)
        m_thread->wait();
    // The thread has ended by now, so no further SIGSTOP can follow the SIGCONT sent here. Each
    // parent is continued before drop(), which gives up the handles needed for it.
    std::lock_guard lock(m_mutex);
    for (const std::int32_t pid : m_limited) {
        m_control->signal(pid, SIGCONT);
        continueParent(pid);
        m_control->drop(pid);
    }
    m_limited.clear();
    settleReleased(true);
}

std::set<std::int32_t> SpeedLimiter::pids() const
{
    std::lock_guard lock(m_mutex);
    return m_limited;
}

std::set<std::int32_t> SpeedLimiter::foregroundJobs() const
{
    // The loop spares these its SIGSTOP, so they are in the limited set yet run at full speed.
    std::lock_guard lock(m_mutex);
    std::set<std::int32_t> jobs;
    for (const std::int32_t pid : m_limited) {
        if (m_control->isForegroundJob(pid))
            jobs.insert(pid);
    }
    return jobs;
}

void SpeedLimiter::update(const std::set<std::int32_t> &pids)
{
    update(std::vector<ProcessTarget>(pids.begin(), pids.end()));
}

void SpeedLimiter::releaseAll()
{
    update(std::vector<ProcessTarget>());
}

// Applies only the difference: pids in both sets keep their handles and their place in the cycle.
// The watchdog is told after m_mutex is released, so a slow write does not hold up the loop.
void SpeedLimiter::update(const std::vector<ProcessTarget> &targets)
{
    std::map<std::int32_t, ProcessTarget> wanted;
    for (const ProcessTarget &target : targets) {
        // To kill(), 0 and negative numbers mean groups of processes, and 1 is init. Of two
        // targets with the same pid, emplace keeps the first.
        if (target.pid >= 2)
            wanted.emplace(target.pid, target);
    }
    std::vector<std::int32_t> added;
    std::vector<std::int32_t> released;
    std::set<std::int32_t> held;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_limited.begin(); it != m_limited.end();) {
            if (wanted.count(*it)) {
                ++it;
                continue;
            }
            // Asked only if the parent was running just before our last stop; otherwise somebody
            // else stopped it and it must stay so.
            const std::optional<bool> parentStopped =
                m_parentRan.count(*it) && !userSuspendedAround(*it) ? m_control->isParentStopped(*it) : std::nullopt;
            // The pid may be in the stopped part of its cycle, so it has to be continued before
            // its handle can go.
            m_control->signal(*it, SIGCONT);
            if (parentStopped == true)
                m_control->signalParent(*it, SIGCONT);
            // A parent the last stop reached may not have stopped itself yet: the loop looks again a moment later.
            if (parentStopped == false)
                m_released.insert_or_assign(*it, MonoClock::nowNanos());
            else
                m_control->drop(*it);
            m_parentRan.erase(*it);
            released.push_back(*it);
            it = m_limited.erase(it);
        }
        for (const auto &[pid, target] : wanted) {
            if (m_limited.count(pid))
                continue;
            // Must leave the released list before it is held again, or settleReleased() would
            // later drop the new handle.
            m_released.erase(pid);
            // A process that cannot be held is neither limited nor reported to the watchdog.
            if (m_control->hold(target)) {
                m_limited.insert(pid);
                added.push_back(pid);
            }
        }
        // The thread starts once and then stays until the destructor, waiting while there is
        // nothing to do.
        if ((!m_limited.empty() || !m_released.empty()) && !m_thread) {
            m_thread.reset(QThread::create([this] { loop(); }));
            m_thread->setObjectName(QStringLiteral("Efficiency Mode"));
            m_thread->start();
        }
        // Copied under the lock so that a replacement watchdog can be given the full list after
        // unlocking.
        held = m_limited;
    }
    m_cond.notify_all();
    tellWatchdog(added, released, held);
}

// With 412 held and 413 just added, a running watchdog gets "+413" alone, while a new one gets
// both. A failed write falls through to the replacement, and if that fails too, a later update()
// can try again.
void SpeedLimiter::tellWatchdog(const std::vector<std::int32_t> &added, const std::vector<std::int32_t> &released,
                                const std::set<std::int32_t> &held)
{
    std::lock_guard lock(m_watchdogMutex);
    if (m_watchdog && !m_watchdog->isRunning())
        m_watchdog.reset();
    if (m_watchdog) {
        if (added.empty() && released.empty())
            return;
        if (m_watchdog->write(lines('+', added) + lines('-', released)))
            return;
        m_watchdog.reset();
    }
    // A new watchdog, or one that replaces a watchdog that has gone: it learns every pid held now.
    if (held.empty())
        return;
    m_watchdog = m_startWatchdog();
    if (m_watchdog && !m_watchdog->write(lines('+', held)))
        m_watchdog.reset();
}

void SpeedLimiter::setSuspendedByUser(const std::set<std::int32_t> &pids)
{
    std::lock_guard lock(m_mutex);
    m_suspendedByUser = pids;
}

// Needs m_mutex. With no known parent the second lookup is for pid 0.
bool SpeedLimiter::userSuspendedAround(std::int32_t pid)
{
    return m_suspendedByUser.count(pid) || m_suspendedByUser.count(m_control->parentOf(pid));
}

// Continues the parent only if it ran before our stop, is stopped now and the user suspended
// neither of the two. Call it before the pid is dropped or leaves m_parentRan, as it reads both.
void SpeedLimiter::continueParent(std::int32_t pid)
{
    if (m_parentRan.count(pid) && !userSuspendedAround(pid) && m_control->isParentStopped(pid) == true)
        m_control->signalParent(pid, SIGCONT);
}

// Looks once more at the parents of released processes, then lets their handles go. An entry
// younger than the run time is kept for a later call unless `all` is set, as it is on destruction.
void SpeedLimiter::settleReleased(bool all)
{
    const std::int64_t now = MonoClock::nowNanos();
    for (auto it = m_released.begin(); it != m_released.end();) {
        if (!all && now - it->second < kRunNanos) {
            ++it;
            continue;
        }
        // m_parentRan need not be asked: update() puts a pid on this list only if its parent was
        // running before the stop.
        if (!userSuspendedAround(it->first) && m_control->isParentStopped(it->first) == true)
            m_control->signalParent(it->first, SIGCONT);
        m_control->drop(it->first);
        it = m_released.erase(it);
    }
}

// One pass is one cycle: continue all, sleep through the run share, stop all but foreground jobs,
// sleep to the cycle's end. The mutex is held except while sleeping or waiting, so m_stopping and
// the pid sets must be read afresh after each sleep.
void SpeedLimiter::loop()
{
    // Zero means that no cycle is under way.
    std::int64_t cycleStart = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_limited.empty()) {
            m_cond.wait(lock, [this] { return m_stopping || !m_limited.empty() || !m_released.empty(); });
            cycleStart = 0;
        }
        // If the last step was a stop, the processes are still stopped here; the destructor
        // continues them after joining the thread.
        if (m_stopping)
            return;
        if (m_limited.empty()) {
            // Only released processes whose parents may yet stop themselves: looked at once they had the time.
            m_cond.wait_for(lock, std::chrono::nanoseconds(kRunNanos),
                            [this] { return m_stopping || !m_limited.empty(); });
            if (m_stopping)
                return;
            settleReleased(false);
            continue;
        }
        const std::int64_t now = MonoClock::nowNanos();
        // After a wait, or when the cycle fell behind (the machine slept), start afresh rather than catch up.
        if (cycleStart == 0 || now - cycleStart > kCycleNanos)
            cycleStart = now;

        for (auto it = m_limited.begin(); it != m_limited.end();) {
            // Only ESRCH removes a pid; after any other error it stays limited and is tried again
            // in the next cycle.
            if (m_control->signal(*it, SIGCONT) == ESRCH) {
                // Gone: what the last stop stopped through it runs again, as on release.
                continueParent(*it);
                m_control->drop(*it);
                m_parentRan.erase(*it);
                it = m_limited.erase(it);
            } else {
                // Repeated each cycle, since the stop in each cycle may have made the parent stop
                // again.
                continueParent(*it);
                ++it;
            }
        }
        settleReleased(false);
        // Unlocked while asleep so that update() and the destructor need not wait out the cycle.
        lock.unlock();
        MonoClock::sleepUntil(cycleStart + kRunNanos);

        lock.lock();
        if (m_stopping)
            return;
        for (const std::int32_t pid : m_limited) {
            // A shell answers the stop of its foreground job by taking the terminal back, so the
            // job is left running. Forgetting its parent keeps continueParent() from touching it.
            if (m_control->isForegroundJob(pid)) {
                m_parentRan.erase(pid);
                continue;
            }
            // Only a parent running now can stop in answer to this stop; one stopped already was stopped by another.
            if (m_control->isParentStopped(pid) == false)
                m_parentRan.insert(pid);
            else
                m_parentRan.erase(pid);
            // Comes after the look at the parent: once the child has stopped, the parent may
            // already have reacted and its earlier state could not be told.
            m_control->signal(pid, SIGSTOP);
        }
        lock.unlock();
        MonoClock::sleepUntil(cycleStart + kCycleNanos);
        // Advances by the fixed length, not from the present time, so late wake-ups do not add up:
        // a cycle begun at 0 that wakes at 103 ms is followed by one that counts from 100.
        cycleStart += kCycleNanos;
        lock.lock();
    }
}

// The first character picks the action: '+' adds and anything else removes, so "+412" holds 412
// and "-412" lets it go.
std::optional<SpeedLimiter::WatchdogCommand> SpeedLimiter::parseWatchdogLine(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    std::string_view number = line.substr(1);
    // from_chars takes a minus sign but no plus sign, and neither may be followed by another sign.
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    // A minus sign before the number is accepted here: "+-5" yields pid -5, which runWatchdog()
    // then skips.
    const std::size_t firstDigit = !number.empty() && number.front() == '-' ? 1 : 0;
    if (number.size() <= firstDigit || number[firstDigit] < '0' || number[firstDigit] > '9')
        return std::nullopt;
    std::int32_t pid = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), pid);
    // The number must fill the rest of the line and fit 32 bits, so "+4x" and "+99999999999" give
    // no command.
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return WatchdogCommand{line.front() == '+', pid};
}

// Does not return when the flag is the first argument, so in watchdog mode whatever the caller
// does afterwards is not reached.
void SpeedLimiter::runWatchdogIfAsked(int argc, char **argv)
{
    if (argc < 2 || argv[1] == nullptr || std::string_view(argv[1]) != watchdogFlag)
        return;
    // Only the end of the input ends the watchdog: a terminal closing or a signal meant for the application (which
    // reaches its whole process group) must not leave the held processes stopped.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ProcessSignals::ignore(signal);
    std::exit(runWatchdog(0));
}

// Collects handles until the input ends, then continues every process still on the list. Each
// handle is opened when its line arrives, while the application still holds the process.
int SpeedLimiter::runWatchdog(int inputFd)
{
    std::map<std::int32_t, ProcessHandle> held;
    LineReader input(inputFd);
    while (const auto line = input.next()) {
        const auto command = parseWatchdogLine(*line);
        // Pids below 2 name process groups or init, never a held process.
        if (!command || command->pid < 2)
            continue;
        if (!command->add) {
            held.erase(command->pid);
            continue;
        }
        // A repeated pid keeps its live handle; an exited one is replaced, because the number may
        // belong to a new process by now.
        const auto found = held.find(command->pid);
        if (found != held.end() && !found->second.hasExited())
            continue;
        ProcessHandle handle = ProcessHandle::open(command->pid);
        if (handle.isValid())
            held.insert_or_assign(command->pid, std::move(handle));
    }
    // Reached only at the end of the input. SIGCONT goes first, and the priority is reset only for
    // processes that have not exited.
    BackgroundPriority priority;
    for (const auto &[pid, handle] : held) {
        handle.signal(SIGCONT);
        if (!handle.hasExited())
            priority.reset(pid, handle.startTime());
    }
    return 0;
}

std::unique_ptr<SpeedLimiter::WatchdogChannel> SpeedLimiter::startWatchdogProcess(const QString &program)
{
    auto watchdog = std::make_unique<ChildWatchdog>();
    // Null stands for a failed start; tellWatchdog() accepts it and limiting goes on without a
    // watchdog.
    if (program.isEmpty() || !watchdog->start(program))
        return nullptr;
    return watchdog;
}

QString SpeedLimiter::ownExecutable()
{
    const auto path = FsRoot().readLink("/proc/self/exe");
    // A binary replaced by an update shows as deleted; the link itself still starts the program that runs.
    if (!path || path->empty() || path->ends_with(" (deleted)"))
        return QStringLiteral("/proc/self/exe");
    return QString::fromStdString(*path);
}

} // namespace corvint
