#include "platform/ProcTable.h"

#include "platform/MonoClock.h"
#include "proc/PeakCapacity.h"
#include "proc/ProcText.h"
#include "proc/ProcessClock.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

namespace corvint {

namespace {

constexpr const char *fileNames[] = {"stat", "statm", "status", "io"};

// Whether the /proc of this tree is mounted to show each user only the processes they may look into.
bool hidesProcesses(const FsRoot &root)
{
    const auto text = root.readFile("/proc/self/mountinfo");
    if (!text)
        return false;
    for (const std::string_view line : ProcText::lines(*text)) {
        // "21 27 0:20 / /proc rw,relatime - proc proc rw,hidepid=invisible"
        const auto f = ProcText::fields(line);
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || f[4] != "/proc" || f.end() - dash < 4 || dash[1] != "proc")
            continue;
        for (std::string_view options = dash[3]; !options.empty();) {
            const std::size_t comma = std::min(options.find(','), options.size());
            const std::string_view option = options.substr(0, comma);
            if (option.substr(0, 8) == "hidepid=" && option != "hidepid=0" && option != "hidepid=off")
                return true;
            options.remove_prefix(std::min(comma + 1, options.size()));
        }
    }
    return false;
}

} // namespace

ProcTable::ProcTable(FsRoot root) : m_root(std::move(root)), m_proc(m_root), m_dents(4096), m_cgroups(m_root)
{
    m_bootTime = LibProc::bootTime(m_root);
    m_ticksPerSecond = 1e9 / LibProc::ticksToNanos();
    const long page = ::sysconf(_SC_PAGESIZE);
    m_pageSize = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

ProcTable::~ProcTable()
{
    closeKeptFiles();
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
    ProcDir::closeKept(m_meminfo);
    m_exitWatch.clear();
}

std::size_t ProcTable::keptFileCount() const
{
    std::size_t count = (m_meminfo >= 0 ? 1 : 0) + m_exitWatch.size();
    for (const Entry &entry : m_entries)
        count +=
            static_cast<std::size_t>(std::count_if(entry.fds.begin(), entry.fds.end(), [](int fd) { return fd >= 0; }));
    return count;
}

void ProcTable::closeFiles(Entry &entry)
{
    for (int &fd : entry.fds)
        ProcDir::closeKept(fd);
}

bool ProcTable::listPids()
{
    m_pids.clear();
    if (!m_proc.forEachPid([this](std::int32_t pid) { m_pids.push_back(pid); })) {
        m_pids.clear();
        return false;
    }
    // /proc lists pids in ascending order; other trees (fixtures) do not.
    if (!std::is_sorted(m_pids.begin(), m_pids.end()))
        std::sort(m_pids.begin(), m_pids.end());
    return true;
}

std::optional<std::string_view> ProcTable::readEntryFile(Entry &entry, File file, bool everyPass, bool refresh)
{
    everyPass = everyPass || entry.readAt[file] + 1 == m_pass;
    entry.readAt[file] = m_pass;
    m_everyPassReads += everyPass ? 1 : 0;
    const bool settled = m_pass - entry.firstPass >= keepFromPass;
    const bool keep =
        m_keep && settled && entry.fds[file] < 0 && (everyPass || m_keepOccasional || (refresh && refreshRoom()));
    return m_proc.readKept(entry.fds[file], entry.pid, fileNames[file], keep);
}

bool ProcTable::refreshRoom(std::size_t more) const
{
    return ProcDir::keptFileBudgetHolds(static_cast<std::size_t>(ProcDir::keptFileCount()) + m_refreshReserve + more);
}

ProcTable::Entry &ProcTable::carry(std::int32_t pid)
{
    while (m_entryCursor < m_entries.size() && m_entries[m_entryCursor].pid < pid)
        closeFiles(m_entries[m_entryCursor++]); // ended
    if (m_entryCursor < m_entries.size() && m_entries[m_entryCursor].pid == pid) {
        Entry &old = m_entries[m_entryCursor++];
        const std::uint64_t idle = m_keepOccasional ? keptIdlePasses : 1;
        for (std::size_t f = 0; f < fileCount; ++f) {
            const std::uint64_t unread = m_pass - old.readAt[f];
            // The memory file of a refresh is read again at the next one, idleRefreshPasses passes on, and gives way
            // when the files read every pass need the room.
            const bool refreshFile = f == statmFile || f == statusFile;
            if (unread > idle && (!refreshFile || unread > m_idleRefreshPasses || !refreshRoom(0)))
                ProcDir::closeKept(old.fds[f]);
        }
        m_nextEntries.push_back(std::move(old));
        old.fds.fill(-1);
    } else {
        Entry &fresh = m_nextEntries.emplace_back();
        fresh.pid = pid;
        fresh.firstPass = m_pass;
    }
    return m_nextEntries.back();
}

ProcTable::Entry *ProcTable::entryOf(std::int32_t pid)
{
    return const_cast<Entry *>(std::as_const(*this).entryOf(pid));
}

const ProcTable::Entry *ProcTable::entryOf(std::int32_t pid) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), pid,
                                     [](const Entry &e, std::int32_t p) { return e.pid < p; });
    return it != m_entries.end() && it->pid == pid ? &*it : nullptr;
}

std::optional<bool> ProcTable::readSwapInUse()
{
    const auto text = m_proc.readKept(m_meminfo, "meminfo", m_keep);
    const auto used = text ? ProcFiles::swapUsedKb(*text) : std::nullopt;
    if (!used)
        return std::nullopt;
    return *used > 0;
}

bool ProcTable::listPidsUnlessUnchanged(const std::optional<KernelStats::TaskCounters> &before)
{
    if (!m_hidesProcesses)
        m_hidesProcesses = hidesProcesses(m_root);
    if (before && m_countedAt == before && !*m_hidesProcesses)
        return true;
    if (!listPids()) {
        m_countedAt.reset();
        return false;
    }
    m_countedAt = before;
    m_lastCount = m_pids.size();
    return true;
}

ProcTable::Look ProcTable::lookAt(const Entry &entry) const
{
    // A process under a reused pid has a clock of its own that would have to stop at the old one's nanosecond; one that
    // has never run could share its 0, unless the watch on it says it has not ended.
    if (!entry.seen || !entry.runtime || (*entry.runtime == 0 && !m_exitWatch.holds(entry.pid)) ||
        entry.readRuntime != entry.runtime)
        return Look::whole;
    if (!parentHolds(entry))
        return Look::whole;
    // The processes of the table's first pass take turns by pid, so that their refreshes spread over the passes. One
    // listed later is due every that many passes after the pass that first listed it, which read it whole: a build's
    // processes mostly end before their first turn, which a turn by pid would give many of a pass after that read.
    const std::uint64_t turn =
        entry.firstPass == 1 ? m_pass + static_cast<std::uint64_t>(entry.pid) : m_pass - entry.firstPass;
    if (turn % m_idleRefreshPasses == 0)
        return Look::refresh;
    return Look::asLastRead;
}

bool ProcTable::parentHolds(const Entry &entry) const
{
    // The kernel hands the children of a process that ends to another without their running.
    const std::int32_t parent = entry.last.ppid;
    if (parent <= 0)
        return true;
    if (!std::binary_search(m_pids.begin(), m_pids.end(), parent))
        return false;
    // Its pid may have gone to a later process since: a parent started before its child. The entries of lower pids
    // are this pass's, those above still the last pass's.
    const auto &entries = parent < entry.pid ? m_nextEntries : m_entries;
    const auto it = std::lower_bound(entries.begin(), entries.end(), parent,
                                     [](const Entry &e, std::int32_t p) { return e.pid < p; });
    return it != entries.end() && it->pid == parent && it->seen && it->startTicks <= entry.startTicks;
}

bool ProcTable::readMemory(Entry &e, LibProc::Kinfo &k, bool everyPass, bool swapUsed, bool refresh)
{
    const std::int32_t pid = e.pid;
    // A refresh meets a process that has not run since its last whole read, whose owner can have changed only where it
    // ran after the owner was last read.
    const bool ownerDue = !e.uid || (refresh ? e.ownerRuntime != e.runtime
                                             : (m_pass + static_cast<std::uint64_t>(pid)) % uidRecheckPasses == 0);
    // The kernel's own /proc gives the owner without status; a fixture tree's folders are anyone's.
    const bool ownerFromFolder = m_proc.isProcfs();
    bool needStatus = swapUsed || (ownerDue && !ownerFromFolder);
    if (!needStatus) {
        ProcFiles::Statm statm;
        const auto text = readEntryFile(e, statmFile, everyPass, refresh);
        if (text && ProcFiles::parseStatm(*text, statm))
            k.footprint = statm.anonymousBytes(m_pageSize);
        else
            needStatus = true;
    }
    if (needStatus) {
        ProcFiles::Status status;
        const auto text = readEntryFile(e, statusFile, everyPass && swapUsed, refresh && swapUsed);
        if (!text || !ProcFiles::parseStatus(*text, status))
            return false;
        e.uid = status.uid;
        e.ownerRuntime = e.runtime;
        e.ownerReadAt = m_pass;
        k.footprint = status.memoryBytes();
        // Read for the owner this time, status stood in for statm, whose kept descriptor stays for its next read.
        if (!swapUsed && e.fds[statmFile] >= 0)
            e.readAt[statmFile] = m_pass;
    } else if (ownerDue) {
        const auto owner = m_proc.folderOwner(pid);
        if (!owner)
            return false;
        e.uid = *owner;
        e.ownerRuntime = e.runtime;
        e.ownerReadAt = m_pass;
    }
    k.uid = *e.uid;
    return true;
}

bool ProcTable::refresh(Entry &e, LibProc::Kinfo &k, bool swapUsed)
{
    if (!(static_cast<std::uint32_t>(k.flags) & ProcFiles::kernelThreadFlag) &&
        !readMemory(e, k, false, swapUsed, true))
        return false;
    e.last.footprint = k.footprint;
    e.last.uid = k.uid;
    return true;
}

bool ProcTable::readPriority(Entry &e, LibProc::Kinfo &k)
{
    // Another process may renice it; the kernel answers for any process without a permission check or a file.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(e.pid));
    if (nice == -1 && errno != 0)
        return false;
    k.nice = nice;
    e.last.nice = nice;
    return true;
}

void ProcTable::setRefreshPriority(bool refresh)
{
    if (refresh && !m_refreshPriority)
        m_priorityStale = true;
    m_refreshPriority = refresh;
}

std::optional<std::uint64_t> ProcTable::ownerReadAt(std::int32_t pid) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), pid,
                                     [](const Entry &e, std::int32_t p) { return e.pid < p; });
    if (it == m_entries.end() || it->pid != pid || it->ownerReadAt == 0)
        return std::nullopt;
    return it->ownerReadAt;
}

bool ProcTable::readWhole(Entry &e, LibProc::Kinfo &k, bool everyPass, bool swapUsed)
{
    const std::int32_t pid = e.pid;
    const bool statKept = e.fds[statFile] >= 0;
    auto statText = readEntryFile(e, statFile, everyPass);
    if (!statText && statKept) {
        // The process of the kept files has ended; the pid may be a new process's already.
        closeFiles(e);
        statText = readEntryFile(e, statFile, everyPass);
    }
    const std::uint64_t sampledAt = m_clock ? m_clock() : static_cast<std::uint64_t>(MonoClock::nowNanos());
    ProcFiles::Stat stat;
    if (!statText || !ProcFiles::parseStat(*statText, stat) || stat.pid != pid)
        return false;
    if (e.seen && e.startTicks != stat.startTicks) {
        // Another process under the same pid: nothing known of the old one applies.
        closeFiles(e);
        const std::optional<std::uint64_t> runtime = e.runtime;
        const std::optional<clockid_t> clock = e.clock;
        e = Entry{};
        e.pid = pid;
        e.runtime = runtime;
        e.clock = clock;
        e.readAt[statFile] = m_pass;
        e.firstPass = m_pass;
    }
    e.startTicks = stat.startTicks;
    // The name points into the buffer that the next read reuses: turn it into text first.
    if (!e.seen || e.rawComm != stat.comm) {
        // A new name most often means a new program (exec), which may run as someone else.
        e.uid.reset();
        e.ioRefusedAt.reset();
        e.rawComm.assign(stat.comm);
        k.comm = QString::fromUtf8(stat.comm.data(), static_cast<qsizetype>(stat.comm.size()));
    } else {
        k.comm = e.last.comm;
    }

    k.pid = pid;
    k.ppid = stat.ppid;
    k.stat = ProcFiles::stateCode(stat.state);
    k.flags = static_cast<std::int32_t>(stat.flags);
    k.nice = stat.nice;
    k.start = m_bootTime + static_cast<double>(stat.startTicks) / m_ticksPerSecond;
    k.hasUsage = stat.hasUsage;
    k.cpuTicks = stat.utimeTicks + stat.stimeTicks;
    k.sampledAt = sampledAt;
    k.threads = stat.threads;

    // A kernel thread runs as root and has no memory of its own.
    if (!(stat.flags & ProcFiles::kernelThreadFlag) && !readMemory(e, k, everyPass, swapUsed, false))
        return false;
    e.readRuntime = e.runtime;
    e.last = k;
    e.seen = true;
    return true;
}

bool ProcTable::read(std::vector<LibProc::Kinfo> &out, const std::optional<KernelStats::TaskCounters> &before,
                     bool whole, std::optional<bool> swapInUse)
{
    out.clear();
    // Cut against what the last pass filled, not the empty table: refilled every pass, it would rehash every pass.
    const std::size_t lastCgroups = m_oldestInCgroup.size();
    m_oldestInCgroup.clear();
    if (PeakCapacity::isSlack(m_oldestInCgroup.bucket_count(), lastCgroups))
        m_oldestInCgroup.rehash(lastCgroups);
    ++m_pass;
    m_cgroups.startPass();
    m_reused = 0;
    m_nextEntries.clear();
    m_entryCursor = 0;
    if (!listPidsUnlessUnchanged(before)) {
        closeKeptFiles();
        m_entries.clear();
        return false;
    }
    if (m_keep) {
        ProcDir::refreshKeptFileBudget();
        m_keepOccasional = ProcDir::keptFileBudgetHolds(fileCount * m_pids.size() + m_exitWatch.size());
    }
    m_refreshReserve = m_everyPassReads;
    m_everyPassReads = 0;
    // With no swap in use no process has any, and statm gives the rest of the footprint for a fraction of status's
    // cost. Unknown counts as in use.
    if (!swapInUse)
        swapInUse = readSwapInUse();
    const bool swapUsed = swapInUse.value_or(true);
    // The clocks tell the storage counters, and the processes, that can be taken as they were.
    const bool clocked = m_proc.isSystemProc() && (m_keep || m_idleRefreshPasses > 1);
    const bool mayReuse = clocked && !whole && m_idleRefreshPasses > 1;
    // Where a pass may pass over a process, a file counts as read every pass only when the last pass read it too.
    const bool everyPass = !mayReuse;
    // Once for every watched process, after the listing: one that ends after this shows at the next pass.
    m_exitWatch.poll();

    // A pid of the listing that can't be read has ended: the counters missed a change, so the next pass lists again.
    const auto dropEnded = [this] {
        closeFiles(m_nextEntries.back());
        m_nextEntries.pop_back();
        m_countedAt.reset();
    };
    for (const std::int32_t pid : m_pids) {
        Entry &e = carry(pid);
        // Before its files: what it does after this moves the clock for the next pass.
        bool gone = false;
        e.runtime = clocked ? ProcessClock::runtimeNs(pid, e.clock, &gone) : std::nullopt;
        if (m_runtimeFilter && clocked)
            e.runtime = m_runtimeFilter(pid, e.runtime);
        if (gone) {
            // Ended since the listing, as a build's short-lived processes often have: its files would only refuse.
            dropEnded();
            continue;
        }
        const Look look = mayReuse ? lookAt(e) : Look::whole;
        if (look != Look::whole) {
            LibProc::Kinfo &k = out.emplace_back(e.last);
            k.sampledAt = m_clock ? m_clock() : static_cast<std::uint64_t>(MonoClock::nowNanos());
            const bool priorityDue = m_refreshPriority && (look == Look::refresh || m_priorityStale);
            if ((!priorityDue || readPriority(e, k)) && (look == Look::asLastRead || refresh(e, k, swapUsed))) {
                ++m_reused;
                continue;
            }
            // Ended since its clock was read.
            out.pop_back();
            dropEnded();
            continue;
        }
        // Opened before its stat, so that a watch quiet at the next pass proves the stat was of the watched process.
        if (mayReuse && e.runtime == 0u && !m_exitWatch.holds(pid)) {
            m_exitWatch.remove(pid);
            m_exitWatch.add(pid);
        }
        LibProc::Kinfo &k = out.emplace_back();
        if (!readWhole(e, k, everyPass, swapUsed)) {
            out.pop_back();
            dropEnded();
        }
    }
    m_priorityStale = false;
    while (m_entryCursor < m_entries.size())
        closeFiles(m_entries[m_entryCursor++]);
    std::swap(m_entries, m_nextEntries);
    m_nextEntries.clear();
    // A process that ended or ran needs its watch no more.
    m_exitWatch.keepOnly([this](std::int32_t pid) {
        const Entry *entry = entryOf(pid);
        return entry && entry->runtime == 0u;
    });
    const std::size_t room = m_room.note(m_entries.size());
    PeakCapacity::fit(m_entries, room);
    PeakCapacity::fitSpare(m_nextEntries, room);
    PeakCapacity::fit(m_pids, room);
    return true;
}

std::size_t ProcTable::heldCapacity() const
{
    return m_entries.capacity() + m_nextEntries.capacity() + m_pids.capacity() + m_oldestInCgroup.bucket_count();
}

std::optional<std::size_t> ProcTable::countProcesses(const std::optional<KernelStats::TaskCounters> &before)
{
    if (!listPidsUnlessUnchanged(before))
        return std::nullopt;
    return m_lastCount;
}

std::optional<ProcFiles::Io> ProcTable::io(std::int32_t pid)
{
    ProcFiles::Io io;
    Entry *entry = entryOf(pid);
    if (!entry) {
        const auto text = m_proc.read(pid, "io");
        if (!text || !ProcFiles::parseIo(*text, io))
            return std::nullopt;
        return io;
    }
    // Another user's counters stay refused; asking every pass would cost a failed open per process.
    if (entry->ioRefusedAt && m_pass - *entry->ioRefusedAt < refusedRetryPasses)
        return std::nullopt;
    // One that has never run is the process of the last io read where this pass read it whole or its watch held it.
    if (entry->runtime && entry->ioRuntime == entry->runtime &&
        (*entry->runtime > 0 || entry->readAt[statFile] == m_pass || m_exitWatch.holds(pid)))
        return entry->io; // it hasn't run
    entry->ioRuntime.reset();
    const auto text = readEntryFile(*entry, ioFile, false);
    if (!text) {
        if (m_proc.lastError() == EACCES || m_proc.lastError() == EPERM)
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

std::optional<QString> ProcTable::path(std::int32_t pid, bool *ended)
{
    if (ended)
        *ended = false;
    if (!m_proc.open())
        return std::nullopt;
    char rel[32];
    *std::to_chars(rel, rel + 16, pid).ptr = '\0';
    std::strcat(rel, "/exe");
    char target[4096];
    const ssize_t n = ::readlinkat(m_proc.fd(), rel, target, sizeof target);
    if (n < 0 && errno == ENOENT && ended && m_proc.isSystemProc()) {
        std::optional<clockid_t> clock;
        ProcessClock::runtimeNs(pid, clock, ended);
    }
    // A full buffer may be a cut path: no path rather than a wrong one.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return std::nullopt;
    const std::string_view link = ProcFiles::executablePath(std::string_view(target, static_cast<std::size_t>(n)));
    if (link.empty())
        return std::nullopt;
    return QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size()));
}

std::optional<QStringList> ProcTable::arguments(std::int32_t pid)
{
    const auto text = m_proc.read(pid, "cmdline");
    if (!text)
        return std::nullopt;
    QStringList args;
    // Invalid UTF-8 is replaced.
    for (const std::string_view arg : ProcFiles::splitCmdline(*text))
        args.push_back(QString::fromUtf8(arg.data(), static_cast<qsizetype>(arg.size())));
    return args;
}

std::optional<int> ProcTable::openFileCount(std::int32_t pid)
{
    const int fd = m_proc.openDir(pid, "fd");
    if (fd < 0)
        return std::nullopt;
    int count = 0;
    const bool ok = DirEntries::forEach(fd, m_dents, [&count](const char *name, std::uint64_t) {
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            ++count;
        return true;
    });
    ::close(fd);
    if (!ok || count < 1)
        return std::nullopt;
    return count;
}

const std::shared_ptr<const CgroupFolders::Folder> *ProcTable::inheritedCgroup(const Entry &entry) const
{
    // Deep enough for a build's make, shell, driver and compiler.
    constexpr int mostGenerations = 8;
    const Entry *child = &entry;
    for (int generation = 0; generation < mostGenerations; ++generation) {
        const Entry *parent = child->last.ppid > 0 ? entryOf(child->last.ppid) : nullptr;
        if (!parent || !parent->seen || parent->startTicks > child->startTicks)
            return nullptr;
        if (parent->cgroup)
            return &parent->cgroup;
        child = parent;
    }
    return nullptr;
}

void ProcTable::planListings()
{
    m_plannedPass = m_pass;
    m_listed.clear();
    struct Count {
        std::size_t fresh = 0;
        std::size_t known = 0;
    };
    std::unordered_map<std::string_view, Count> counts;
    for (const Entry &e : m_entries) {
        if (e.firstPass != m_pass || (static_cast<std::uint32_t>(e.last.flags) & ProcFiles::kernelThreadFlag))
            continue;
        if (const auto *cgroup = inheritedCgroup(e))
            ++counts[(*cgroup)->path].fresh;
    }
    std::erase_if(counts, [](const auto &count) { return count.second.fresh < listingLeastProcesses; });
    if (counts.empty())
        return;
    for (const Entry &e : m_entries) {
        if (e.cgroup)
            if (const auto it = counts.find(e.cgroup->path); it != counts.end())
                ++it->second.known;
    }
    for (const auto &[folder, count] : counts) {
        if (count.fresh * listingMembersPerProcess >= count.known + count.fresh)
            m_listed.emplace_back(folder);
    }
}

std::int32_t ProcTable::responsible(const LibProc::Kinfo &process, const std::vector<LibProc::Kinfo> &table)
{
    if (static_cast<std::uint32_t>(process.flags) & ProcFiles::kernelThreadFlag)
        return 2;
    if (m_plannedPass != m_pass)
        planListings();
    Entry *entry = entryOf(process.pid);
    if (entry && entry->last.start != process.start)
        entry = nullptr; // not the process of this table
    std::shared_ptr<const CgroupFolders::Folder> cgroup;
    const auto *inherited = entry && !m_listed.empty() ? inheritedCgroup(*entry) : nullptr;
    if (inherited && std::find(m_listed.begin(), m_listed.end(), (*inherited)->path) != m_listed.end() &&
        m_cgroups.holds((*inherited)->path, process.pid))
        cgroup = *inherited;
    if (!cgroup) {
        const auto text = m_proc.read(process.pid, "cgroup");
        const auto found = text ? ProcFiles::systemdCgroup(*text) : std::nullopt;
        if (!found) {
            if (entry)
                entry->cgroup.reset();
            return process.pid;
        }
        std::string folder(found->mount);
        folder += found->path;
        cgroup = m_cgroups.intern(std::move(folder), ProcFiles::isAppUnit(found->path));
    }
    if (entry)
        entry->cgroup = cgroup;
    if (!cgroup->appUnit)
        return process.pid;

    const std::string &folder = cgroup->path;
    if (const auto known = m_oldestInCgroup.find(folder); known != m_oldestInCgroup.end())
        return known->second;

    const auto byPid = [&table](std::int32_t pid) -> const LibProc::Kinfo * {
        const auto it = std::lower_bound(table.begin(), table.end(), pid,
                                         [](const LibProc::Kinfo &k, std::int32_t p) { return k.pid < p; });
        return it != table.end() && it->pid == pid ? &*it : nullptr;
    };
    const LibProc::Kinfo *oldest = &process;
    if (const std::vector<std::int32_t> *members = m_cgroups.members(folder)) {
        for (const std::int32_t pid : *members) {
            // A member that started after the table was read is not in it, and can't be the oldest anyway.
            if (const LibProc::Kinfo *member = byPid(pid);
                member && std::tie(member->start, member->pid) < std::tie(oldest->start, oldest->pid))
                oldest = member;
        }
    }
    m_oldestInCgroup.emplace(folder, oldest->pid);
    return oldest->pid;
}

} // namespace corvint
