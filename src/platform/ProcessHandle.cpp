#include "platform/ProcessHandle.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace corvint {

namespace {

// Start times made from the boot time and the tick count are rounded to the tick; anything closer than this is the
// same start.
constexpr double kStartTolerance = 0.05;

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

template <typename T> bool parseNumber(std::string_view text, T &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

std::optional<ProcessHandle::Stat> ProcessHandle::parseStat(std::string_view text)
{
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::vector<std::string_view> fields; // fields[0] is field 3
    std::string_view rest = text.substr(close + 1);
    while (!rest.empty() && fields.size() < 20) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const auto end = std::min(rest.find_first_of(" \n"), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    Stat stat;
    stat.state = fields[0][0];
    if (!parseNumber(fields[2], stat.processGroup) || !parseNumber(fields[4], stat.terminal) ||
        !parseNumber(fields[5], stat.foregroundGroup) || !parseNumber(fields[19], stat.startTicks))
        return std::nullopt;
    return stat;
}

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
    const auto text = root.readFile(statPath(pid));
    const auto stat = text ? parseStat(*text) : std::nullopt;
    bool alive = stat.has_value();
    if (alive && pidfd >= 0) {
        const int probe = pidfdSignal(pidfd, 0);
        alive = probe == 0 || probe == EPERM;
    }
    if (alive && expectedStart && std::abs(startTimeOf(stat->startTicks) - *expectedStart) > kStartTolerance)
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
    return startTimeOf(m_startTicks);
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
    const auto text = m_root.readFile(statPath(m_pid));
    auto stat = text ? parseStat(*text) : std::nullopt;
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

Date ProcessHandle::bootTime()
{
    static const Date boot = [] {
        const auto text = FsRoot().readFile("/proc/stat");
        if (!text)
            return 0.0;
        const auto at = text->find("\nbtime ");
        if (at == std::string::npos)
            return 0.0;
        const auto begin = at + 7;
        const auto end = text->find('\n', begin);
        std::int64_t seconds = 0;
        if (!parseNumber(std::string_view(*text).substr(begin, end - begin), seconds))
            return 0.0;
        return Date(seconds);
    }();
    return boot;
}

long ProcessHandle::ticksPerSecond()
{
    static const long ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? value : 100;
    }();
    return ticks;
}

Date ProcessHandle::startTimeOf(std::uint64_t ticks)
{
    return bootTime() + double(ticks) / double(ticksPerSecond());
}

} // namespace corvint
