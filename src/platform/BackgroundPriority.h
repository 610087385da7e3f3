#pragma once

#include "platform/Date.h"
#include "proc/FsRoot.h"

#include <QtGlobal>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace corvint {

// The low background priority of Efficiency Mode, in a form an ordinary user can undo: every thread of the process
// in the idle I/O class and, where it runs under the normal policy, under SCHED_BATCH (which keeps its nice value).
// Raising nice or SCHED_IDLE would lower it just as well, but only an administrator could lift them again.
//
// What each thread had before is recorded by process (pid and start time), so reset() gives back exactly that and a
// later process that reuses the pid never gets the old record. Safe from any thread.
class BackgroundPriority {
public:
    // The program's record, made on first use.
    static BackgroundPriority &shared();

    explicit BackgroundPriority(FsRoot root = FsRoot());

    // Lowers every thread and records what it had. 0, or the error number of the first refusal (ESRCH when the
    // process has gone or started at another time than `start`, EPERM for another user's process).
    int set(qint32 pid, std::optional<Date> start = std::nullopt);

    // Gives every thread back what was recorded for it; a thread started since the call to set() (it inherited the
    // background setting) gets what the process's first thread had. Without a record, as in a process that never
    // called set() for it, a thread that is still in the idle class or under SCHED_BATCH goes back to the defaults
    // (no I/O class, SCHED_OTHER). Only what is still as set() left it is changed. 0 or an error number as for set().
    int reset(qint32 pid, std::optional<Date> start = std::nullopt);

    // What one thread has now, for checks: its I/O priority word (class << 13 | level) and scheduling policy.
    struct ThreadState {
        int ioPriority = 0;
        int policy = 0;
    };
    static std::optional<ThreadState> threadState(qint32 tid);

    static constexpr int ioClassShift = 13;
    static constexpr int ioClassNone = 0;
    static constexpr int ioClassBestEffort = 2;
    static constexpr int ioClassIdle = 3;

private:
    struct Before {
        std::optional<int> ioPriority;
        std::optional<int> policy;
    };
    struct Record {
        std::uint64_t startTicks = 0;
        std::map<qint32, Before> threads;
        Before firstThread;
    };

    FsRoot m_root;
    std::mutex m_mutex;
    std::map<qint32, Record> m_records;
};

} // namespace corvint
