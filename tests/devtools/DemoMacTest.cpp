/*
 * Checks the demo's made-up machine at three levels: the snapshots and startup items that DemoMac
 * computes, the DemoSampler that feeds snapshots to a listener, and an AppModel running on that
 * sampler. A snapshot's figures follow from its tick and its times from the clock value passed in,
 * so the tests can state fixed numbers and compare two calls. The sampler tests run on a manual
 * clock and executor: new snapshots after the first batch come when the test advances the
 * executor.
 */
#include "support/ModelFixture.h"
#include "support/SnapshotsTo.h"

#include "ui/devtools/DemoMac.h"
#include "ui/devtools/DemoSampler.h"
#include "ui/devtools/DemoStartupBackend.h"

#include <algorithm>
#include <cmath>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;

namespace {

// Passed explicitly so that the owner of the rows doesn't depend on the account that runs the
// tests. One test below leaves it out to check the default.
const DemoMac::User user{QStringLiteral("me"), 1000};

// The reference points into s.processes, so the snapshot must outlive it; callers keep theirs in a
// local. Ask only for pids that the demo's cast contains.
const ProcSample &byPid(const Snapshot &s, std::int32_t pid)
{
    const auto found =
        std::find_if(s.processes.begin(), s.processes.end(), [pid](const ProcSample &p) { return p.pid == pid; });
    EXPECT_NE(found, s.processes.end()) << pid;
    return *found;
}

} // namespace

TEST(DemoMacTest, TheCastAndTheMachine)
{
    const Snapshot s = DemoMac::snapshot(1, 1.0, 5000, user);
    ASSERT_EQ(s.processes.size(), 51u);
    ASSERT_EQ(s.apps.size(), 11u);
    EXPECT_EQ(s.time, 5000);
    EXPECT_FALSE(s.processesWarming);
    for (const AppInfo &app : s.apps) {
        EXPECT_EQ(byPid(s, app.pid).name, app.name) << "an app's own row agrees with the apps";
        EXPECT_TRUE(app.bundleID && app.bundlePath);
    }
    // Rows 9 to 14 and 39 to 42 are the expanded ones.
    for (std::int32_t pid = 3110; pid <= 3115; ++pid)
        EXPECT_EQ(byPid(s, pid).threads, 17);
    for (std::int32_t pid = 5301; pid <= 5304; ++pid)
        EXPECT_EQ(byPid(s, pid).threads, 4);

    const SystemStats &m = s.system;
    EXPECT_EQ(m.cpu.perCore.size(), 8u);
    EXPECT_EQ(m.cpu.performanceCores, 6);
    EXPECT_EQ(m.cpu.efficiencyCores, 2);
    EXPECT_FALSE(m.cpu.model.contains("Apple"));
    // 16 GiB, that is 16 × 1,073,741,824. The wired part is 2.3 GiB cut to whole bytes.
    EXPECT_EQ(m.memory.total, 17'179'869'184ULL);
    EXPECT_EQ(m.memory.wired, 2'469'606'195ULL);
    ASSERT_EQ(m.networks.size(), 1u);
    EXPECT_EQ(m.networks[0].displayName, "Wi-Fi");
    EXPECT_EQ(m.networks[0].kind, NetworkInterfaceStats::Kind::wifi);
    EXPECT_EQ(m.networks[0].linkSpeed, 1'200'000'000ULL);
    EXPECT_EQ(m.networks[0].ipv4, QStringList{"192.168.1.24"});
    // A figure of its own, not the length of the list: only 51 processes have rows.
    EXPECT_EQ(m.processCount, 486);
    EXPECT_EQ(m.threadCount, 2614);
    EXPECT_EQ(m.uptime, 184'662);
    EXPECT_EQ(m.disk.name, SystemStats().disk.name) << "the platform's own volume name";
    double sum = 0;
    for (const ProcSample &p : s.processes)
        sum += p.cpu;
    // The total is the sum of the rows' shares of the whole machine, capped at 1.0. A change to
    // one row's load therefore moves the total, unless the sum is over the cap.
    EXPECT_DOUBLE_EQ(m.cpu.total, std::min(sum, 1.0));
}

TEST(DemoMacTest, EdgeCases)
{
    // The first two snapshots share tick 7 with clocks 60 apart, so a difference between them can
    // only come from the clock. The third is one tick later and shows what the tick moves.
    const Snapshot a = DemoMac::snapshot(7, 1.0, 1000, user);
    const Snapshot again = DemoMac::snapshot(7, 1.0, 1060, user);
    const Snapshot next = DemoMac::snapshot(8, 1.0, 1001, user);
    bool cpuMoved = false;
    // Comparing by index relies on the rows having the same order and number in all three
    // snapshots.
    for (std::size_t i = 0; i < a.processes.size(); ++i) {
        const ProcSample &p = a.processes[i];
        const ProcSample &q = again.processes[i];
        // Same tick: same figures; the ages stay while the clock moves.
        EXPECT_EQ(p.cpu, q.cpu);
        EXPECT_EQ(p.memory, q.memory);
        EXPECT_EQ(p.cpuTime, q.cpuTime);
        // The start time is derived from the clock: a process aged 300 starts at 700 when the
        // clock reads 1000 and at 760 when it reads 1060. The tolerance takes up floating-point
        // rounding.
        EXPECT_NEAR(a.time - p.startTime, again.time - q.startTime, 1e-6);
        // One row whose load changed is enough, since idle rows may keep the same figure.
        cpuMoved = cpuMoved || p.cpu != next.processes[i].cpu;
        // Memory moves slowly and stays within 1.5 % of the base.
        const double drift = std::abs(static_cast<double>(p.memory) - static_cast<double>(next.processes[i].memory));
        // The factor 2 covers two ticks on opposite sides of the base: with a base of 1000, 985
        // and 1015 are both allowed and lie 3 % apart.
        EXPECT_LE(drift, 0.015 * 2 * static_cast<double>(p.memory)) << p.pid;
        EXPECT_GE(p.memory, 4u * 1'048'576u);
    }
    EXPECT_TRUE(cpuMoved);
    EXPECT_NE(a.system.cpu.perCore, next.system.cpu.perCore);

    // A false zero flag is a demand too: the gpu figure, or at least one of the two rates, must be
    // non-zero at each tested tick, so a swing may not bring it down to 0.
    struct Case {
        const char *what;
        std::int32_t pid;
        bool mine;
        bool diskZero;
        bool netZero;
        bool gpuZero;
    };
    const std::vector<Case> cases{
        {"busy web content", 2210, true, true, false, false},
        {"an app without traffic", 1250, true, true, true, true},
        {"the mail app", 640, true, false, false, true},
        {"the kernel", 0, false, true, true, true},
        {"the service manager", 1, false, true, true, true},
        {"the display server's account", 160, false, true, true, false},
        {"the sound server's account", 210, false, true, true, true},
    };
    for (std::int64_t tick : {1, 2, 50, 1000}) {
        const Snapshot s = DemoMac::snapshot(tick, 1.0, 1000, user);
        for (const Case &c : cases) {
            const ProcSample &p = byPid(s, c.pid);
            EXPECT_EQ(p.isCurrentUser, c.mine) << c.what;
            EXPECT_EQ(p.detailed, c.mine) << c.what;
            EXPECT_EQ(p.diskReadRate == 0 && p.diskWriteRate == 0, c.diskZero) << c.what << " " << tick;
            EXPECT_EQ(p.netInRate == 0 && p.netOutRate == 0, c.netZero) << c.what << " " << tick;
            EXPECT_EQ(p.gpu == 0, c.gpuZero) << c.what << " " << tick;
            // Counters of other accounts' processes stay at 0, in line with detailed being false
            // for them, even where a rate or load is shown.
            if (!c.mine) {
                EXPECT_TRUE(p.diskReadTotal == 0 && p.netInTotal == 0 && p.energyTotal == 0) << c.what;
            }
        }
        // The busy content process: 1.72 cores give about 0.215 of eight, within its small swing of 8 %.
        EXPECT_NEAR(byPid(s, 2210).cpu, 1.72 * 0.125, 1.72 * 0.125 * 0.08 + 1e-9);
        // Core 2 keeps near 0.86 whatever the load; none goes below 0.02.
        EXPECT_NEAR(s.system.cpu.perCore[2], 0.86, 0.86 * 0.35 + 1e-9);
        // The swing allowed for core 2 reaches from 0.559 to 1.161, so it is this loop that holds
        // it to 1.0.
        for (double core : s.system.cpu.perCore) {
            EXPECT_GE(core, 0.02);
            EXPECT_LE(core, 1.0);
        }
    }
    // Pids 0 and 1 are their own parents. Code that walks up the parents has to stop where pid and
    // ppid are equal, or it never ends.
    const ProcSample &kernel = byPid(a, 0);
    EXPECT_EQ(kernel.ppid, 0);
    EXPECT_FALSE(kernel.path);
    EXPECT_EQ(kernel.user, "root");
    EXPECT_EQ(byPid(a, 1).ppid, 1);
    EXPECT_EQ(byPid(a, 2210).ppid, 812);
    EXPECT_EQ(byPid(a, 2210).responsiblePid, 812);
    EXPECT_EQ(byPid(a, 1610).responsiblePid, 1610);
    EXPECT_EQ(byPid(a, 1610).user, "me");
}

TEST(DemoMacTest, TheDemosOwnUserKeepsItsRowsWhoeverRunsIt)
{
    // The default user, also when the demo runs as root (as CI does): root's rows stay the system's.
    const DemoMac::User standard = DemoMac::User::standard();
    EXPECT_NE(standard.uid, 0u);
    EXPECT_NE(standard.name, "root");
    // The user argument is left out so that the default applies. Comparing the rows' user with
    // standard.name below shows that both are the same account.
    const Snapshot s = DemoMac::snapshot(3, 1.0, 1000);
    struct Case {
        std::int32_t pid;
        bool mine;
    };
    for (const Case c :
         {Case{1, false}, Case{512, false}, Case{0, false}, Case{160, false}, Case{812, true}, Case{1610, true}}) {
        const ProcSample &p = byPid(s, c.pid);
        EXPECT_EQ(p.isCurrentUser, c.mine) << c.pid;
        EXPECT_EQ(p.detailed, c.mine) << c.pid;
        EXPECT_EQ(p.user == standard.name, c.mine) << c.pid;
    }
    EXPECT_EQ(byPid(s, 512).diskReadTotal, 0u) << "root's backup is not the user's to read";
}

TEST(DemoMacTest, FiguresLinuxDoesNotHaveStayAbsent)
{
    for (std::int64_t tick : {1, 90, 400}) {
        const Snapshot s = DemoMac::snapshot(tick, 1.0, 1000, user);
        double energy = 0;
        // Absence has no single form: the energy totals and the core count read 0, while the tiler
        // figure tests false.
        for (const ProcSample &p : s.processes)
            energy += p.energyTotal;
        EXPECT_EQ(energy, 0) << "no per-process energy total: App History reads 0 Wh";
        EXPECT_FALSE(s.system.gpu.tiler) << tick;
        EXPECT_EQ(s.system.gpu.coreCount, 0) << tick;
        EXPECT_GT(s.system.gpu.utilization, 0) << "what Linux does report stays";
    }
}

TEST(DemoMacTest, StartupItems)
{
    const std::vector<StartupItem> items = DemoMac::startupItems();
    ASSERT_EQ(items.size(), 11u);
    // Two calls must give equal lists; the model test below compares what the model loaded with a
    // fresh call.
    EXPECT_EQ(items, DemoMac::startupItems());
    std::set<QString> ids;
    int disabled = 0;
    for (const StartupItem &item : items) {
        ids.insert(item.id);
        // The id's prefix tells the two kinds apart: items with a label come from a unit file, the
        // others are login items.
        EXPECT_TRUE(item.id.startsWith(item.label ? "plist:" : "login:")) << item.id.toStdString();
        EXPECT_TRUE(item.canToggleHere);
        // An item whose program is missing has no icon path, and the others must have one.
        EXPECT_EQ(item.iconPath.has_value(), !item.missing);
        // System scope and a path below /etc/systemd/system/ go together, in both directions. The
        // path is tested first because an item may have none.
        EXPECT_EQ(item.scope == LaunchdPlist::Scope::system,
                  item.plistPath && item.plistPath->startsWith("/etc/systemd/system/"));
        EXPECT_EQ(item.vendorKey, item.publisher.toLower());
        // A display name "Sync" with the detail "helper" would have to give the name "Sync
        // (helper)".
        if (item.detail) {
            EXPECT_EQ(item.name, item.displayName + " (" + *item.detail + ")");
        }
        if (!item.enabled) {
            ++disabled;
            EXPECT_EQ(item.offReason, StartupItem::OffReason::switchedOff);
        }
    }
    // The set drops duplicates, so the same size as the list means that the ids are unique.
    EXPECT_EQ(ids.size(), 11u);
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(items[0].runningPids, std::vector<std::int32_t>{1022});
    EXPECT_EQ(items[1].runningPids, std::vector<std::int32_t>{1101});
}

// The fixture's clock, registry, settings path and settle() serve the model test; the sampler test
// makes its own clock for each speed.
class DemoSourceTest : public ModelFixture {};

TEST_F(DemoSourceTest, NinetyAtOnceThenOnePerPeriod)
{
    struct Case {
        UpdateSpeed speed;
        double period;
    };
    // Paused expects 1.0 because value_or() puts that in when a speed has no sampling interval.
    for (const Case c : {Case{UpdateSpeed::high, 0.5}, Case{UpdateSpeed::normal, 1.0}, Case{UpdateSpeed::low, 4.0},
                         Case{UpdateSpeed::paused, 1.0}}) {
        ManualClock demoClock;
        ManualExecutor executor(demoClock);
        DemoSampler source(executor, user);
        std::vector<std::int64_t> ticks;
        SnapshotsTo count([&](Snapshot s) { ticks.push_back(static_cast<std::int64_t>(s.processes.size())); });
        // The listener has to be set before start(), which delivers the first 90 snapshots before
        // it returns.
        source.setListener(&count);
        const std::optional<double> interval = samplingInterval(c.speed);
        source.start(interval.value_or(1.0), SamplerControl::Detail::full);
        EXPECT_EQ(ticks.size(), 90u);
        EXPECT_EQ(source.period(), c.period);
        // Had this second start been taken, the period would be 4.0 and the advance below would
        // bring fewer than three snapshots for the shorter periods.
        source.start(4.0, SamplerControl::Detail::system);
        source.stop();
        source.refreshNow();
        EXPECT_EQ(ticks.size(), 90u) << "later calls change nothing";
        // Three periods, for example 1.5 s at high speed, bring one snapshot each: 90 + 3 = 93.
        executor.advance(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.period * 3)));
        EXPECT_EQ(ticks.size(), 93u) << c.period;
        EXPECT_EQ(source.period(), c.period);
    }
}

TEST_F(DemoSourceTest, TheModelRunsItWhateverTheWindow)
{
    AppModel::Services services;
    auto manual = std::make_unique<ManualExecutor>(clock);
    // The references to the executor and the sampler are taken before ownership moves into the
    // services; afterwards the local pointers are empty.
    ManualExecutor &executor = *manual;
    timers = &executor; // what settle() runs
    auto source = std::make_unique<DemoSampler>(executor, user);
    DemoSampler &demo = *source;
    services.sampler = std::move(source);
    services.defaults = std::make_unique<SettingsStore>(settingsPath());
    services.dialogs = std::make_unique<FakeDialogs>();
    services.timers = std::move(manual);
    services.actions = std::make_unique<FakeActions>();
    services.throttle = std::make_unique<FakeThrottle>();
    services.priority = std::make_unique<FakePriority>();
    services.registry = &registry;
    services.frontmostPid = [] { return std::nullopt; };
    services.pidsPlaying = [] { return std::set<std::int32_t>(); };
    services.startup = std::make_shared<DemoStartupBackend>();
    AppModel m(std::move(services));
    m.toolHooks().setDemo(true);
    clock.setWall(2000);
    m.setWindowState(AppModel::WindowState::hidden);
    m.setSpeed(UpdateSpeed::low);
    EXPECT_EQ(demo.tick(), 90) << "a hidden window doesn't stop the demo";
    EXPECT_EQ(m.groups().empty(), false);
    // 60 values are kept and 90 snapshots came at the start, so no period has to pass before the
    // graphs are full.
    EXPECT_EQ(m.history().cpu.values.size(), 60u) << "the histories are full at once";
    m.setSpeed(UpdateSpeed::high);
    executor.advance(8s);
    // At the 4 s period of low speed, 8 s bring two ticks. With high speed's 0.5 s they would have
    // brought 16 and ended at 106.
    EXPECT_EQ(demo.tick(), 92) << "the first period stays";

    bool loaded = false;
    m.loadStartup(AppModel::Reload::besideRunning, [&] { loaded = true; });
    // The load reports through a callback, so settle() has to run the executor set in `timers`
    // until the flag is up.
    ASSERT_TRUE(settle([&] { return loaded; }));
    EXPECT_EQ(m.startupItems(), DemoMac::startupItems());
    EXPECT_FALSE(m.loginItemsDenied());
    EXPECT_TRUE(m.startupFullyReadable());

    // Switching acts on nothing and says so.
    m.toolHooks().logAlerts();
    m.setStartup({m.startupItems()[0]}, false, QStringLiteral("Parley"));
    // Both conditions matter: the item must no longer be busy, and front() below needs an alert in
    // the log.
    ASSERT_TRUE(settle([&] { return m.startupBusy().empty() && !m.toolHooks().alertLog()->isEmpty(); }));
    EXPECT_TRUE(m.toolHooks().alertLog()->front().contains("Demo data: nothing was changed."))
        << m.toolHooks().alertLog()->join('|').toStdString();
}
