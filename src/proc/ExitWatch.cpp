#include "proc/ExitWatch.h"

#include "proc/ProcDir.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace corvint {

ExitWatch::ExitWatch(std::size_t bound) : m_bound(bound)
{}

ExitWatch::~ExitWatch()
{
    clear();
}

void ExitWatch::close(Watch &watch)
{
    ProcDir::closeKept(watch.fd);
}

std::vector<ExitWatch::Watch>::iterator ExitWatch::find(std::int32_t pid)
{
    return std::lower_bound(m_watches.begin(), m_watches.end(), pid,
                            [](const Watch &w, std::int32_t p) { return w.pid < p; });
}

std::vector<ExitWatch::Watch>::const_iterator ExitWatch::find(std::int32_t pid) const
{
    return std::lower_bound(m_watches.begin(), m_watches.end(), pid,
                            [](const Watch &w, std::int32_t p) { return w.pid < p; });
}

bool ExitWatch::add(std::int32_t pid)
{
    const auto at = find(pid);
    if (at != m_watches.end() && at->pid == pid)
        return true;
    if (m_unsupported || pid <= 0 || m_watches.size() >= m_bound ||
        !ProcDir::keptFileBudgetHolds(static_cast<std::size_t>(ProcDir::keptFileCount()) + 1))
        return false;
    // Close on exec by the kernel's own rule for process descriptors.
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
    if (fd < 0) {
        m_unsupported = errno == ENOSYS;
        return false;
    }
    if (!ProcDir::adoptKept(static_cast<int>(fd)))
        return false;
    m_watches.insert(at, Watch{pid, static_cast<int>(fd), false});
    return true;
}

void ExitWatch::remove(std::int32_t pid)
{
    const auto at = find(pid);
    if (at == m_watches.end() || at->pid != pid)
        return;
    close(*at);
    m_watches.erase(at);
}

void ExitWatch::poll()
{
    if (m_watches.empty())
        return;
    m_pollFds.resize(m_watches.size());
    for (std::size_t i = 0; i < m_watches.size(); ++i)
        m_pollFds[i] = pollfd{m_watches[i].fd, POLLIN, 0};
    if (::poll(m_pollFds.data(), m_pollFds.size(), 0) < 0) {
        for (Watch &watch : m_watches)
            watch.held = false;
        return;
    }
    // Readable (or any error on the descriptor): the process has ended.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_watches.size(); ++i) {
        Watch &watch = m_watches[i];
        if (m_pollFds[i].revents != 0) {
            close(watch);
            continue;
        }
        watch.held = true;
        m_watches[kept++] = watch;
    }
    m_watches.resize(kept);
}

bool ExitWatch::holds(std::int32_t pid) const
{
    const auto at = find(pid);
    return at != m_watches.end() && at->pid == pid && at->held;
}

void ExitWatch::clear()
{
    for (Watch &watch : m_watches)
        close(watch);
    m_watches.clear();
}

} // namespace corvint
