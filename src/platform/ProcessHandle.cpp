#include "platform/ProcessHandle.h"

#include "platform/LibProc.h"
#include "proc/ProcFiles.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace corvint {

namespace {

// Start times are whole clock ticks after boot, and callers may hold them rounded to the millisecond. A pid comes
// round again only after the whole pid range has been handed out, far more than this apart.
constexpr double kStartTolerance = 0.02;

int pidfdOpen(qint32 pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0 ? 0 : errno;
}

std::string statPath(qint32 pid)
{
    return "/proc/" + std::to_string(pid) + "/stat";
}

std::optional<ProcessHandle::Stat> readStat(const FsRoot &root, qint32 pid)
{
    const auto text = root.readFile(statPath(pid));
    ProcFiles::Stat stat;
    if (!text || !ProcFiles::parseStat(*text, stat) || stat.pid != pid)
        return std::nullopt;
    return ProcessHandle::Stat{stat.state,           stat.ppid,      stat.processGroup, stat.terminal,
                               stat.foregroundGroup, stat.startTicks};
}

} // namespace

ProcessHandle::~ProcessHandle()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)),
      m_pidfd(std::exchange(other.m_pidfd, -1)),
      m_error(other.m_error),
      m_startTicks(other.m_startTicks),
      m_root(std::move(other.m_root))
{}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept
{
    if (this != &other) {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        m_pid = std::exchange(other.m_pid, 0);
        m_pidfd = std::exchange(other.m_pidfd, -1);
        m_error = other.m_error;
        m_startTicks = other.m_startTicks;
        m_root = std::move(other.m_root);
    }
    return *this;
}

ProcessHandle ProcessHandle::open(qint32 pid, std::optional<Date> expectedStart, const FsRoot &root)
{
    ProcessHandle handle;
    handle.m_root = root;
    if (pid < 2) {
        handle.m_error = EINVAL;
        return handle;
    }
    // Opened before the stat file is read: if the pid is reused in between, the probe below finds the opened
    // process gone and the stat line is not trusted.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0 && errno == ESRCH) {
        handle.m_error = ESRCH;
        return handle;
    }
    // Without a pidfd (an old kernel, no descriptors left) the start time stands guard before each signal.
    const auto stat = readStat(root, pid);
    bool alive = stat.has_value();
    if (alive && pidfd >= 0) {
        const int probe = pidfdSignal(pidfd, 0);
        alive = probe == 0 || probe == EPERM;
    }
    if (alive && expectedStart && std::abs(startTimeOf(stat->startTicks, root) - *expectedStart) > kStartTolerance)
        alive = false;
    if (!alive) {
        if (pidfd >= 0)
            ::close(pidfd);
        handle.m_error = ESRCH;
        return handle;
    }
    handle.m_pid = pid;
    handle.m_pidfd = pidfd;
    handle.m_startTicks = stat->startTicks;
    return handle;
}

Date ProcessHandle::startTime() const
{
    return startTimeOf(m_startTicks, m_root);
}

int ProcessHandle::signal(int signal) const
{
    if (!isValid())
        return m_error != 0 ? m_error : ESRCH;
    if (m_pidfd >= 0)
        return pidfdSignal(m_pidfd, signal);
    if (!sameProcessAtPid())
        return ESRCH;
    return ::kill(m_pid, signal) == 0 ? 0 : errno;
}

bool ProcessHandle::hasExited() const
{
    if (!isValid())
        return true;
    if (m_pidfd >= 0) {
        pollfd fd{m_pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&fd, 1, 0);
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }
    const auto stat = currentStat();
    return !stat || stat->state == 'Z';
}

std::optional<ProcessHandle::Stat> ProcessHandle::currentStat() const
{
    if (!isValid())
        return std::nullopt;
    auto stat = readStat(m_root, m_pid);
    if (!stat || stat->startTicks != m_startTicks)
        return std::nullopt;
    return stat;
}

bool ProcessHandle::isForegroundJob() const
{
    const auto stat = currentStat();
    return stat && stat->terminal != 0 && stat->foregroundGroup > 0 && stat->foregroundGroup == stat->processGroup;
}

bool ProcessHandle::sameProcessAtPid() const
{
    return currentStat().has_value();
}

Date ProcessHandle::startTimeOf(std::uint64_t ticks, const FsRoot &root)
{
    return LibProc::bootTime(root) + double(ticks) / (1e9 / LibProc::ticksToNanos());
}

} // namespace corvint
