#include "samplers/SocketTable.h"

#include "proc/DirEntries.h"
#include "proc/ProcText.h"
#include "proc/ProcessClock.h"
#include "samplers/SocketOwners.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace corvint::tools {

namespace {

// The socket a descriptor link names; 0 for another kind of file; none (errno set) when it can't be read.
std::optional<std::uint64_t> linkedSocket(int dir, const char *rel)
{
    // "socket:[18446744073709551615]" fits; a longer target is no socket.
    char target[64];
    const ssize_t n = ::readlinkat(dir, rel, target, sizeof target);
    if (n < 0)
        return std::nullopt;
    if (static_cast<std::size_t>(n) == sizeof target)
        return 0;
    return SocketOwners::socketInode(std::string_view(target, static_cast<std::size_t>(n))).value_or(0);
}

} // namespace

SocketTable::SocketTable(const FsRoot &root) : m_proc(root), m_buf(32 * 1024)
{}

SocketTable::~SocketTable()
{
    ProcDir::closeKept(m_loadavg);
    for (auto &[pid, fd] : m_stats)
        ProcDir::closeKept(fd);
}

bool SocketTable::ok()
{
    return m_proc.open();
}

bool SocketTable::ownPidSpace()
{
    if (!m_ownPidSpace)
        m_ownPidSpace = TaskMarks::ownPidSpace(m_proc.fd());
    return *m_ownPidSpace;
}

std::optional<TaskMarks> SocketTable::readMarks()
{
    // Kept open, as the file is read at every look. A kept file that fails is closed and opened once afresh.
    const bool wasKept = m_loadavg >= 0;
    auto text = m_proc.readKept(m_loadavg, "loadavg", true);
    if (!text && wasKept)
        text = m_proc.readKept(m_loadavg, "loadavg", true);
    return text ? TaskMarks::parse(*text) : std::nullopt;
}

const std::vector<SocketTable::Process> &SocketTable::processes(bool relist)
{
    // Read before the listing: a process made after them moves them for the next look, whether it is listed or not.
    const auto marks = ok() && ownPidSpace() ? readMarks() : std::nullopt;
    if (!relist && marks && marks == m_listedAt) {
        m_listedLast = false;
        return m_processes;
    }
    m_listedLast = true;
    m_processes.clear();
    m_listedAt.reset();
    if (!ok() || ::lseek(m_proc.fd(), 0, SEEK_SET) < 0)
        return m_processes;
    const bool whole = DirEntries::forEach(
        m_proc.fd(), m_buf,
        [this](const char *entry, std::uint64_t inode) {
            const std::string_view name(entry);
            std::int32_t pid = 0;
            if (!name.empty() && name.front() >= '1' && name.front() <= '9' && ProcText::toExact(name, pid))
                m_processes.emplace_back(pid, inode);
            return true;
        },
        m_proc.isProcfs());
    std::sort(m_processes.begin(), m_processes.end());
    if (whole)
        m_listedAt = marks;
    return m_processes;
}

SocketTable::Look SocketTable::sockets(std::int32_t pid, const std::function<bool(std::int32_t, std::uint64_t)> &f)
{
    const int dir = m_proc.openDir(pid, "fd");
    if (dir < 0)
        return errno == EACCES || errno == EPERM   ? Look::refused
               : errno == ENOENT || errno == ESRCH ? Look::gone
                                                   : Look::noDescriptors;
    bool refused = false;
    bool any = false;
    DirEntries::forEach(
        dir, m_buf,
        [&](const char *name, std::uint64_t) {
            std::int32_t fd = 0;
            if (!ProcText::toExact(std::string_view(name), fd))
                return true;
            any = true;
            const auto inode = linkedSocket(dir, name);
            // The check that refuses one link refuses them all (a process we may list but not look into).
            if (!inode) {
                refused = errno == EACCES || errno == EPERM;
                return !refused;
            }
            return *inode == 0 || f(fd, *inode);
        },
        m_proc.isProcfs());
    ::close(dir);
    return refused ? Look::refused : any ? Look::descriptors : Look::noDescriptors;
}

void SocketTable::children(std::int32_t pid, const std::function<void(std::int32_t)> &f)
{
    char rel[48];
    std::snprintf(rel, sizeof rel, "%d/task/%d/children", pid, pid);
    const int fd = ::openat(m_proc.fd(), rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::size_t have = 0;
    for (;;) {
        const ssize_t n = ::read(fd, m_buf.data() + have, m_buf.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
        // Every pid is followed by a space: those are whole, what follows the last one is kept for the next read.
        std::string_view text(m_buf.data(), have);
        std::size_t at = 0;
        for (std::size_t space; (space = text.find(' ', at)) != std::string_view::npos; at = space + 1) {
            std::int32_t child = 0;
            if (ProcText::toExact(text.substr(at, space - at), child) && child > 0)
                f(child);
        }
        have -= at;
        std::memmove(m_buf.data(), m_buf.data() + at, have);
        if (have == m_buf.size())
            break; // no list of pids
    }
    ::close(fd);
}

std::optional<std::uint64_t> SocketTable::socketAt(std::int32_t pid, std::int32_t fd)
{
    char rel[48];
    std::snprintf(rel, sizeof rel, "%d/fd/%d", pid, fd);
    const auto inode = linkedSocket(m_proc.fd(), rel);
    if (!inode || *inode == 0)
        return std::nullopt;
    return inode;
}

std::optional<std::uint64_t> SocketTable::runtime(std::int32_t pid, bool *gone)
{
    if (gone)
        *gone = false;
    if (!ok() || !m_proc.isProcfs() || !ownPidSpace())
        return std::nullopt;
    std::optional<clockid_t> clock;
    return ProcessClock::runtimeNs(pid, clock, gone);
}

std::optional<ProcCounters> SocketTable::stat(std::int32_t pid)
{
    std::optional<std::string_view> text;
    if (const auto kept = m_stats.find(pid); kept != m_stats.end()) {
        // A kept file fails once its process has ended; the pid may be another's by now, whose file is opened.
        const bool wasKept = kept->second >= 0;
        text = m_proc.readKept(kept->second, pid, "stat", true);
        if (!text && wasKept)
            text = m_proc.readKept(kept->second, pid, "stat", true);
    } else {
        text = m_proc.read(pid, "stat");
    }
    ProcFiles::Stat parsed;
    ProcCounters c;
    if (!text || !ProcFiles::parseStat(*text, parsed) || !ProcReader::fromStat(parsed, c))
        return std::nullopt;
    return c;
}

void SocketTable::keepStats(const std::vector<std::int32_t> &pids)
{
    for (auto it = m_stats.begin(); it != m_stats.end();) {
        if (std::find(pids.begin(), pids.end(), it->first) == pids.end()) {
            ProcDir::closeKept(it->second);
            it = m_stats.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::int32_t pid : pids)
        m_stats.try_emplace(pid, -1);
}

} // namespace corvint::tools
