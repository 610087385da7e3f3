#include "samplers/ProcScanner.h"

#include "proc/PeakCapacity.h"
#include "proc/ProcessClock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace corvint::tools {

ProcScanner::ProcScanner(FsRoot root, ScannerReads reads)
    : m_root(std::move(root)), m_reads(reads), m_proc(m_root), m_taskDents(8 * 1024)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    m_pageSize = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

ProcScanner::~ProcScanner()
{
    for (Known &known : m_known)
        close(known);
    ProcDir::closeKept(m_meminfoFd);
    ProcDir::closeKept(m_loadavgFd);
}

void ProcScanner::close(Known &known)
{
    ProcDir::closeKept(known.statFd);
    ProcDir::closeKept(known.statmFd);
    ProcDir::closeKept(known.schedstatFd);
    closeThreads(known);
}

void ProcScanner::closeThreads(Known &known)
{
    for (ThreadFile &file : known.threadFiles)
        ProcDir::closeKept(file.fd);
    known.threadFiles.clear();
    known.endedNanos = 0;
    known.clockMisses = 0;
}

std::optional<std::string_view> ProcScanner::readKept(int &kept, std::int32_t pid, const char *name)
{
    // Only the system's own /proc: the files of a fixture tree are replaced between reads.
    const bool keep = m_proc.isSystemProc();
    const bool wasKept = kept >= 0;
    const auto text = m_proc.readKept(kept, pid, name, keep);
    // A kept file that fails belonged to a process that has ended; the pid may be another's by now.
    return text || !wasKept ? text : m_proc.readKept(kept, pid, name, keep);
}

std::optional<std::string_view> ProcScanner::readKept(int &kept, const char *rel)
{
    const bool keep = m_proc.isSystemProc();
    const bool wasKept = kept >= 0;
    const auto text = m_proc.readKept(kept, rel, keep);
    return text || !wasKept ? text : m_proc.readKept(kept, rel, keep);
}

std::optional<LoadAverage> ProcScanner::loadAverage()
{
    const auto text = readKept(m_loadavgFd, "loadavg");
    return text ? ProcFiles::loadAverage(*text) : std::nullopt;
}

std::optional<std::uint64_t> ProcScanner::runtimeOf(Known &known, bool &gone)
{
    gone = false;
    if (!m_proc.isSystemProc())
        return std::nullopt;
    const auto runtime = ProcessClock::runtimeNs(known.pid, known.clock, &gone);
    return m_runtimeFilter ? m_runtimeFilter(known.pid, runtime) : runtime;
}

bool ProcScanner::readThread(Known &known, ThreadFile &file)
{
    char name[40];
    std::snprintf(name, sizeof name, "task/%d/schedstat", file.tid);
    file.read = true;
    ++known.threadsRead;
    // A thread that ends between the listing and the read simply drops out.
    const auto text = readKept(file.fd, known.pid, name);
    if (!text) {
        file.tid = -1; // ended
        return false;
    }
    std::uint64_t nanos = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), nanos);
    take(file, ec == std::errc() ? std::optional<std::uint64_t>(nanos) : std::nullopt,
         ProcFiles::schedstatRuns(*text).value_or(0));
    return true;
}

void ProcScanner::take(ThreadFile &file, std::optional<std::uint64_t> nanos, std::uint64_t runs) const
{
    file.read = true;
    file.moved = !nanos || !file.nanos || *file.nanos != *nanos || file.runs != runs;
    if (file.moved)
        file.movedPass = m_passes;
    file.nanos = nanos;
    file.runs = runs;
}

std::optional<std::uint64_t> ProcScanner::runsOfThreads(Known &known, std::optional<std::uint64_t> runtime,
                                                        std::optional<ThreadTimes> leader)
{
    known.threadsRead = 0;
    known.threadsReadPass = m_passes;
    const int task = m_proc.openDir(known.pid, "task");
    if (task < 0) {
        closeThreads(known);
        return std::nullopt;
    }
    m_tids.clear();
    ProcDir::forEachId(
        task, m_taskDents, [this](std::int32_t tid) { m_tids.push_back(tid); }, m_proc.isProcfs(), false);
    ::close(task);
    std::sort(m_tids.begin(), m_tids.end());

    // The listed threads, each with the file kept from the last read and what that read said when the thread was there
    // then (a kept file of a thread that has ended fails, and its tid may be a new thread's by now: it is opened
    // again).
    m_nextThreadFiles.clear();
    auto old = known.threadFiles.begin();
    for (const std::int32_t tid : m_tids) {
        for (; old != known.threadFiles.end() && old->tid < tid; ++old)
            ProcDir::closeKept(old->fd); // ended
        ThreadFile file;
        file.tid = tid;
        if (old != known.threadFiles.end() && old->tid == tid) {
            file = *old;
            (old++)->fd = -1;
        }
        file.read = false;
        m_nextThreadFiles.push_back(file);
    }
    for (; old != known.threadFiles.end(); ++old)
        ProcDir::closeKept(old->fd);
    known.threadFiles.swap(m_nextThreadFiles);
    std::vector<ThreadFile> &files = known.threadFiles;

    // The kernel clocks no other process's single thread for us, but the process's clock is its ended threads' time
    // plus each live thread's (schedstat's first field, and the slice of one on a processor now): when, read after the
    // threads read in this pass, it equals the ended threads' time and the threads' as read now or at their last reads,
    // none of those not read again has been put on a processor since, and their runs stand. Those new or that moved at
    // their last read are read first, then the rest in batches that double, those that moved most lately first, with
    // the clock asked again before each. A process whose extra clock reads keep failing to pay tries them seldom.
    const bool tryClock = runtime && known.clock && (known.clockMisses < 3 || (m_passes + known.pid) % 8 == 0);
    m_order.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].tid == known.pid && leader) {
            // The process's own schedstat, just read, is its leader's.
            ProcDir::closeKept(files[i].fd);
            take(files[i], leader->nanos, leader->runs);
        } else if (!tryClock || files[i].moved || !files[i].nanos)
            readThread(known, files[i]);
        else
            m_order.push_back(i);
    }
    // The threads' time as read now or at their last reads; none when one has gone or gave no time.
    const auto threadsNanos = [&files]() -> std::optional<std::uint64_t> {
        std::uint64_t sum = 0;
        for (const ThreadFile &file : files) {
            if (file.tid < 0 || !file.nanos)
                return std::nullopt;
            sum += *file.nanos;
        }
        return sum;
    };
    std::sort(m_order.begin(), m_order.end(),
              [&files](std::size_t l, std::size_t r) { return files[l].movedPass > files[r].movedPass; });
    bool spared = false;
    bool still = true; // the clock hadn't moved since before the first read at each time it was asked
    std::size_t next = 0;
    for (std::size_t batch = 1; next < m_order.size(); batch *= 2) {
        const std::optional<std::uint64_t> nanos = threadsNanos();
        // A thread gone or unclocked leaves nothing to weigh by the clock: the rest are read as they come.
        std::size_t end = m_order.size();
        if (nanos) {
            const auto clockNow = ProcessClock::runtimeNs(known.pid, known.clock);
            still = still && clockNow == runtime;
            if (clockNow && *clockNow == known.endedNanos + *nanos) {
                spared = true;
                break;
            }
            end = std::min(end, next + batch);
        }
        for (; next < end; ++next)
            readThread(known, files[m_order[next]]);
    }
    if (spared) {
        known.clockMisses = 0;
    } else if (tryClock) {
        // Every thread was read: when the process didn't run meanwhile (its clock didn't move from before the first
        // read to after the last), the part of its clock that no listed thread holds is the ended threads' exactly.
        bool learnt = false;
        if (const std::optional<std::uint64_t> nanos = still ? threadsNanos() : std::nullopt) {
            const auto after = ProcessClock::runtimeNs(known.pid, known.clock);
            if (after && after == runtime && *after >= *nanos && *after - *nanos != known.endedNanos) {
                known.endedNanos = *after - *nanos;
                learnt = true;
            }
        }
        if (learnt)
            known.clockMisses = 0;
        else if (known.clockMisses < 255)
            ++known.clockMisses;
    }

    std::uint64_t runs = 0;
    m_nextThreadFiles.clear();
    for (const ThreadFile &file : files) {
        if (file.tid < 0)
            continue;
        runs += file.runs;
        m_nextThreadFiles.push_back(file);
    }
    known.threadFiles.swap(m_nextThreadFiles);
    return runs;
}

std::uint32_t ProcScanner::threadsReadOf(std::int32_t pid) const
{
    const auto it = std::lower_bound(m_known.begin(), m_known.end(), pid,
                                     [](const Known &known, std::int32_t p) { return known.pid < p; });
    return it != m_known.end() && it->pid == pid && it->threadsReadPass == m_passes ? it->threadsRead : 0;
}

std::optional<std::int64_t> ProcScanner::threadCount(std::int32_t pid)
{
    char rel[32];
    std::snprintf(rel, sizeof rel, "%d/task", pid);
    struct stat st {};
    if (::fstatat(m_proc.fd(), rel, &st, 0) != 0 || st.st_nlink < 3)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_nlink) - 2;
}

ProcScanner::ByClock ProcScanner::readByClock(Known &known, ProcCounters &c, std::optional<std::uint64_t> &runtime)
{
    const std::int32_t pid = known.pid;
    bool fresh = !known.seen;
    const bool wasKept = known.schedstatFd >= 0;
    std::optional<std::string_view> own = m_proc.readKept(known.schedstatFd, pid, "schedstat", true);
    if (!own && wasKept) {
        // The process it was opened for has ended; another may hold the pid now. Its clock is read after its file is
        // open, and its counters after its clock.
        close(known);
        fresh = true;
        if (!m_proc.readKept(known.schedstatFd, pid, "schedstat", true))
            return ByClock::gone;
        bool gone = false;
        runtime = ProcessClock::runtimeNs(pid, known.clock, &gone);
        own = m_proc.readKept(known.schedstatFd, pid, "schedstat", true);
        if (!runtime)
            return ByClock::gone;
    }
    if (!own)
        return ByClock::gone;
    if (known.schedstatFd < 0)
        return ByClock::unkept;
    if (fresh)
        known.life = ++m_lives;

    // The leader's own schedstat holds the runs of the whole process when its time on a processor is the whole
    // process's: no other thread, live or ended, has ever run. Else the threads are counted (two links plus one per
    // thread), and listed when there are several.
    const std::optional<std::uint64_t> runs = ProcFiles::schedstatRuns(*own);
    std::uint64_t leaderNanos = 0;
    const auto [end, ec] = std::from_chars(own->data(), own->data() + own->size(), leaderNanos);
    if (runs && ec == std::errc() && leaderNanos == *runtime) {
        closeThreads(known);
        c.runs = *runs;
        c.threads = 1;
        return ByClock::read;
    }
    // One listed with several threads at its last read is listed again straight away: the listing counts them.
    const std::optional<ThreadTimes> leader =
        runs && ec == std::errc() ? std::optional<ThreadTimes>(ThreadTimes{leaderNanos, *runs}) : std::nullopt;
    if (known.threadFiles.size() > 1) {
        const std::optional<std::uint64_t> threadRuns = runsOfThreads(known, runtime, leader);
        if (!threadRuns || known.threadFiles.empty())
            return ByClock::gone;
        c.runs = *threadRuns;
        c.threads = static_cast<std::int64_t>(known.threadFiles.size());
        return ByClock::read;
    }
    const std::optional<std::int64_t> threads = threadCount(pid);
    if (!threads)
        return ByClock::gone;
    if (runs && *threads == 1) {
        closeThreads(known);
        c.runs = *runs;
    } else {
        c.runs = runsOfThreads(known, runtime, leader).value_or(0);
    }
    c.threads = *threads;
    return ByClock::read;
}

std::optional<TaskMarks> ProcScanner::listingMarks()
{
    if (!m_proc.open())
        return std::nullopt;
    if (!m_ownPidSpace)
        m_ownPidSpace = TaskMarks::ownPidSpace(m_proc.fd());
    if (!*m_ownPidSpace)
        return std::nullopt;
    const auto text = readKept(m_loadavgFd, "loadavg");
    return text ? TaskMarks::parse(*text) : std::nullopt;
}

const std::vector<ProcCounters> &ProcScanner::readAll()
{
    std::vector<ProcCounters> &out = m_out;
    std::vector<std::int32_t> &pids = m_pids;
    ++m_passes;
    out.clear();
    // Read before the listing: a process made after them moves them for the next read, whether it is listed or not.
    const std::optional<TaskMarks> marks = listingMarks();
    m_listedLast = !marks || marks != m_listedAt || m_passes - m_listedPass >= relistEvery;
    if (m_listedLast) {
        pids.clear();
        m_listedAt.reset();
        if (!m_proc.forEachPid([&pids](std::int32_t pid) { pids.push_back(pid); })) {
            pids.clear();
            return out;
        }
        std::sort(pids.begin(), pids.end());
        m_listedAt = marks;
        m_listedPass = m_passes;
    }
    // Once for every watched process, after the listing: one that ends after this shows at the next read.
    m_exitWatch.poll();

    // Read for the first process whose memory is read: a sample in which no process ran reads none. Unknown counts as
    // in use.
    std::optional<bool> swapUsed;
    const auto swapInUse = [&] {
        if (!swapUsed) {
            const auto meminfo = readKept(m_meminfoFd, "meminfo");
            swapUsed = (meminfo ? ProcFiles::swapUsedKb(*meminfo) : std::nullopt).value_or(1) > 0;
        }
        return *swapUsed;
    };

    std::vector<Known> &next = m_next;
    next.clear();
    next.reserve(pids.size());
    std::size_t cursor = 0;
    out.reserve(pids.size());
    for (const std::int32_t pid : pids) {
        while (cursor < m_known.size() && m_known[cursor].pid < pid)
            close(m_known[cursor++]); // ended
        Known known;
        if (cursor < m_known.size() && m_known[cursor].pid == pid) {
            known = std::move(m_known[cursor]);
            m_known[cursor].statFd = m_known[cursor].statmFd = m_known[cursor].schedstatFd = -1;
            m_known[cursor].threadFiles.clear();
            ++cursor;
        }
        known.pid = pid;
        // Before the counters: a thread that runs after this still moves the clock for the next read.
        bool gone = false;
        std::optional<std::uint64_t> runtime = runtimeOf(known, gone);
        if (gone) {
            close(known);
            continue; // ended since the listing
        }
        // The clock of a process under a reused pid starts again from 0 and would have to hit the old one's
        // nanosecond exactly; one that has never run is the one of the last read while its watch holds.
        if (known.seen && runtime && (*runtime > 0 || m_exitWatch.holds(pid)) && known.runtimeNanos == runtime) {
            out.push_back(known.counters);
            next.push_back(std::move(known));
            continue;
        }
        if (!m_reads.stat && !m_reads.memory && runtime && !known.seen && !known.deferred) {
            known.deferred = true;
            ProcCounters listed;
            listed.pid = pid;
            listed.cpuNanos = runtime;
            out.push_back(std::move(listed));
            next.push_back(std::move(known));
            continue;
        }
        // Opened before its files, so that a watch quiet at the next read proves they were the watched process's.
        if (runtime == 0u && !m_exitWatch.holds(pid)) {
            m_exitWatch.remove(pid);
            m_exitWatch.add(pid);
        }

        ProcCounters c;
        c.pid = pid;
        c.cpuNanos = runtime;
        // Nothing in a row needs the memory of a kernel thread, which has none of its own.
        const auto readMemory = [&]() -> bool {
            if (!m_reads.memory || c.kernelThread)
                return true;
            ProcFiles::Statm statm;
            if (!swapInUse()) {
                if (const auto text = readKept(known.statmFd, pid, "statm");
                    text && ProcFiles::parseStatm(*text, statm)) {
                    c.memory = statm.anonymousBytes(m_pageSize);
                    return true;
                }
            }
            const auto status = m_proc.read(pid, "status");
            if (!status)
                return false; // gone
            // The owner isn't needed: the memory lines are read without it.
            ProcFiles::Status parsed;
            ProcFiles::parseStatus(*status, parsed);
            c.memory = parsed.memoryBytes();
            return true;
        };
        const auto record = [&] {
            c.life = known.life;
            known.seen = true;
            known.runtimeNanos = runtime;
            known.runs = c.runs;
            known.counters = c;
            next.push_back(std::move(known));
            out.push_back(std::move(c));
        };

        if (!m_reads.stat && runtime) {
            const ByClock byClock = readByClock(known, c, runtime);
            c.cpuNanos = runtime;
            if (byClock == ByClock::read && readMemory()) {
                record();
                continue;
            }
            if (byClock != ByClock::unkept) {
                close(known);
                continue; // gone
            }
            c = ProcCounters{};
            c.pid = pid;
            c.cpuNanos = runtime;
        }

        ProcFiles::Stat stat;
        const auto parse = [&](const std::optional<std::string_view> &text) {
            return text && ProcFiles::parseStat(*text, stat) && ProcReader::fromStat(stat, c);
        };
        bool ok = parse(readKept(known.statFd, pid, "stat"));
        if (ok && known.seen && c.startTicks != known.startTicks) {
            // Another process under the same pid: the kept files were the old one's.
            close(known);
            ok = parse(readKept(known.statFd, pid, "stat"));
        }
        if (!ok || !readMemory()) {
            close(known);
            continue; // gone
        }

        const bool sameProcess = known.seen && known.startTicks == c.startTicks && known.runtimeNanos;
        if (sameProcess && runtime == known.runtimeNanos) {
            // Not a nanosecond of processor time for any thread: none of them has been put on a processor since.
            c.runs = known.runs;
        } else if (c.threads == 1 && c.state != 'Z') {
            // The only thread is the leader (a zombie leader may have live threads besides).
            const auto schedstat = readKept(known.schedstatFd, pid, "schedstat");
            const auto runs = schedstat ? ProcFiles::schedstatRuns(*schedstat) : std::nullopt;
            if (runs)
                closeThreads(known);
            c.runs = runs ? *runs : runsOfThreads(known, runtime).value_or(0);
        } else {
            ProcDir::closeKept(known.schedstatFd);
            c.runs = runsOfThreads(known, runtime).value_or(0);
        }
        if (!known.seen || known.startTicks != c.startTicks)
            known.life = ++m_lives;
        known.startTicks = c.startTicks;
        record();
        continue;
    }
    while (cursor < m_known.size())
        close(m_known[cursor++]);
    m_known.swap(next);
    next.clear();
    // A process that ended or ran needs its watch no more.
    m_exitWatch.keepOnly([this](std::int32_t pid) {
        const auto it = std::lower_bound(m_known.begin(), m_known.end(), pid,
                                         [](const Known &k, std::int32_t p) { return k.pid < p; });
        return it != m_known.end() && it->pid == pid && it->runtimeNanos == 0u;
    });
    const std::size_t room = m_room.note(m_known.size());
    PeakCapacity::fit(m_known, room);
    PeakCapacity::fitSpare(next, room);
    PeakCapacity::fit(out, room);
    PeakCapacity::fit(pids, room);
    return out;
}

} // namespace corvint::tools
