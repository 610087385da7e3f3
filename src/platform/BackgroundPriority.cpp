/*
 * Switches a process to background scheduling thread by thread and later puts each thread back.
 * Each call first opens a process handle checked against the start time, then takes the mutex that
 * guards the records, and then walks the thread ids. Lowering fills the process's record only
 * where a change succeeded, and resetting consumes that record, so the two form a pair.
 */
#include "platform/BackgroundPriority.h"

#include "platform/ProcessHandle.h"
#include "platform/ProcessPriority.h"

#include <cerrno>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvint {

namespace {

constexpr int kWhoProcess = 1; // IOPRIO_WHO_PROCESS: a single thread, by its id
// The class sits above the 13 level bits: 3 << 13 is 24576, with level 0.
constexpr int kIdle = BackgroundPriority::ioClassIdle << BackgroundPriority::ioClassShift;

int ioClass(int ioPriority)
{
    return ioPriority >> BackgroundPriority::ioClassShift;
}

int basePolicy(int policy)
{
    // The kernel reports the reset-on-fork flag mixed into the policy number, so it must come off
    // before a comparison.
    return policy & ~SCHED_RESET_ON_FORK;
}

int setIoPriority(qint32 tid, int ioPriority)
{
    return ::syscall(SYS_ioprio_set, kWhoProcess, tid, ioPriority) == 0 ? 0 : errno;
}

int setPolicy(qint32 tid, int policy)
{
    // The static priority must be 0 for SCHED_OTHER and SCHED_BATCH; the kernel rejects other
    // values.
    const sched_param param{};
    return ::sched_setscheduler(tid, policy, &param) == 0 ? 0 : errno;
}

// Remembers the first error that is not a thread having ended meanwhile.
void keepFirst(int &first, int error)
{
    if (first == 0 && error != 0 && error != ESRCH)
        first = error;
}

} // namespace

BackgroundPriority &BackgroundPriority::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static BackgroundPriority *priority = new BackgroundPriority;
    return *priority;
}

BackgroundPriority::BackgroundPriority(FsRoot root) : m_root(std::move(root))
{}

std::optional<BackgroundPriority::ThreadState> BackgroundPriority::threadState(qint32 tid)
{
    if (tid < 1)
        return std::nullopt;
    const long ioPriority = ::syscall(SYS_ioprio_get, kWhoProcess, tid);
    const int policy = ::sched_getscheduler(tid);
    if (ioPriority < 0 || policy < 0)
        return std::nullopt;
    return ThreadState{int(ioPriority), policy};
}

int BackgroundPriority::set(qint32 pid, std::optional<Date> start)
{
    const ProcessHandle process = ProcessHandle::open(pid, start, m_root);
    if (!process.isValid())
        return process.error();
    std::lock_guard lock(m_mutex);
    Record &record = m_records[pid];
    // Start ticks that differ mean the pid was reused, or the record is new; either way it begins
    // empty.
    if (record.startTicks != process.startTicks())
        record = Record{process.startTicks(), {}, {}};

    int first = 0;
    bool anyThread = false;
    for (const qint32 tid : ProcessPriority::threadIds(pid, m_root)) {
        const auto now = threadState(tid);
        if (!now)
            continue;
        anyThread = true;
        Before &before = record.threads[tid];
        if (ioClass(now->ioPriority) != ioClassIdle) {
            const int error = setIoPriority(tid, kIdle);
            keepFirst(first, error);
            // Only the first successful change is remembered, so a repeated call keeps the oldest
            // value. A thread that was already idle gets no value, which tells reset() to leave it
            // alone.
            if (error == 0 && !before.ioPriority)
                before.ioPriority = now->ioPriority;
        }
        if (basePolicy(now->policy) == SCHED_OTHER) {
            // The reset-on-fork flag is carried over, because an unprivileged caller may not clear
            // it.
            const int error = setPolicy(tid, SCHED_BATCH | (now->policy & SCHED_RESET_ON_FORK));
            keepFirst(first, error);
            if (error == 0 && !before.policy)
                before.policy = now->policy;
        }
        if (tid == pid)
            record.firstThread = before;
    }
    if (!anyThread || process.hasExited()) {
        m_records.erase(pid);
        return ESRCH;
    }
    return first;
}

int BackgroundPriority::reset(qint32 pid, std::optional<Date> start)
{
    const ProcessHandle process = ProcessHandle::open(pid, start, m_root);
    std::lock_guard lock(m_mutex);
    auto found = m_records.find(pid);
    if (!process.isValid()) {
        // A record of a process that has gone is of no use any more.
        if (found != m_records.end()) {
            // The open can also fail because the caller's start time is wrong. Opening again
            // without one shows whether the recorded process still runs, in which case its record
            // stays.
            const ProcessHandle current = ProcessHandle::open(pid, std::nullopt, m_root);
            if (!current.isValid() || current.startTicks() != found->second.startTicks)
                m_records.erase(found);
        }
        return process.error();
    }
    std::optional<Record> record;
    if (found != m_records.end()) {
        if (found->second.startTicks == process.startTicks())
            record = std::move(found->second);
        // The record goes before the threads are restored, so a second reset() works from the
        // defaults.
        m_records.erase(found);
    }
    const Before defaults{ioClassNone << ioClassShift, SCHED_OTHER};

    int first = 0;
    bool anyThread = false;
    for (const qint32 tid : ProcessPriority::threadIds(pid, m_root)) {
        const auto now = threadState(tid);
        if (!now)
            continue;
        anyThread = true;
        Before before = defaults;
        if (record) {
            const auto recorded = record->threads.find(tid);
            before = recorded != record->threads.end() ? recorded->second : record->firstThread;
        }
        if (ioClass(now->ioPriority) == ioClassIdle && before.ioPriority)
            keepFirst(first, setIoPriority(tid, *before.ioPriority));
        if (basePolicy(now->policy) == SCHED_BATCH && before.policy) {
            // A recorded policy already includes its reset-on-fork flag; the default has to take
            // it from the thread's present policy.
            const int policy = record ? *before.policy : (SCHED_OTHER | (now->policy & SCHED_RESET_ON_FORK));
            keepFirst(first, setPolicy(tid, policy));
        }
    }
    return anyThread ? first : ESRCH;
}

} // namespace corvint
