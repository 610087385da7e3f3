#pragma once

#include "proc/ExitWatch.h"
#include "proc/FsRoot.h"
#include "proc/ProcDir.h"
#include "proc/RecentPeak.h"
#include "samplers/ProcReader.h"
#include "samplers/TaskMarks.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace corvint::tools {

// What the scanner reads of a process beyond its run counts.
struct ScannerReads {
    bool stat = true;
    bool memory = true;
};

// What ProcReader::readAll gives, read again and again for the top stand-in at a fraction of the cost: /proc stays open
// and every file is read relative to it; memory comes from statm while no swap is in use; the run count of a
// single-threaded process comes from its own schedstat, without listing its threads; and a process whose processor time
// (the kernel's nanosecond clock of the whole process, every thread included) has not moved since the last read has not
// run since, so it keeps the run count of that read. (A thread just put on a processor moves the clock at its next tick
// or switch; its run is counted at the next read, not lost.) Nor have its other figures moved: its processor ticks
// follow that clock, only its own threads make or end threads, and its memory (anonymous plus swapped) changes only
// while it runs (short of a debugger writing into it), so such a process gives the counters of that read again without
// its files being read.
// On the system's own /proc (the only place the clock is used too), a process's stat, statm and schedstat (a
// single-threaded one's own, or each thread's) stay open from one read to the next and are read again in place, which
// costs a fraction of opening them, within a quarter of the descriptor limit; so do meminfo and loadavg. Of a process
// with several threads that ran, a thread whose schedstat's time hasn't moved keeps its runs unread where the process's
// clock shows that none of the threads left unread has run since their last reads.
// Without stat (`ScannerReads::stat` off), on the system's own /proc: the processor time is the clock's; a process met
// again is known for the same one by its own schedstat, which, kept open, is bound to the process it was opened for and
// fails once that has ended, whoever holds the pid now (a process whose file can't be kept has its stat read instead);
// and that file alone gives the runs of a process none of whose threads but the leader has ever run, the task folder's
// link count telling one thread from several otherwise. Its state, name, parent, start and memory are then not read,
// and its thread count only where the leader's runs don't suffice (else it counts as one).
// A process whose clock reads 0 has never run, and a new process under its pid could read 0 too: it keeps the counters
// of the last read only while a process descriptor opened for it before that read (ExitWatch) says it has not ended.
// Without stat and memory (the runs alone, on the system's own /proc), a process is first read at the second pass that
// lists it: the first gives it with its clock and no other counter, and no life, so that no interval is taken from it.
// Its first interval would have no figure in any case; what the wait spares is every file of a process that lives for
// a single pass, which is most of what a build starts.
class ProcScanner {
public:
    explicit ProcScanner(FsRoot root = FsRoot(), ScannerReads reads = {});
    ~ProcScanner();
    ProcScanner(const ProcScanner &) = delete;
    ProcScanner &operator=(const ProcScanner &) = delete;

    // Every process, in pid order; a process that vanishes while it is read is left out. Empty when /proc can't be
    // listed. Valid until the next call.
    const std::vector<ProcCounters> &readAll();
    // The load average, through the same kept file.
    std::optional<LoadAverage> loadAverage();
    // How many of the process's thread schedstats the last readAll read (0 for one it didn't list).
    std::uint32_t threadsReadOf(std::int32_t pid) const;
    // Whether the last readAll listed /proc. It lists it again only when the task marks (TaskMarks) moved since the
    // last listing, they can't be read, this /proc is not that of the program's own pid namespace, or the last listing
    // is relistEvery reads old: where /proc hides other users' processes, one can come into view (its owner changed)
    // without the kernel making a task.
    bool listedLast() const { return m_listedLast; }
    static constexpr std::uint64_t relistEvery = 10;

    // For tests: the processor time read of each process goes through this before it is used.
    using RuntimeFilter = std::function<std::optional<std::uint64_t>(std::int32_t pid, std::optional<std::uint64_t>)>;
    void setRuntimeFilter(RuntimeFilter filter) { m_runtimeFilter = std::move(filter); }

private:
    struct ThreadFile {
        std::int32_t tid = 0;
        int fd = -1;
        // What its schedstat said at its last read: time on a processor (when it could be parsed) and runs.
        std::optional<std::uint64_t> nanos;
        std::uint64_t runs = 0;
        bool moved = true;           // at its last read, or new
        std::uint64_t movedPass = 0; // the pass of the read at which it last moved
        bool read = false;           // in this pass
    };
    struct ThreadTimes {
        std::uint64_t nanos = 0;
        std::uint64_t runs = 0;
    };
    struct Known {
        std::int32_t pid = 0;
        std::uint64_t startTicks = 0;
        std::optional<clockid_t> clock;
        std::optional<std::uint64_t> runtimeNanos;
        std::uint64_t runs = 0;
        int statFd = -1;
        int statmFd = -1;
        int schedstatFd = -1;
        std::vector<ThreadFile> threadFiles; // sorted by tid
        // At most the processor time of the threads that have ended (the clock's part that no listed thread's
        // schedstat holds): exact when learnt, and it only grows.
        std::uint64_t endedNanos = 0;
        // Passes in a row whose extra clock reads spared no thread's read nor learnt `endedNanos`.
        std::uint8_t clockMisses = 0;
        std::uint32_t threadsRead = 0;
        std::uint64_t threadsReadPass = 0;
        bool seen = false;
        // Listed once already without a read (see the class's note on deferral).
        bool deferred = false;
        std::uint64_t life = 0;
        // What the last read gave.
        ProcCounters counters;
    };

    // <pid>/<name> through `kept`, which it opens and keeps when it may, or closes when its process has gone.
    std::optional<std::string_view> readKept(int &kept, std::int32_t pid, const char *name);
    std::optional<std::string_view> readKept(int &kept, const char *rel);
    void close(Known &known);
    static void closeThreads(Known &known);
    // `gone`: the kernel has no such process any more.
    std::optional<std::uint64_t> runtimeOf(Known &known, bool &gone);
    // The runs of the process's listed threads, which `known.threadFiles` holds after; none when its task folder can't
    // be opened. `runtime`: the process's clock, read before anything else of it in this pass; `leader`: what the
    // process's own schedstat said, read after it.
    std::optional<std::uint64_t> runsOfThreads(Known &known, std::optional<std::uint64_t> runtime,
                                               std::optional<ThreadTimes> leader = std::nullopt);
    void take(ThreadFile &file, std::optional<std::uint64_t> nanos, std::uint64_t runs) const;
    // Reads the thread's schedstat into `file`; false, and its tid -1, when the thread has ended.
    bool readThread(Known &known, ThreadFile &file);
    // The live threads of a process, from its task folder's link count; none when it has ended.
    std::optional<std::int64_t> threadCount(std::int32_t pid);
    // The marks before a listing; none where they can't tell whether it stands.
    std::optional<TaskMarks> listingMarks();
    enum class ByClock { read, gone, unkept };
    // The counters of a process that ran or is new, without stat. `runtime` is that of the pid's new holder when the
    // known process has ended. `unkept`: its schedstat could not be kept open, so its stat must tell who it is.
    ByClock readByClock(Known &known, ProcCounters &c, std::optional<std::uint64_t> &runtime);

    FsRoot m_root;
    ScannerReads m_reads;
    RuntimeFilter m_runtimeFilter;
    ProcDir m_proc;
    ExitWatch m_exitWatch; // processes that have never run
    std::uint64_t m_lives = 0;
    std::uint64_t m_passes = 0;
    std::uint64_t m_pageSize = 4096;
    std::vector<char> m_taskDents;
    std::vector<std::int32_t> m_tids;
    std::vector<ThreadFile> m_nextThreadFiles;
    std::vector<std::size_t> m_order;
    int m_meminfoFd = -1;
    int m_loadavgFd = -1;
    std::vector<Known> m_known; // sorted by pid
    // Kept from read to read with the room of the last few, so that a sample of thousands of processes neither maps
    // fresh pages nor hands them back.
    std::vector<std::int32_t> m_pids;
    std::optional<TaskMarks> m_listedAt; // read just before m_pids was listed
    std::uint64_t m_listedPass = 0;
    bool m_listedLast = false;
    std::optional<bool> m_ownPidSpace;
    std::vector<Known> m_next;
    std::vector<ProcCounters> m_out;
    RecentPeak m_room; // of the lists above, in processes
};

} // namespace corvint::tools
