#pragma once

#include "core/AppsChangedFlag.h"
#include "core/Clock.h"
#include "core/Executor.h"
#include "core/GPUSampler.h"
#include "core/NetTopSampler.h"
#include "core/ProcessSampler.h"
#include "core/RepeatingTimer.h"
#include "core/SamplerControl.h"
#include "core/Snapshot.h"
#include "core/SystemSampler.h"
#include "core/TopStream.h"
#include "platform/LibProc.h"
#include "platform/ProcTable.h"
#include "proc/FsRoot.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvint {

class SerialQueue;
class Workspace;

// The engine's heart beat: on its own serial queue "corvint.sampler", at a steady interval, it runs the machine-wide,
// GPU, nettop, per-process and top samplers, adds the running applications, the hung ones and the counts, and hands
// each tick's Snapshot to the thread it lives on (the main thread).
//
// start(), stop() and refreshNow() may be called from any thread; they only enqueue work, which runs in call order.
// The listener is set, and told, on the thread the sampler lives on; without one snapshots are dropped.
class Sampler : public QObject, public SamplerControl {
public:
    // system: machine-wide figures and the process count only, top stopped and the per-process state reset;
    // full: processes, applications and hang state as well.
    using Detail = SamplerControl::Detail;
    using Figures = SamplerControl::Figures;

    using AppsSource = std::function<std::vector<AppInfo>()>;
    using HangCheck = std::function<std::set<std::int32_t>(const std::vector<std::int32_t> &pids)>;
    // Nanoseconds of a monotonic clock, for the stage timings.
    using StageClock = std::function<std::int64_t()>;
    using ReportSink = std::function<void(std::string_view line)>;

    // What the sampler reads and where it runs; the real system by default. Tests point each source at a fixture
    // or a fake and drive the queue and the clock by hand.
    struct Options {
        // Where every tick runs; a queue of its own ("corvint.sampler", at a lowered priority) when null.
        Executor *queue = nullptr;
        // The tick's time and the measured intervals; the system clock when null.
        const Clock *clock = nullptr;
        StageClock stageClock;

        SystemSources system;
        // The process table and the graphics devices are read below it.
        FsRoot root = FsRoot();
        // The graphics devices below `root` when empty.
        AcceleratorLookup gpuLookup;
        // The stand-in helpers found next to the executable when empty.
        QString topProgram;
        NetTopSampler::Runner netRunner;
        // Where the top stream parses its output; a queue of its own ("corvint.top") when null.
        Executor *topQueue = nullptr;

        // Source of the launch and quit notifications, and of the two below when they are empty;
        // Workspace::shared() when null.
        Workspace *workspace = nullptr;
        AppsSource runningApps;
        HangCheck hungPids;

        // Whether stage timings are reported; the CORVINT_TIMING switch when absent.
        std::optional<bool> timing;
        // Receives each timing line; standard output (flushed) when empty.
        ReportSink report;
    };

    // How long the application list is reused when no launch or quit was reported.
    static constexpr std::chrono::seconds appsRefresh{5};
    static constexpr std::chrono::milliseconds leeway{50};

    Sampler();
    explicit Sampler(Options options);
    // Stops the ticks; a tick under way finishes first. Snapshots not yet delivered are dropped.
    ~Sampler() override;

    Sampler(const Sampler &) = delete;
    Sampler &operator=(const Sampler &) = delete;

    // Stores the interval (seconds) and detail, configures top and the per-process state for them, and restarts
    // the timer: one tick at once, then one per interval. An interval that is not a positive number of seconds up to
    // a day keeps the stored one.
    void start(double interval, Detail detail) override;
    // Stops the timer and top and resets the per-process and network state; the next full tick is warming.
    void stop() override;
    // One tick as soon as the queue is free, at the stored interval and detail; the timer's schedule is untouched.
    // Its pass reads every process afresh, so what the user just did to a process that hasn't run since (a new
    // priority) shows at once.
    void refreshNow() override;
    // Off: system-detail ticks leave processCount at 0 and don't list the kernel's processes.
    void setCountsProcesses(bool counts) override;
    // Network not wanted: nettop no longer runs, its helper ends and the processes' network figures read 0; wanted
    // again, the next tick's run gives the totals and the run a tick later the rates. Power not wanted: top ends and
    // its last table is forgotten, and the processes' power reads 0; wanted again, a new top gives figures from its
    // second sample on, as at the start.
    void setWantedFigures(Figures figures) override;

    // The pids the Efficiency Mode throttle holds, read on each full-detail tick (see ProcessSampler).
    void setThrottlePids(ProcessSampler::HeldPids held);

    // The running applications of the desktop, from any thread.
    static std::vector<AppInfo> runningApps();
    // True when the environment holds CORVINT_TIMING, whatever its value; read once.
    static bool timingEnabled();

private:
    // What every queued task holds weakly, so work queued for a destroyed sampler does nothing.
    struct Alive {};

    void post(std::function<void()> work);
    void configureExternal();
    void configureTop();
    bool netDue(MonoTime now) const;
    void resetProcessState();
    void resetNetwork();
    void tick(bool whole = false);
    std::vector<AppInfo> applications(MonoTime now);
    std::set<std::int32_t> hungApplications(const std::vector<AppInfo> &apps);
    void writeReport();

    template <typename Work> auto timed(const char *label, Work &&work);

    std::unique_ptr<SerialQueue> m_ownQueue;
    Executor &m_queue;
    const Clock &m_clock;
    StageClock m_stageClock;
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();

    // Everything below is used on the queue only.
    std::unique_ptr<RepeatingTimer> m_timer;
    std::string m_systemRoot;
    SystemSampler m_system;
    ProcessSampler m_procs;
    TopStream m_top;
    NetTopSampler m_net;
    GPUSampler m_gpu;
    // What the per-process sampler reads of the network sampler, refreshed when that changes.
    ProcessSampler::NetCounters m_netView;
    // Counts the processes at system detail.
    ProcTable m_countTable;

    double m_interval = 1.0;
    Detail m_detail = Detail::full;
    bool m_countsProcesses = true;
    Figures m_wanted;
    // The sampler's own cadence runs on the monotonic clock, so a change of the system time can't hold stages back.
    std::optional<MonoTime> m_lastNetSample;
    std::optional<MonoTime> m_lastTick;
    std::vector<AppInfo> m_appsCache;
    std::optional<MonoTime> m_appsAt;
    std::shared_ptr<AppsChangedFlag> m_appsChanged = std::make_shared<AppsChangedFlag>();
    AppsSource m_runningApps;
    HangCheck m_hungPids;
    std::uint64_t m_gpuTick = 0;

    bool m_timing;
    ReportSink m_report;
    std::map<std::string, double, std::less<>> m_spent;
    std::uint64_t m_ticks = 0;
};

} // namespace corvint
