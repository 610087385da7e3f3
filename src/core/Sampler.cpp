#include "core/Sampler.h"

#include "core/EfficiencyRegistry.h"
#include "core/SerialQueue.h"
#include "platform/HelperPrograms.h"
#include "platform/MainQueue.h"
#include "platform/MonoClock.h"
#include "platform/Workspace.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace corvint {

namespace {

double seconds(std::chrono::nanoseconds d)
{
    return std::chrono::duration<double>(d).count();
}

// A utility queue: it yields to the user's work. Raising one's own nice needs no privilege, and the helper
// programs started from this thread inherit it.
void lowerPriorityOfThisThread()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
}

QString topProgram(const Sampler::Options &options)
{
    return options.topProgram.isEmpty() ? HelperPrograms::top() : options.topProgram;
}

constexpr double maximumInterval = 24 * 60 * 60;

} // namespace

Sampler::Sampler() : Sampler(Options())
{}

Sampler::Sampler(Options options)
    : m_ownQueue(options.queue ? nullptr : std::make_unique<SerialQueue>(QStringLiteral("corvint.sampler"))),
      m_queue(options.queue ? *options.queue : *m_ownQueue),
      m_clock(options.clock ? *options.clock : Clock::system()),
      m_stageClock(options.stageClock ? std::move(options.stageClock) : StageClock(&MonoClock::nowNanos)),
      m_systemRoot(options.system.root.root()),
      m_system(std::move(options.system)),
      m_procs(options.root),
      m_top(options.topQueue ? TopStream(topProgram(options), *options.topQueue) : TopStream(topProgram(options))),
      m_net(options.netRunner ? NetTopSampler(std::move(options.netRunner)) : NetTopSampler()),
      m_gpu(options.gpuLookup ? GPUSampler(std::move(options.gpuLookup), options.root) : GPUSampler(options.root)),
      m_countTable(options.root),
      m_runningApps(std::move(options.runningApps)),
      m_hungPids(std::move(options.hungPids)),
      m_timing(options.timing.value_or(timingEnabled())),
      m_report(std::move(options.report))
{
    if (m_ownQueue)
        m_ownQueue->post(&lowerPriorityOfThisThread);

    Workspace *workspace = options.workspace ? options.workspace : &Workspace::shared();
    if (!m_runningApps)
        m_runningApps = [workspace] { return workspace->runningApps(); };
    if (!m_hungPids)
        m_hungPids = [workspace](const std::vector<std::int32_t> &pids) { return workspace->hungPids(pids); };
    // The observers hold the flag, not the sampler, and stay for the workspace's life.
    const std::shared_ptr<AppsChangedFlag> flag = m_appsChanged;
    QObject::connect(workspace, &Workspace::applicationLaunched, [flag] { flag->raise(); });
    QObject::connect(workspace, &Workspace::applicationTerminated, [flag] { flag->raise(); });
}

Sampler::~Sampler()
{
    // Work still queued finds the sampler gone; the timer goes on the queue, after any tick under way.
    m_alive.reset();
    if (m_ownQueue) {
        m_ownQueue->sync([this] { m_timer.reset(); });
        m_ownQueue.reset();
    } else {
        m_timer.reset();
    }
}

void Sampler::post(std::function<void()> work)
{
    m_queue.post([weak = std::weak_ptr<Alive>(m_alive), work = std::move(work)] {
        if (const auto alive = weak.lock())
            work();
    });
}

void Sampler::start(double interval, Detail detail)
{
    post([this, interval, detail] {
        if (std::isfinite(interval) && interval > 0 && interval <= maximumInterval)
            m_interval = interval;
        m_detail = detail;
        configureExternal();
        m_timer = std::make_unique<RepeatingTimer>(m_queue, fromSeconds(m_interval), leeway,
                                                   [this, weak = std::weak_ptr<Alive>(m_alive)] {
                                                       if (const auto alive = weak.lock())
                                                           tick();
                                                   });
        m_timer->start();
    });
}

void Sampler::stop()
{
    post([this] {
        m_timer.reset();
        m_top.discard();
        resetProcessState();
        m_lastTick.reset();
    });
}

void Sampler::refreshNow()
{
    post([this] { tick(true); });
}

void Sampler::setCountsProcesses(bool counts)
{
    post([this, counts] { m_countsProcesses = counts; });
}

void Sampler::setWantedFigures(Figures figures)
{
    post([this, figures] {
        if (figures == m_wanted)
            return;
        if (m_wanted.network && !figures.network)
            resetNetwork();
        m_wanted = figures;
        m_procs.setPriorityWanted(figures.priority);
        m_procs.setMemoryWanted(figures.memory);
        // Stopped, the next start() sees to top.
        if (m_timer && m_detail == Detail::full)
            configureTop();
    });
}

void Sampler::setThrottlePids(ProcessSampler::HeldPids held)
{
    post([this, held = std::move(held)]() mutable { m_procs.setThrottlePids(std::move(held)); });
}

void Sampler::configureExternal()
{
    configureTop();
    if (m_detail != Detail::full)
        resetProcessState();
}

void Sampler::configureTop()
{
    if (m_detail == Detail::full && m_wanted.power)
        m_top.start(std::max(2, static_cast<int>(std::ceil(m_interval))));
    else
        // Kept, its table would pass for current figures once they are wanted again, until the new top's second
        // sample.
        m_top.discard();
}

bool Sampler::netDue(MonoTime now) const
{
    // A run costs a pass over the sockets and, at least every 20 s, one over every process's descriptors, which a
    // slower cadence would meet at nearly every run: none at all while nothing shows the figures.
    if (!m_wanted.network)
        return false;
    if (!m_lastNetSample)
        return true;
    // A first run gives totals only; the run that gives rates comes at the next tick rather than at the cadence.
    const double every = m_net.ratesKnown() ? std::max(2.0, m_interval) : std::max(1.0, m_interval);
    return seconds(now - *m_lastNetSample) >= every - 0.05;
}

void Sampler::resetNetwork()
{
    // Ends a kept helper too.
    m_net.reset();
    m_netView = {};
    m_lastNetSample.reset();
}

void Sampler::resetProcessState()
{
    m_net.reset();
    m_netView.rates.clear();
    m_procs.reset();
}

template <typename Work> auto Sampler::timed(const char *label, Work &&work)
{
    if (!m_timing)
        return work();
    const std::int64_t before = m_stageClock();
    // Adds the time even when the work's result is returned.
    struct Add {
        Sampler &sampler;
        const char *label;
        std::int64_t before;
        ~Add() { sampler.m_spent[label] += static_cast<double>(sampler.m_stageClock() - before) / 1e6; }
    } add{*this, label, before};
    return work();
}

void Sampler::tick(bool whole)
{
    const MonoTime mono = m_clock.monotonic();
    const Date now = m_clock.wall();
    const double measured = m_lastTick ? seconds(mono - *m_lastTick) : m_interval;
    m_lastTick = mono;

    SystemStats record = timed("system", [&] { return m_system.sample(now); });

    ++m_gpuTick;
    if (m_gpuTick % 2 == 1 || m_interval >= 2)
        timed("gpu", [&] { m_gpu.sample(now); });
    record.gpu = m_gpu.stats();

    std::vector<ProcSample> processes;
    std::vector<AppInfo> apps;
    bool warming = false;
    if (m_detail == Detail::system) {
        // The kernel's list of pids is the count: reading each process's files for it would cost several times
        // all the rest of a tick. Not counted at all while nobody shows it (processCount stays 0).
        if (m_countsProcesses) {
            record.processCount = timed("count", [&] {
                // The counters say something of the listing only when both are read from the same tree.
                const std::optional<KernelStats::TaskCounters> counters =
                    m_countTable.root().root() == m_systemRoot ? m_system.taskCounters() : std::nullopt;
                return static_cast<std::int64_t>(m_countTable.countProcesses(counters).value_or(0));
            });
        }
    } else {
        warming = !m_procs.lastTime();

        if (netDue(mono)) {
            m_lastNetSample = mono;
            timed("nettop", [&] {
                m_net.sample(now);
                m_netView.rates = m_net.rates();
                m_netView.totals = m_net.totals();
            });
        }

        processes = timed("procs", [&] {
            // The table is published whole and never changed, so holding it needs no copy.
            const std::shared_ptr<const TopTable> top = m_top.latest();
            // The counters and meminfo say something of the pass only when both are read from the same tree.
            const bool sameTree = m_procs.root().root() == m_systemRoot;
            const std::optional<KernelStats::TaskCounters> counters = sameTree ? m_system.taskCounters() : std::nullopt;
            return m_procs.sample(now, *top, m_netView, m_gpu.perProcess(), EfficiencyRegistry::shared(), counters,
                                  whole, sameTree ? m_system.swapInUse() : std::nullopt);
        });
        apps = timed("apps", [&] { return applications(mono); });
        const std::set<std::int32_t> hung = timed("hang", [&] { return hungApplications(apps); });
        if (!hung.empty()) {
            for (ProcSample &p : processes) {
                if (p.status != ProcStatus::suspended && hung.contains(p.pid))
                    p.status = ProcStatus::notResponding;
            }
        }

        record.processCount = static_cast<std::int64_t>(processes.size());
        std::int64_t threads = 0;
        for (const ProcSample &p : processes)
            threads += p.threads;
        record.threadCount = threads;
    }

    if (m_timing && ++m_ticks % 10 == 0) {
        writeReport();
        m_spent.clear();
    }

    Snapshot snapshot(now, measured, std::move(processes), std::move(apps), std::move(record));
    snapshot.processesWarming = warming;
    MainQueue::post(this, [this, snapshot = std::move(snapshot)]() mutable { publish(std::move(snapshot)); });
}

std::vector<AppInfo> Sampler::applications(MonoTime now)
{
    const bool changed = m_appsChanged->take();
    if (!changed && m_appsAt && now - *m_appsAt <= appsRefresh)
        return m_appsCache;
    m_appsCache = m_runningApps();
    m_appsAt = now;
    return m_appsCache;
}

std::set<std::int32_t> Sampler::hungApplications(const std::vector<AppInfo> &apps)
{
    std::vector<std::int32_t> pids;
    for (const AppInfo &app : apps) {
        if (app.kind == AppInfo::Kind::regular)
            pids.push_back(app.pid);
    }
    if (pids.empty())
        return {};
    return m_hungPids(pids);
}

void Sampler::writeReport()
{
    // std::map keeps the labels in ascending order.
    std::string line = "sampler ms/tick:";
    bool first = true;
    for (const auto &[label, ms] : m_spent) {
        line += first ? " " : "  ";
        first = false;
        line += label;
        line += ' ';
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, ms / 10, std::chars_format::fixed, 2).ptr;
        line.append(digits, end);
    }
    line += '\n';
    if (m_report) {
        m_report(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::vector<AppInfo> Sampler::runningApps()
{
    return Workspace::shared().runningApps();
}

bool Sampler::timingEnabled()
{
    static const bool enabled = std::getenv("CORVINT_TIMING") != nullptr;
    return enabled;
}

} // namespace corvint
