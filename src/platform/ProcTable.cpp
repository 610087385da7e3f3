#include "platform/ProcTable.h"

#include "platform/DirEntries.h"
#include "platform/MonoClock.h"
#include "platform/ProcessClock.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
    return DirEntries::forEach(dirFd, buf, [&f](const char *name, std::uint64_t) {
        f(name);
        return true;
    });
}

// Descriptors kept open by every table of the program, against a quarter of the limit: the rest of the program
// must never run short because of them.
std::atomic<int> keptFiles{0};

int keptFileBudget()
{
    static const int budget = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 0;
        const rlim_t quarter = limit.rlim_cur == RLIM_INFINITY ? 4096 : limit.rlim_cur / 4;
        return static_cast<int>(std::min<rlim_t>(quarter, 4096));
    }();
    return budget;
}

bool reserveKeptFile()
{
    if (keptFiles.fetch_add(1, std::memory_order_relaxed) < keptFileBudget())
        return true;
    keptFiles.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void closeKeptFile(int &fd)
{
    if (fd < 0)
        return;
    ::close(fd);
    fd = -1;
    keptFiles.fetch_sub(1, std::memory_order_relaxed);
}

constexpr const char *fileNames[] = {"stat", "statm", "status", "io"};

} // namespace

ProcTable::ProcTable(FsRoot root) : m_root(std::move(root)), m_buf(4096), m_dents(32 * 1024)
{
    open();
    m_bootTime = LibProc::bootTime(m_root);
    m_ticksPerSecond = 1e9 / LibProc::ticksToNanos();
    const long page = ::sysconf(_SC_PAGESIZE);
    m_pageSize = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

ProcTable::~ProcTable()
{
    closeKeptFiles();
    if (m_proc >= 0)
        ::close(m_proc);
}

bool ProcTable::open()
{
    if (m_proc >= 0)
        return true;
    m_proc = ::open(m_root.path("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_proc < 0)
        return false;
    struct statfs fs {};
    m_isProcfs = ::fstatfs(m_proc, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    m_systemProc = m_isProcfs && m_root.isSystemRoot();
    return true;
}

std::optional<std::uint64_t> ProcTable::runtimeOf(Entry &entry) const
{
    if (!m_systemProc)
        return std::nullopt;
    return ProcessClock::runtimeNs(entry.pid, entry.clock);
}

void ProcTable::setKeepFilesOpen(bool keep)
{
    m_keep = keep;
    if (!keep)
        closeKeptFiles();
}

void ProcTable::closeKeptFiles()
{
    for (Entry &entry : m_entries)
        closeFiles(entry);
    closeKeptFile(m_meminfo);
}

std::size_t ProcTable::keptFileCount() const
{
    std::size_t count = m_meminfo >= 0 ? 1 : 0;
    for (const Entry &entry : m_entries)
        count +=
            static_cast<std::size_t>(std::count_if(entry.fds.begin(), entry.fds.end(), [](int fd) { return fd >= 0; }));
    return count;
}

void ProcTable::closeFiles(Entry &entry)
{
    for (int &fd : entry.fds)
        closeKeptFile(fd);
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

std::optional<std::string_view> ProcTable::readWhole(int fd)
{
    std::size_t len = 0;
    for (;;) {
        if (len == m_buf.size())
            m_buf.resize(m_buf.size() * 2);
        const std::size_t want = m_buf.size() - len;
        // From the start every time: a kept file of /proc gives the process's figures as they are now.
        const ssize_t n = ::pread(fd, m_buf.data() + len, want, static_cast<off_t>(len));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastErrno = errno;
            return std::nullopt;
        }
        len += static_cast<std::size_t>(n);
        // procfs hands out a file's whole text unless the buffer is full, so a short read is the end; this saves
        // one system call per file.
        if (static_cast<std::size_t>(n) < want)
            break;
    }
    return std::string_view(m_buf.data(), len);
}

std::optional<std::string_view> ProcTable::readPidFile(std::int32_t pid, const char *name)
{
    if (!open())
        return std::nullopt;
    char rel[64];
    const int fd = ::openat(m_proc, pidPath(rel, pid, name), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastErrno = errno;
        return std::nullopt;
    }
    const auto text = readWhole(fd);
    ::close(fd);
    return text;
}

std::optional<std::string_view> ProcTable::readEntryFile(Entry &entry, File file)
{
    const auto bit = static_cast<std::uint8_t>(1u << file);
    entry.readNow |= bit;
    int &kept = entry.fds[file];
    if (kept >= 0) {
        if (const auto text = readWhole(kept))
            return text;
        // Its process has ended (the pid may be another's by now) or it refuses us now.
        const int error = m_lastErrno;
        closeKeptFile(kept);
        m_lastErrno = error;
        return std::nullopt;
    }
    if (!open())
        return std::nullopt;
    char rel[64];
    const int fd = ::openat(m_proc, pidPath(rel, entry.pid, fileNames[file]), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastErrno = errno;
        return std::nullopt;
    }
    const auto text = readWhole(fd);
    // Only a file that is read pass after pass is worth a descriptor.
    if (text && m_keep && m_isProcfs && (entry.readBefore & bit) && reserveKeptFile())
        kept = fd;
    else
        ::close(fd);
    return text;
}

ProcTable::Entry &ProcTable::carry(std::int32_t pid)
{
    while (m_entryCursor < m_entries.size() && m_entries[m_entryCursor].pid < pid)
        closeFiles(m_entries[m_entryCursor++]); // ended
    if (m_entryCursor < m_entries.size() && m_entries[m_entryCursor].pid == pid) {
        Entry &old = m_entries[m_entryCursor++];
        // A file the previous pass did not read is not being read pass after pass any more.
        for (std::size_t f = 0; f < fileCount; ++f) {
            if (!(old.readNow & (1u << f)))
                closeKeptFile(old.fds[f]);
        }
        old.readBefore = old.readNow;
        old.readNow = 0;
        m_nextEntries.push_back(std::move(old));
        old.fds.fill(-1);
    } else {
        m_nextEntries.emplace_back().pid = pid;
    }
    return m_nextEntries.back();
}

ProcTable::Entry *ProcTable::entryOf(std::int32_t pid)
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), pid,
                                     [](const Entry &e, std::int32_t p) { return e.pid < p; });
    return it != m_entries.end() && it->pid == pid ? &*it : nullptr;
}

std::optional<bool> ProcTable::swapInUse()
{
    if (!open())
        return std::nullopt;
    std::optional<std::string_view> text;
    if (m_meminfo >= 0) {
        text = readWhole(m_meminfo);
        if (!text)
            closeKeptFile(m_meminfo);
    }
    if (!text) {
        const int fd = ::openat(m_proc, "meminfo", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        text = readWhole(fd);
        if (text && m_keep && m_isProcfs && reserveKeptFile())
            m_meminfo = fd;
        else
            ::close(fd);
    }
    const auto used = text ? ProcFiles::swapUsedKb(*text) : std::nullopt;
    if (!used)
        return std::nullopt;
    return *used > 0;
}

bool ProcTable::read(std::vector<LibProc::Kinfo> &out)
{
    out.clear();
    m_oldestInCgroup.clear();
    ++m_pass;
    m_nextEntries.clear();
    m_entryCursor = 0;
    if (!listPids()) {
        closeKeptFiles();
        m_entries.clear();
        return false;
    }
    // With no swap in use no process has any, and statm gives the rest of the footprint for a fraction of
    // status's cost. Unknown counts as in use.
    const bool swapUsed = swapInUse().value_or(true);

    ProcFiles::Stat stat;
    ProcFiles::Statm statm;
    ProcFiles::Status status;
    const auto drop = [this] {
        closeFiles(m_nextEntries.back());
        m_nextEntries.pop_back();
    };
    for (const std::int32_t pid : m_pids) {
        Entry &e = carry(pid);
        const bool statKept = e.fds[statFile] >= 0;
        auto statText = readEntryFile(e, statFile);
        if (!statText && statKept) {
            // The process of the kept files has ended; the pid may be a new process's already.
            closeFiles(e);
            statText = readEntryFile(e, statFile);
        }
        const std::uint64_t sampledAt = m_clock ? m_clock() : static_cast<std::uint64_t>(MonoClock::nowNanos());
        if (!statText || !ProcFiles::parseStat(*statText, stat) || stat.pid != pid) {
            drop();
            continue;
        }
        if (e.seen && e.startTicks != stat.startTicks) {
            // Another process under the same pid: nothing known of the old one applies.
            closeFiles(e);
            e = Entry{};
            e.pid = pid;
            e.readNow = 1u << statFile;
        }
        e.startTicks = stat.startTicks;
        // Before the storage counters are read (after the pass): work done after this moves it for the next pass.
        e.runtime = runtimeOf(e);
        // The name points into the buffer that the next read reuses: turn it into text first.
        if (!e.seen || e.rawComm != stat.comm) {
            // A new name most often means a new program (exec), which may run as someone else.
            e.uid.reset();
            e.ioRefusedAt.reset();
            e.rawComm.assign(stat.comm);
            e.comm = QString::fromUtf8(stat.comm.data(), static_cast<qsizetype>(stat.comm.size()));
        }

        LibProc::Kinfo &k = out.emplace_back();
        k.pid = pid;
        k.ppid = stat.ppid;
        k.comm = e.comm;
        k.stat = ProcFiles::stateCode(stat.state);
        k.flags = static_cast<std::int32_t>(stat.flags);
        k.nice = stat.nice;
        k.start = m_bootTime + static_cast<double>(stat.startTicks) / m_ticksPerSecond;
        k.hasUsage = stat.hasUsage;
        k.cpuTicks = stat.utimeTicks + stat.stimeTicks;
        k.sampledAt = sampledAt;
        k.threads = stat.threads;

        // A kernel thread runs as root and has no memory of its own.
        if (!(stat.flags & ProcFiles::kernelThreadFlag)) {
            bool needStatus = swapUsed || !e.uid || (m_pass + static_cast<std::uint64_t>(pid)) % uidRecheckPasses == 0;
            if (!needStatus) {
                const auto text = readEntryFile(e, statmFile);
                if (text && ProcFiles::parseStatm(*text, statm))
                    k.footprint =
                        (statm.residentPages > statm.sharedPages ? statm.residentPages - statm.sharedPages : 0) *
                        m_pageSize;
                else
                    needStatus = true;
            }
            if (needStatus) {
                const auto text = readEntryFile(e, statusFile);
                if (!text || !ProcFiles::parseStatus(*text, status)) {
                    out.pop_back();
                    drop();
                    continue;
                }
                e.uid = status.uid;
                k.footprint = (status.rssAnonKb + status.vmSwapKb) * 1024;
            }
            k.uid = *e.uid;
        }
        e.seen = true;
    }
    while (m_entryCursor < m_entries.size())
        closeFiles(m_entries[m_entryCursor++]);
    std::swap(m_entries, m_nextEntries);
    m_nextEntries.clear();
    return true;
}

std::optional<std::size_t> ProcTable::countProcesses()
{
    if (!listPids())
        return std::nullopt;
    return m_pids.size();
}

std::optional<ProcFiles::Io> ProcTable::io(std::int32_t pid)
{
    ProcFiles::Io io;
    Entry *entry = entryOf(pid);
    if (!entry) {
        const auto text = readPidFile(pid, "io");
        if (!text || !ProcFiles::parseIo(*text, io))
            return std::nullopt;
        return io;
    }
    // Another user's counters stay refused; asking every pass would cost a failed open per process.
    if (entry->ioRefusedAt && m_pass - *entry->ioRefusedAt < refusedRetryPasses)
        return std::nullopt;
    if (entry->runtime && entry->ioRuntime == entry->runtime)
        return entry->io; // it hasn't run
    entry->ioRuntime.reset();
    const auto text = readEntryFile(*entry, ioFile);
    if (!text) {
        if (m_lastErrno == EACCES || m_lastErrno == EPERM)
            entry->ioRefusedAt = m_pass;
        return std::nullopt;
    }
    entry->ioRefusedAt.reset();
    if (!ProcFiles::parseIo(*text, io))
        return std::nullopt;
    entry->io = io;
    entry->ioRuntime = entry->runtime;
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
