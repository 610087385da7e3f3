#pragma once

#include "platform/CgroupFolders.h"
#include "platform/KernelStats.h"
#include "platform/LibProc.h"
#include "proc/ExitWatch.h"
#include "proc/FsRoot.h"
#include "proc/ProcDir.h"
#include "proc/ProcFiles.h"
#include "proc/RecentPeak.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvint {

// A reader of /proc for one owner that reads it again and again (the per-process sampler). It keeps the /proc folder
// open and reads every file relative to it, reuses its buffers from pass to pass, and converts a command name to text
// only when the process (pid and start) or its name is new. Not shareable between threads; make one per user.
//
// A pass reads stat for every process, and for a process with memory of its own (not a kernel thread) statm while no
// swap is in use, status otherwise. The effective uid is read on first sight, after a change of name (an exec) and
// every few passes, so that a process that changes its uid later shows the new owner soon after: from the owner of the
// process's folder on the kernel's /proc (the statm read beside it gives the memory), from status where status is read
// anyway or on a fixture tree.
//
// On the system's own /proc a process that has not run since its files were last read (the kernel's nanosecond clock
// of the whole process, every thread included, has not moved) may be given as that read found it, without a file being
// read: its state, threads, name, owner, processor time and storage work move only while one of its threads runs (a
// process's credentials change only through its own system calls, exec included). What can move without that is read
// again within setIdleRefreshPasses passes: its memory (the kernel may take back pages it gave up, or swap some out)
// from statm or status, its priority (another process may renice it) from the kernel while it is wanted, without its
// stat, and its owner once where it ran after its last owner read. Its parent is read at once, from stat, when the
// parent has gone or its pid is a later process's (a pass later where that pid is above the child's), since the kernel
// hands the children of a process that ends to another.
//
// A process whose clock still reads 0 has never run, and a new process under its pid could read 0 too: it is taken as
// last read only while a process descriptor opened for it before its last whole read (ExitWatch, for up to
// ExitWatch::defaultBound such processes, within the kept-file budget) says it has not ended; otherwise it is read
// whole every pass.
class ProcTable {
public:
    // Passes between two reads of a process's uid while nothing else calls for its status.
    static constexpr std::uint64_t uidRecheckPasses = 5;
    // Passes during which a storage-counter file that refused us is not tried again.
    static constexpr std::uint64_t refusedRetryPasses = 15;
    // Passes after which a kept file that no pass read is closed while the budget could hold every process's files.
    // Longer than the owner's recheck, so the status file read for it stays open between two of them. Otherwise a file
    // not read in the last pass is closed, so the descriptors go to the processes that run.
    static constexpr std::uint64_t keptIdlePasses = 2 * uidRecheckPasses;
    // Passes after the one that first listed a process before its files are kept open. Most of a build's processes
    // end within two passes, and a file kept for one of those costs the kernel more than the opens it saves: each open
    // file of /proc holds a buffer of its own, made anew for each such file and freed at its close.
    static constexpr std::uint64_t keepFromPass = 2;

    explicit ProcTable(FsRoot root = FsRoot());
    ~ProcTable();
    ProcTable(const ProcTable &) = delete;
    ProcTable &operator=(const ProcTable &) = delete;

    const FsRoot &root() const { return m_root; }

    // Nanoseconds of a monotonic clock, read for each process as its stat line is read (Kinfo::sampledAt); by default
    // CLOCK_MONOTONIC.
    using Clock = std::function<std::uint64_t()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // For tests: the processor time a pass reads of each process goes through this before it is used.
    using RuntimeFilter = std::function<std::optional<std::uint64_t>(std::int32_t pid, std::optional<std::uint64_t>)>;
    void setRuntimeFilter(RuntimeFilter filter) { m_runtimeFilter = std::move(filter); }

    // Opening a file of /proc costs several times what reading it again costs. When on, the files of a process listed
    // for keepFromPass passes stay open and are read again in place, within a quarter of the descriptor limit shared by
    // every table of the program (beyond it they are opened for each read); one that no pass has read for
    // keptIdlePasses passes is closed. Only on the kernel's own /proc: a fixture tree is read afresh. Turning it off
    // closes the open files.
    void setKeepFilesOpen(bool keep);
    // Closes the files kept open; later passes open them again.
    void closeKeptFiles();
    std::size_t keptFileCount() const;

    // Every process, sorted by pid, into `out` (whose storage is reused). False, with `out` empty, when /proc cannot be
    // listed. A pid whose stat, or whose status when it is needed, cannot be read has ended and is left out.
    //
    // `before`: the kernel's task counters read after the previous pass's listing and before this one, as for
    // countProcesses: equal to those read before that listing, the pids of that listing are read again without listing
    // /proc (unless it hides processes).
    //
    // `whole`: every process is read from its files, none taken from an earlier read.
    //
    // `swapInUse`: whether this tree's meminfo, read just before, says swap is in use; unknown, the pass reads it.
    bool read(std::vector<LibProc::Kinfo> &out, const std::optional<KernelStats::TaskCounters> &before = std::nullopt,
              bool whole = false, std::optional<bool> swapInUse = std::nullopt);

    // A process that has not run since its last whole read is read again every `passes` passes: those of the table's
    // first pass when (pass + pid) is a multiple of `passes`, staggered by pid, any other every `passes` passes after
    // the pass that first listed it. 1 (the default) reads every process every pass.
    void setIdleRefreshPasses(std::uint64_t passes) { m_idleRefreshPasses = std::max<std::uint64_t>(passes, 1); }
    // Whether the refresh of a process that has not run reads its priority (on by default). Turned on again, the next
    // pass reads the priority of every process it doesn't read whole, so that none shows one from before.
    void setRefreshPriority(bool refresh);
    // Elements the lists kept between passes have room for: about the most processes of the last few passes (see
    // RecentPeak), not the most ever seen.
    std::size_t heldCapacity() const;

    // The processes of the last pass given as an earlier read found them, without a file read.
    std::size_t reusedLastPass() const { return m_reused; }
    // The pass (counted from 1 by this table) that last read the owner of `pid`, of the processes of the last pass.
    std::optional<std::uint64_t> ownerReadAt(std::int32_t pid) const;

    // The number of processes /proc lists, from the listing alone: no process's file is opened. None when /proc cannot
    // be listed.
    //
    // `before`: the kernel's task counters of this tree, read (see SystemSampler::taskCounters) after the listing of
    // the previous count and before this one. Equal to those read before that listing, they say that no task was made
    // or released since, and the count of that listing is given again without listing, unless /proc hides processes
    // from us (hidepid), where a process that changes its owner appears or disappears without either.
    std::optional<std::size_t> countProcesses(const std::optional<KernelStats::TaskCounters> &before = std::nullopt);

    // Bytes read from and written to storage over the process's life; none when refused (another user's process) or
    // gone. A process of the last `read` that refused is asked again only after refusedRetryPasses passes or once it
    // has changed its name. On the system's /proc, a process of the last `read` whose processor time (the kernel's
    // nanosecond clock of the whole process, read by that pass) has not moved since its counters were last read has
    // done no storage work since, and gets those counters again without a read: the kernel counts a process's storage
    // work only while one of its threads runs. (A thread just put on a processor moves the clock at its next tick or
    // switch; what it does is counted at the next pass.) One whose clock reads 0 has never run and gets them again too
    // where that pass read it whole or its process descriptor held it, so it is the process of the last read.
    std::optional<ProcFiles::Io> io(std::int32_t pid);

    // `ended`, when given, says whether a missing link means that the process has ended since it was listed: the kernel
    // no longer knows its processor clock (a zombie has no link but keeps its clock). Only on the system's own /proc.
    std::optional<QString> path(std::int32_t pid, bool *ended = nullptr);
    std::optional<QStringList> arguments(std::int32_t pid);
    std::optional<int> openFileCount(std::int32_t pid);

    // The process that answers for `process`: for a process in an application unit of a user session (see
    // ProcFiles::isAppUnit), the oldest live process of its cgroup among `table`; for a kernel thread, kthreadd (2);
    // otherwise the process itself. `table` is the one `read` gave last; results per cgroup are kept until the next
    // `read`.
    //
    // A process's cgroup is read from its own file, unless the pass lists many new processes whose parent (or nearer
    // ancestor) was seen in one cgroup: that cgroup's member list is then read once, for all of them, and one listed
    // there is taken as in it. A process the list doesn't hold (moved elsewhere, or started in another cgroup) is read
    // from its own file as before.
    std::int32_t responsible(const LibProc::Kinfo &process, const std::vector<LibProc::Kinfo> &table);

    // New processes of one pass under one known cgroup from which a read of its member list pays: at least this many,
    // and at least one for every listingMembersPerProcess members (a member costs the list a line, a process's own
    // file costs it a file).
    static constexpr std::size_t listingLeastProcesses = 4;
    static constexpr std::size_t listingMembersPerProcess = 32;

private:
    enum File : std::uint8_t { statFile, statmFile, statusFile, ioFile, fileCount };
    // How a pass looks at a process: its files read whole, its memory and priority read again over the rest of its
    // last whole read, or that read taken as it stands.
    enum class Look : std::uint8_t { whole, refresh, asLastRead };

    // What is known of one live process from pass to pass.
    struct Entry {
        std::int32_t pid = 0;
        std::uint64_t startTicks = 0;
        std::string rawComm;
        std::optional<std::uint32_t> uid;
        std::optional<std::uint64_t> ioRefusedAt;  // the pass whose io read was refused
        std::optional<clockid_t> clock;            // of the process's processor time
        std::optional<std::uint64_t> runtime;      // processor nanoseconds at the start of this pass's look at it
        std::optional<std::uint64_t> readRuntime;  // the same just before its files were last read whole
        std::optional<std::uint64_t> ioRuntime;    // the same just before `io` was read
        std::optional<std::uint64_t> ownerRuntime; // the same at the pass that last read its owner
        std::uint64_t ownerReadAt = 0;
        std::uint64_t firstPass = 0; // the pass that first listed it
        LibProc::Kinfo last;         // what its last whole read gave
        ProcFiles::Io io;
        std::array<int, fileCount> fds{-1, -1, -1, -1};
        std::array<std::uint64_t, fileCount> readAt{};       // the pass that last read each file
        std::shared_ptr<const CgroupFolders::Folder> cgroup; // as `responsible` last found it
        bool seen = false;                                   // read whole in an earlier pass
    };

    bool listPids();
    // The same unless `before` says no task was made or released since the listing before it.
    bool listPidsUnlessUnchanged(const std::optional<KernelStats::TaskCounters> &before);
    // One of an entry's files, through its kept descriptor when it has one. A file read every pass (`everyPass`, or
    // read in the previous pass too) is kept whenever the budget allows; the memory file of a refresh (`refresh`) while
    // the budget keeps room for as many files as the last pass read every pass; any other only when it could hold
    // every file of every process.
    std::optional<std::string_view> readEntryFile(Entry &entry, File file, bool everyPass, bool refresh = false);
    // Reads the entry's files into `k`; false when the process has ended.
    bool readWhole(Entry &entry, LibProc::Kinfo &k, bool everyPass, bool swapUsed);
    // The footprint and owner of a process with memory of its own, from statm or status; false when it has ended.
    bool readMemory(Entry &entry, LibProc::Kinfo &k, bool everyPass, bool swapUsed, bool refresh);
    // Reads again into `k`, the last whole read, the memory and (where it ran after its last owner read) the owner,
    // which may have moved although the process has not run; false when it has ended.
    bool refresh(Entry &entry, LibProc::Kinfo &k, bool swapUsed);
    // The priority into `k` and the last whole read; false when the process has ended.
    bool readPriority(Entry &entry, LibProc::Kinfo &k);
    Look lookAt(const Entry &entry) const;
    // Whether `more` files of refreshes leave the budget room for the files read every pass.
    bool refreshRoom(std::size_t more = 1) const;
    // Whether the parent of the last whole read is still the process's parent.
    bool parentHolds(const Entry &entry) const;
    void closeFiles(Entry &entry);
    // Takes or moves to the next list the entry of `pid`, new when the pid was not seen or (with a start) was another
    // process.
    Entry &carry(std::int32_t pid);
    Entry *entryOf(std::int32_t pid);
    const Entry *entryOf(std::int32_t pid) const;
    // The cgroup last found of the entry's parent, or of the nearest ancestor found in one, walking up only through
    // processes started no later than their children (a pid not reused since).
    const std::shared_ptr<const CgroupFolders::Folder> *inheritedCgroup(const Entry &entry) const;
    // Picks the cgroups whose member lists this pass reads, from its new processes' inherited cgroups.
    void planListings();
    std::optional<bool> readSwapInUse();

    FsRoot m_root;
    Clock m_clock;
    RuntimeFilter m_runtimeFilter;
    ProcDir m_proc;
    ExitWatch m_exitWatch; // processes that have never run
    bool m_keep = false;
    bool m_keepOccasional = false;    // this pass keeps files read only now and then
    std::size_t m_everyPassReads = 0; // files read in this pass that the previous pass read too
    std::size_t m_refreshReserve = 0; // the same of the last pass: room that the files of refreshes leave
    int m_meminfo = -1;
    Date m_bootTime = 0;
    double m_ticksPerSecond = 100;
    std::uint64_t m_pageSize = 4096;
    std::uint64_t m_pass = 0;
    std::uint64_t m_idleRefreshPasses = 1;
    bool m_refreshPriority = true;
    bool m_priorityStale = false; // turned on again since the last pass
    std::size_t m_reused = 0;
    std::vector<char> m_dents;
    std::vector<std::int32_t> m_pids;
    // Both sorted by pid; the next one is built in the spare vector and swapped in.
    std::vector<Entry> m_entries;
    std::vector<Entry> m_nextEntries;
    std::size_t m_entryCursor = 0;
    RecentPeak m_room; // of the lists above, in processes
    std::unordered_map<std::string, std::int32_t> m_oldestInCgroup;
    CgroupFolders m_cgroups;
    std::vector<std::string> m_listed; // the cgroup folders whose members this pass reads
    std::uint64_t m_plannedPass = 0;
    // The counters read before the last listing (whose pids m_pids holds), and its count.
    std::optional<KernelStats::TaskCounters> m_countedAt;
    std::size_t m_lastCount = 0;
    std::optional<bool> m_hidesProcesses;
};

} // namespace corvint
