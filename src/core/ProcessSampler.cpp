#include "core/ProcessSampler.h"

#include "core/DisplayNames.h"
#include "proc/PeakCapacity.h"
#include "proc/ProcFiles.h"

#include <algorithm>

namespace corvint {

namespace {

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

template <typename Map> const typename Map::mapped_type *find(const Map &map, std::int32_t pid)
{
    if (map.empty())
        return nullptr;
    const auto it = map.find(pid);
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

ProcessSampler::ProcessSampler(FsRoot root) : m_table(std::move(root)), m_myUID(LibProc::realUid())
{
    m_table.setKeepFilesOpen(true);
}

void ProcessSampler::reset()
{
    m_prev.clear();
    m_lastTime.reset();
    // Sampling may not resume for a long time; the descriptors go back until it does.
    m_table.closeKeptFiles();
}

void ProcessSampler::readHeld()
{
    if (!m_held)
        return;
    const std::vector<std::int32_t> pids = m_held();
    m_heldPids.insert(m_heldPids.end(), pids.begin(), pids.end());
}

bool ProcessSampler::held(std::int32_t pid) const
{
    return std::binary_search(m_heldPids.begin(), m_heldPids.end(), pid);
}

const QString &ProcessSampler::userFor(std::uint32_t uid)
{
    // Neighbouring pids mostly share an owner: skip the shared cache's lock for a run of them.
    if (m_lastUser.isNull() || uid != m_lastUid) {
        m_lastUid = uid;
        m_lastUser = LibProc::userName(uid, root());
    }
    return m_lastUser;
}

void ProcessSampler::giveBackSlack()
{
    using namespace PeakCapacity;
    const std::size_t room = m_room.note(m_kinfo.size());
    fit(m_prev, room);
    fit(m_statics, room);
    fit(m_kinfo, room);
    fit(m_heldPids);
    fitSpare(m_nextPrev, room);
    fitSpare(m_nextStatics, room);
}

std::size_t ProcessSampler::heldCapacity() const
{
    return m_prev.capacity() + m_nextPrev.capacity() + m_statics.capacity() + m_nextStatics.capacity() +
           m_kinfo.capacity() + m_table.heldCapacity();
}

const ProcessSampler::Static *ProcessSampler::staticsFor(const LibProc::Kinfo &process)
{
    while (m_staticsCursor < m_statics.size() && m_statics[m_staticsCursor].pid < process.pid)
        ++m_staticsCursor;
    if (m_staticsCursor < m_statics.size()) {
        Static &known = m_statics[m_staticsCursor];
        if (known.pid == process.pid && known.start == process.start) {
            m_nextStatics.push_back(std::move(known));
            return &m_nextStatics.back();
        }
    }

    // A build's short-lived processes often end between the table's read and this one.
    bool ended = false;
    std::optional<QString> path = m_table.path(process.pid, &ended);
    if (ended)
        return nullptr;
    Static fresh{process.pid, process.start, std::move(path), m_table.responsible(process, m_kinfo), {}, {}, {}, false};
    fresh.inBundle = fresh.path && DisplayNames::enclosingBundle(*fresh.path);
    if (fresh.path) {
        // Copies of one program, which a burst of processes mostly is, share one path and name text rather than hold
        // one each.
        if (*fresh.path == m_lastPath) {
            fresh.path = m_lastPath;
            fresh.pathName = m_lastPathName;
        } else {
            fresh.pathName = lastComponent(*fresh.path);
            m_lastPath = *fresh.path;
            m_lastPathName = fresh.pathName;
        }
    }
    // Linux cuts the command name to 15 bytes. Without the executable's path, argv[0] usually holds it in full. A
    // program run from a memfd has the memfd's name as its command: argv[0] names the program.
    const bool memfd = process.comm.startsWith(QLatin1StringView("memfd:"));
    if (!fresh.path && (memfd || process.comm.toUtf8().size() == 15)) {
        if (const auto args = m_table.arguments(process.pid); args && !args->isEmpty()) {
            const QString program = lastComponent(args->front());
            if (memfd ? !program.isEmpty() : program.size() > process.comm.size() && program.startsWith(process.comm)) {
                fresh.longComm = program;
                fresh.longCommOf = process.comm;
            }
        }
    }
    m_nextStatics.push_back(std::move(fresh));
    return &m_nextStatics.back();
}

const ProcessSampler::Prev *ProcessSampler::prevFor(const LibProc::Kinfo &process)
{
    while (m_prevCursor < m_prev.size() && m_prev[m_prevCursor].pid < process.pid)
        ++m_prevCursor;
    if (m_prevCursor < m_prev.size()) {
        const Prev &p = m_prev[m_prevCursor];
        if (p.pid == process.pid && p.start == process.start)
            return &p;
    }
    return nullptr;
}

std::vector<ProcSample> ProcessSampler::sample(Date now, const TopTable &top, const NetCounters &net,
                                               const GpuShares &gpu, const EfficiencyRegistry &efficiency,
                                               const std::optional<KernelStats::TaskCounters> &taskCounters, bool whole,
                                               std::optional<bool> swapInUse)
{
    const double dt = m_lastTime ? std::max(0.25, now - *m_lastTime) : 0.0;
    // A tick's interval wavers a little around the one asked for: a tenth of a pass of slack.
    const double refreshSeconds = m_memoryWanted ? idleRefreshSeconds : idleRefreshUnshownSeconds;
    m_table.setIdleRefreshPasses(dt > 0 ? static_cast<std::uint64_t>(refreshSeconds / dt + 0.1) : 1);
    const double cpuCount = LibProc::cpuCount();
    const double ticksToNanos = LibProc::ticksToNanos();

    // A pid the throttle held at either side of the table read counts as held: it may have been stopped by the
    // throttle at the moment its state was read.
    m_heldPids.clear();
    readHeld();
    const bool listed = m_table.read(m_kinfo, taskCounters, whole, swapInUse);
    readHeld();
    std::sort(m_heldPids.begin(), m_heldPids.end());

    std::vector<ProcSample> out;
    m_nextPrev.clear();
    m_nextStatics.clear();
    m_prevCursor = 0;
    m_staticsCursor = 0;
    if (!listed) {
        m_prev.clear();
        m_statics.clear();
        giveBackSlack();
        m_lastTime = now;
        return out;
    }

    static const QString kernelTask = QStringLiteral("kernel_task");
    out.reserve(m_kinfo.size());
    for (const LibProc::Kinfo &k : m_kinfo) {
        const Static *known = staticsFor(k);
        if (!known)
            continue;
        const Static &facts = *known;
        const QString *name = &k.comm;
        if (k.pid == 0)
            name = &kernelTask;
        else if (!facts.pathName.isEmpty())
            name = &facts.pathName;
        else if (!facts.longComm.isEmpty() && facts.longCommOf == k.comm)
            name = &facts.longComm;

        // Read here, once per bundle and user; a name dropped from the bounded cache is read again here.
        if (facts.inBundle)
            DisplayNames::bundleName(facts.path, k.uid);

        ProcSample &s = out.emplace_back(k.pid, k.ppid, k.uid, userFor(k.uid), *name, facts.path, facts.responsible,
                                         k.start, false, k.uid == m_myUID, false);
        s.nice = k.nice;
        if (k.stat == ProcFiles::stateZombie)
            s.status = ProcStatus::zombie;
        else if (k.stat == ProcFiles::stateStopped && !held(k.pid))
            s.status = ProcStatus::suspended;

        if (k.pid != 0 && k.hasUsage) {
            // Not now: the ticks were read with the table, and the reads since (statics of new processes) would
            // shorten this process's interval.
            const std::uint64_t at = k.sampledAt;
            const double cpuNanos = ticksToNanos * static_cast<double>(k.cpuTicks);
            // Another user's process refuses its storage counters; those count as 0.
            const auto io = m_table.io(k.pid);
            const std::uint64_t read = io ? io->readBytes : 0;
            const std::uint64_t written = io ? io->writeBytes : 0;
            s.detailed = true;
            s.diskKnown = io.has_value();
            s.cpuTime = cpuNanos / 1e9;
            s.memory = k.footprint;
            s.diskReadTotal = read;
            s.diskWriteTotal = written;
            if (const Prev *p = prevFor(k); p && dt > 0 && p->at < at) {
                const double share =
                    ((cpuNanos - p->cpuNanos) / 1e9) / (static_cast<double>(at - p->at) / 1e9) / cpuCount;
                s.cpu = share > 0 ? std::min(share, 1.0) : 0.0; // also NaN -> 0
                // After a refused read the 0 stood for "unknown": the whole life's bytes are no rate.
                if (io && p->diskKnown) {
                    s.diskReadRate = read >= p->diskRead ? static_cast<double>(read - p->diskRead) / dt : 0.0;
                    s.diskWriteRate = written >= p->diskWrite ? static_cast<double>(written - p->diskWrite) / dt : 0.0;
                }
            }
            s.threads = k.threads;
            m_nextPrev.push_back(Prev{k.pid, k.start, at, cpuNanos, read, written, io.has_value()});
        }
        // Only the energy figure comes from top: a process without usage here has a stat line without it, which
        // corvint-top can't read any better (the kernel always writes the whole line), and top asks for nothing else.

        const TopRow *row = find(top, k.pid);
        s.energyImpact = row ? row->power : 0.0;
        if (const NetRate *rate = find(net.rates, k.pid)) {
            s.netInRate = rate->inRate;
            s.netOutRate = rate->outRate;
        }
        if (const NetTotal *total = find(net.totals, k.pid)) {
            s.netInTotal = total->bytesIn;
            s.netOutTotal = total->bytesOut;
        }
        if (const double *share = find(gpu, k.pid))
            s.gpu = *share;
        s.efficiencyMode = efficiency.contains(k.pid, k.start);
    }

    std::swap(m_prev, m_nextPrev);
    std::swap(m_statics, m_nextStatics);
    m_nextPrev.clear();
    m_nextStatics.clear();
    giveBackSlack();
    m_lastTime = now;
    return out;
}

} // namespace corvint
