#include "platform/ProcTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <tuple>

namespace corvint {

namespace {

// "<pid>/<name>" into buf, zero-terminated.
const char *pidPath(char (&buf)[64], std::int32_t pid, const char *name)
{
    auto [end, ec] = std::to_chars(buf, buf + 16, pid);
    (void)ec;
    *end++ = '/';
    const std::size_t len = std::strlen(name);
    std::memcpy(end, name, std::min<std::size_t>(len, 40));
    end[std::min<std::size_t>(len, 40)] = '\0';
    return buf;
}

bool isPidName(const char *name, std::int32_t &pid)
{
    const std::size_t len = std::strlen(name);
    if (len == 0 || name[0] < '0' || name[0] > '9')
        return false;
    const auto [ptr, ec] = std::from_chars(name, name + len, pid);
    return ec == std::errc() && ptr == name + len && pid >= 0;
}

// Calls f(name) for each entry of an open directory, from its start.
template <typename F> bool forEachEntry(int dirFd, std::vector<char> &buf, F &&f)
{
    if (::lseek(dirFd, 0, SEEK_SET) < 0)
        return false;
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t off = 0; off < n;) {
            dirent64 entry;
            // Records are packed; copy the fixed part out rather than cast an unaligned pointer.
            std::memcpy(&entry, buf.data() + off, offsetof(dirent64, d_name));
            f(buf.data() + off + offsetof(dirent64, d_name));
            off += entry.d_reclen;
        }
    }
}

} // namespace

ProcTable::ProcTable(FsRoot root) : m_root(std::move(root)), m_buf(4096), m_dents(32 * 1024)
{
    open();
    m_bootTime = LibProc::bootTime(m_root);
    m_ticksPerSecond = 1e9 / LibProc::ticksToNanos();
}

ProcTable::~ProcTable()
{
    if (m_proc >= 0)
        ::close(m_proc);
}

bool ProcTable::open()
{
    if (m_proc < 0)
        m_proc = ::open(m_root.path("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_proc >= 0;
}

bool ProcTable::listPids()
{
    m_pids.clear();
    if (!open())
        return false;
    const bool ok = forEachEntry(m_proc, m_dents, [this](const char *name) {
        std::int32_t pid = 0;
        if (isPidName(name, pid))
            m_pids.push_back(pid);
    });
    if (!ok) {
        m_pids.clear();
        return false;
    }
    // /proc lists pids in ascending order; other trees (fixtures) do not.
    if (!std::is_sorted(m_pids.begin(), m_pids.end()))
        std::sort(m_pids.begin(), m_pids.end());
    return true;
}

std::optional<std::string_view> ProcTable::readPidFile(std::int32_t pid, const char *name)
{
    if (!open())
        return std::nullopt;
    char rel[64];
    const int fd = ::openat(m_proc, pidPath(rel, pid, name), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::size_t len = 0;
    bool ok = true;
    for (;;) {
        if (len == m_buf.size())
            m_buf.resize(m_buf.size() * 2);
        const std::size_t want = m_buf.size() - len;
        const ssize_t n = ::read(fd, m_buf.data() + len, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        len += static_cast<std::size_t>(n);
        // procfs hands out a file's whole text unless the buffer is full, so a short read is the end; this saves
        // one system call per file.
        if (static_cast<std::size_t>(n) < want)
            break;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return std::string_view(m_buf.data(), len);
}

const QString &ProcTable::commText(std::int32_t pid, std::uint64_t startTicks, std::string_view raw)
{
    while (m_commCursor < m_comms.size() && m_comms[m_commCursor].pid < pid)
        ++m_commCursor;
    if (m_commCursor < m_comms.size()) {
        Comm &old = m_comms[m_commCursor];
        if (old.pid == pid && old.startTicks == startTicks && old.raw == raw) {
            m_nextComms.push_back(std::move(old));
            return m_nextComms.back().text;
        }
    }
    m_nextComms.push_back(
        Comm{pid, startTicks, std::string(raw), QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()))});
    return m_nextComms.back().text;
}

bool ProcTable::read(std::vector<LibProc::Kinfo> &out)
{
    out.clear();
    m_oldestInCgroup.clear();
    if (!listPids())
        return false;

    m_nextComms.clear();
    m_commCursor = 0;
    ProcFiles::Stat stat;
    ProcFiles::Status status;
    for (const std::int32_t pid : m_pids) {
        const auto statText = readPidFile(pid, "stat");
        if (!statText || !ProcFiles::parseStat(*statText, stat) || stat.pid != pid)
            continue;
        // The name points into the buffer that the status read reuses: turn it into text first.
        const QString &comm = commText(pid, stat.startTicks, stat.comm);
        const auto statusText = readPidFile(pid, "status");
        if (!statusText || !ProcFiles::parseStatus(*statusText, status))
            continue;

        LibProc::Kinfo &k = out.emplace_back();
        k.pid = pid;
        k.ppid = stat.ppid;
        k.uid = status.uid;
        k.comm = comm;
        k.stat = ProcFiles::stateCode(stat.state);
        k.flags = static_cast<std::int32_t>(stat.flags);
        k.nice = stat.nice;
        k.start = m_bootTime + static_cast<double>(stat.startTicks) / m_ticksPerSecond;
        k.hasUsage = stat.hasUsage;
        k.cpuTicks = stat.utimeTicks + stat.stimeTicks;
        k.threads = stat.threads;
        k.footprint = (status.rssAnonKb + status.vmSwapKb) * 1024;
    }
    std::swap(m_comms, m_nextComms);
    m_nextComms.clear();
    return true;
}

std::optional<ProcFiles::Io> ProcTable::io(std::int32_t pid)
{
    const auto text = readPidFile(pid, "io");
    ProcFiles::Io io;
    if (!text || !ProcFiles::parseIo(*text, io))
        return std::nullopt;
    return io;
}

std::optional<QString> ProcTable::path(std::int32_t pid)
{
    if (!open())
        return std::nullopt;
    char rel[64];
    char target[4096];
    const ssize_t n = ::readlinkat(m_proc, pidPath(rel, pid, "exe"), target, sizeof target);
    // A full buffer may be a cut path: no path rather than a wrong one.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return std::nullopt;
    const std::string_view link = ProcFiles::stripDeleted(std::string_view(target, static_cast<std::size_t>(n)));
    if (link.empty())
        return std::nullopt;
    return QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size()));
}

std::optional<QStringList> ProcTable::arguments(std::int32_t pid)
{
    if (!open())
        return std::nullopt;
    const auto text = readPidFile(pid, "cmdline");
    if (!text)
        return std::nullopt;
    return ProcFiles::splitCmdline(*text);
}

std::optional<int> ProcTable::openFileCount(std::int32_t pid)
{
    if (!open())
        return std::nullopt;
    char rel[64];
    const int fd = ::openat(m_proc, pidPath(rel, pid, "fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int count = 0;
    const bool ok = forEachEntry(fd, m_dents, [&count](const char *name) {
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            ++count;
    });
    ::close(fd);
    if (!ok || count < 1)
        return std::nullopt;
    return count;
}

std::int32_t ProcTable::responsible(const LibProc::Kinfo &process, const std::vector<LibProc::Kinfo> &table)
{
    if (static_cast<std::uint32_t>(process.flags) & ProcFiles::kernelThreadFlag)
        return 2;
    const auto text = readPidFile(process.pid, "cgroup");
    if (!text)
        return process.pid;
    const auto cgroup = ProcFiles::systemdCgroup(*text);
    if (!cgroup || !ProcFiles::isAppUnit(cgroup->path))
        return process.pid;

    std::string folder(cgroup->mount);
    folder += cgroup->path;
    if (const auto known = m_oldestInCgroup.find(folder); known != m_oldestInCgroup.end())
        return known->second;

    const auto byPid = [&table](std::int32_t pid) -> const LibProc::Kinfo * {
        const auto it = std::lower_bound(table.begin(), table.end(), pid,
                                         [](const LibProc::Kinfo &k, std::int32_t p) { return k.pid < p; });
        return it != table.end() && it->pid == pid ? &*it : nullptr;
    };
    const LibProc::Kinfo *oldest = &process;
    std::string members;
    if (m_root.readFile(folder + (folder.ends_with('/') ? "cgroup.procs" : "/cgroup.procs"), members)) {
        std::string_view rest = members;
        while (!rest.empty()) {
            const std::size_t nl = rest.find('\n');
            const std::string_view line = rest.substr(0, nl);
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
            std::int32_t pid = 0;
            const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
            if (ec != std::errc() || ptr != line.data() + line.size())
                continue;
            // A member that started after the table was read is not in it, and can't be the oldest anyway.
            if (const LibProc::Kinfo *member = byPid(pid);
                member && std::tie(member->start, member->pid) < std::tie(oldest->start, oldest->pid))
                oldest = member;
        }
    }
    m_oldestInCgroup.emplace(std::move(folder), oldest->pid);
    return oldest->pid;
}

} // namespace corvint
