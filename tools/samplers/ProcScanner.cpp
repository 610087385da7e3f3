#include "samplers/ProcScanner.h"

#include "proc/DirEntries.h"
#include "proc/ProcessClock.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace corvint::tools {

namespace {

// Calls f(id, name) for each numeric entry (a pid or a thread id) of an open directory.
template <typename F> void forEachId(int dirFd, std::vector<char> &buf, F &&f)
{
    DirEntries::forEach(dirFd, buf, [&f](const char *name, std::uint64_t) {
        std::int32_t id = 0;
        const std::size_t len = std::strlen(name);
        const auto [end, ec] = std::from_chars(name, name + len, id);
        if (len > 0 && name[0] != '0' && ec == std::errc() && end == name + len && id > 0)
            f(id, name);
        return true;
    });
}

} // namespace

ProcScanner::ProcScanner(FsRoot root) : m_root(std::move(root)), m_buf(4096), m_dents(32 * 1024), m_taskDents(8 * 1024)
{
    m_proc = ::open(m_root.path("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statfs fs {};
    // Another root's /proc may be a fixture whose pids are not this system's processes.
    m_systemProc = m_proc >= 0 && m_root.isSystemRoot() && ::fstatfs(m_proc, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    const long page = ::sysconf(_SC_PAGESIZE);
    m_pageSize = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
    rlimit limit{};
    if (m_systemProc && ::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        m_keptBudget =
            static_cast<int>(std::min<rlim_t>(limit.rlim_cur == RLIM_INFINITY ? 4096 : limit.rlim_cur / 4, 4096));
}

ProcScanner::~ProcScanner()
{
    for (Known &known : m_known)
        close(known);
    if (m_proc >= 0)
        ::close(m_proc);
}

void ProcScanner::close(Known &known)
{
    for (int *fd : {&known.statFd, &known.statmFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
            --m_kept;
        }
    }
}

std::optional<std::string_view> ProcScanner::readWhole(int fd)
{
    std::size_t len = 0;
    for (;;) {
        if (len == m_buf.size())
            m_buf.resize(m_buf.size() * 2);
        const std::size_t want = m_buf.size() - len;
        // From the start every time: a kept file of /proc gives the process's figures as they are now.
        const ssize_t n = ::pread(fd, m_buf.data() + len, want, static_cast<off_t>(len));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        len += static_cast<std::size_t>(n);
        // procfs hands out a file's whole text unless the buffer is full.
        if (static_cast<std::size_t>(n) < want)
            break;
    }
    return std::string_view(m_buf.data(), len);
}

std::optional<std::string_view> ProcScanner::read(int dir, const char *rel)
{
    const int fd = ::openat(dir, rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto text = readWhole(fd);
    ::close(fd);
    return text;
}

std::optional<std::string_view> ProcScanner::readKept(int &kept, std::int32_t pid, const char *name)
{
    if (kept >= 0) {
        if (const auto text = readWhole(kept))
            return text;
        // Its process has ended; the pid may be another's by now.
        ::close(kept);
        kept = -1;
        --m_kept;
    }
    char rel[32];
    std::snprintf(rel, sizeof rel, "%d/%s", pid, name);
    const int fd = ::openat(m_proc, rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto text = readWhole(fd);
    if (text && m_kept < m_keptBudget) {
        kept = fd;
        ++m_kept;
    } else {
        ::close(fd);
    }
    return text;
}

std::optional<std::uint64_t> ProcScanner::runtimeOf(Known &known)
{
    if (!m_systemProc)
        return std::nullopt;
    return ProcessClock::runtimeNs(known.pid, known.clock);
}

std::uint64_t ProcScanner::runsOfThreads(std::int32_t pid)
{
    char rel[32];
    std::snprintf(rel, sizeof rel, "%d/task", pid);
    const int task = ::openat(m_proc, rel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (task < 0)
        return 0;
    std::uint64_t runs = 0;
    // A thread that ends between the listing and the read simply drops out.
    forEachId(task, m_taskDents, [&](std::int32_t, const char *tid) {
        char file[32];
        std::snprintf(file, sizeof file, "%s/schedstat", tid);
        if (const auto text = read(task, file))
            runs += ProcReader::parseSchedstatRuns(*text).value_or(0);
    });
    ::close(task);
    return runs;
}

std::vector<ProcCounters> ProcScanner::readAll()
{
    std::vector<ProcCounters> out;
    if (m_proc < 0 || ::lseek(m_proc, 0, SEEK_SET) < 0)
        return out;
    std::vector<std::int32_t> pids;
    forEachId(m_proc, m_dents, [&pids](std::int32_t pid, const char *) { pids.push_back(pid); });
    std::sort(pids.begin(), pids.end());

    const auto meminfo = read(m_proc, "meminfo");
    const bool swapUsed = (meminfo ? ProcReader::swapInUse(*meminfo) : std::nullopt).value_or(true);

    std::vector<Known> next;
    next.reserve(pids.size());
    std::size_t cursor = 0;
    out.reserve(pids.size());
    char rel[32];
    for (const std::int32_t pid : pids) {
        while (cursor < m_known.size() && m_known[cursor].pid < pid)
            close(m_known[cursor++]); // ended
        Known known;
        if (cursor < m_known.size() && m_known[cursor].pid == pid) {
            known = m_known[cursor];
            m_known[cursor].statFd = m_known[cursor].statmFd = -1;
            ++cursor;
        }
        known.pid = pid;
        // Before the counters: a thread that runs after this still moves the clock for the next read.
        const std::optional<std::uint64_t> runtime = runtimeOf(known);

        ProcCounters c;
        c.pid = pid;
        auto stat = readKept(known.statFd, pid, "stat");
        if (stat && ProcReader::parseStat(*stat, c) && known.seen && c.startTicks != known.startTicks) {
            // Another process under the same pid: the kept files were the old one's.
            close(known);
            stat = readKept(known.statFd, pid, "stat");
        }
        if (!stat || !ProcReader::parseStat(*stat, c)) {
            close(known);
            continue; // gone
        }
        if (!c.kernelThread) {
            std::optional<std::uint64_t> memory;
            if (!swapUsed) {
                if (const auto statm = readKept(known.statmFd, pid, "statm"))
                    memory = ProcReader::parseStatmMemory(*statm, m_pageSize);
            }
            if (!memory) {
                std::snprintf(rel, sizeof rel, "%d/status", pid);
                const auto status = read(m_proc, rel);
                if (!status) {
                    close(known);
                    continue; // gone
                }
                memory = ProcReader::parseStatusMemory(*status);
            }
            c.memory = *memory;
        }

        const bool sameProcess = known.seen && known.startTicks == c.startTicks && known.runtimeNanos;
        if (sameProcess && runtime == known.runtimeNanos) {
            // Not a nanosecond of processor time for any thread: none of them has been put on a processor since.
            c.runs = known.runs;
        } else if (c.threads == 1 && c.state != 'Z') {
            // The only thread is the leader (a zombie leader may have live threads besides).
            std::snprintf(rel, sizeof rel, "%d/schedstat", pid);
            const auto schedstat = read(m_proc, rel);
            const auto runs = schedstat ? ProcReader::parseSchedstatRuns(*schedstat) : std::nullopt;
            c.runs = runs ? *runs : runsOfThreads(pid);
        } else {
            c.runs = runsOfThreads(pid);
        }
        known.seen = true;
        known.startTicks = c.startTicks;
        known.runtimeNanos = runtime;
        known.runs = c.runs;
        next.push_back(known);
        out.push_back(std::move(c));
    }
    while (cursor < m_known.size())
        close(m_known[cursor++]);
    m_known = std::move(next);
    return out;
}

} // namespace corvint::tools
