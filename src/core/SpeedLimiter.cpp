#include "core/SpeedLimiter.h"

#include "platform/BackgroundPriority.h"
#include "platform/ChildProcess.h"
#include "platform/MonoClock.h"
#include "platform/ProcessHandle.h"
#include "platform/ProcessSignals.h"
#include "proc/FsRoot.h"
#include "proc/LineReader.h"

#include <QThread>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <map>

namespace corvint {

namespace {

constexpr std::int64_t kCycleNanos = 100'000'000;
constexpr auto kRunNanos = std::int64_t(kCycleNanos * SpeedLimiter::share);

class SystemControl final : public SpeedLimiter::Control {
public:
    bool hold(const ProcessTarget &target) override
    {
        ProcessHandle handle = ProcessHandle::open(target.pid, target.start);
        if (!handle.isValid())
            return false;
        m_held.insert_or_assign(target.pid, std::move(handle));
        return true;
    }
    void drop(std::int32_t pid) override { m_held.erase(pid); }
    int signal(std::int32_t pid, int signal) override
    {
        const auto found = m_held.find(pid);
        return found == m_held.end() ? ESRCH : found->second.signal(signal);
    }
    bool isForegroundJob(std::int32_t pid) override
    {
        const auto found = m_held.find(pid);
        return found != m_held.end() && found->second.isForegroundJob();
    }

private:
    std::map<std::int32_t, ProcessHandle> m_held;
};

class ChildWatchdog final : public SpeedLimiter::WatchdogChannel {
public:
    bool start(const QString &program)
    {
        return m_child.start(program, {QString::fromLatin1(SpeedLimiter::watchdogFlag)},
                             {ChildProcess::Input::pipe, ChildProcess::Output::null, ChildProcess::Errors::null});
    }
    bool isRunning() override { return m_child.isRunning(); }
    bool write(const QByteArray &text) override { return m_child.writeInput(text, std::chrono::milliseconds(200)); }

private:
    // Destroying it closes the watchdog's input, which makes it continue what it holds and exit.
    ChildProcess m_child;
};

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
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cond.notify_all();
    if (m_thread)
        m_thread->wait();
    std::lock_guard lock(m_mutex);
    for (const std::int32_t pid : m_limited) {
        m_control->signal(pid, SIGCONT);
        m_control->drop(pid);
    }
    m_limited.clear();
}

std::set<std::int32_t> SpeedLimiter::pids() const
{
    std::lock_guard lock(m_mutex);
    return m_limited;
}

std::set<std::int32_t> SpeedLimiter::foregroundJobs() const
{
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

void SpeedLimiter::update(const std::vector<ProcessTarget> &targets)
{
    std::map<std::int32_t, ProcessTarget> wanted;
    for (const ProcessTarget &target : targets) {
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
            m_control->signal(*it, SIGCONT);
            m_control->drop(*it);
            released.push_back(*it);
            it = m_limited.erase(it);
        }
        for (const auto &[pid, target] : wanted) {
            if (!m_limited.count(pid) && m_control->hold(target)) {
                m_limited.insert(pid);
                added.push_back(pid);
            }
        }
        if (!m_limited.empty() && !m_thread) {
            m_thread.reset(QThread::create([this] { loop(); }));
            m_thread->setObjectName(QStringLiteral("Efficiency Mode"));
            m_thread->start();
        }
        held = m_limited;
    }
    m_cond.notify_all();
    tellWatchdog(added, released, held);
}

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

void SpeedLimiter::loop()
{
    std::int64_t cycleStart = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_limited.empty()) {
            m_cond.wait(lock, [this] { return m_stopping || !m_limited.empty(); });
            cycleStart = 0;
        }
        if (m_stopping)
            return;
        const std::int64_t now = MonoClock::nowNanos();
        // After a wait, or when the cycle fell behind (the machine slept), start afresh rather than catch up.
        if (cycleStart == 0 || now - cycleStart > kCycleNanos)
            cycleStart = now;

        for (auto it = m_limited.begin(); it != m_limited.end();) {
            if (m_control->signal(*it, SIGCONT) == ESRCH) {
                m_control->drop(*it);
                it = m_limited.erase(it);
            } else {
                ++it;
            }
        }
        lock.unlock();
        MonoClock::sleepUntil(cycleStart + kRunNanos);

        lock.lock();
        if (m_stopping)
            return;
        for (const std::int32_t pid : m_limited) {
            if (!m_control->isForegroundJob(pid))
                m_control->signal(pid, SIGSTOP);
        }
        lock.unlock();
        MonoClock::sleepUntil(cycleStart + kCycleNanos);
        cycleStart += kCycleNanos;
        lock.lock();
    }
}

std::optional<SpeedLimiter::WatchdogCommand> SpeedLimiter::parseWatchdogLine(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    std::string_view number = line.substr(1);
    // from_chars takes a minus sign but no plus sign, and neither may be followed by another sign.
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    const std::size_t firstDigit = !number.empty() && number.front() == '-' ? 1 : 0;
    if (number.size() <= firstDigit || number[firstDigit] < '0' || number[firstDigit] > '9')
        return std::nullopt;
    std::int32_t pid = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), pid);
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return WatchdogCommand{line.front() == '+', pid};
}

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
        const auto found = held.find(command->pid);
        if (found != held.end() && !found->second.hasExited())
            continue;
        ProcessHandle handle = ProcessHandle::open(command->pid);
        if (handle.isValid())
            held.insert_or_assign(command->pid, std::move(handle));
    }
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
