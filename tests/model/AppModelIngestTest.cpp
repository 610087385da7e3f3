/*
 * Checks what AppModel keeps from each snapshot it is given: the figures added to the series, the
 * process list and its groups, the ranked lists and the pending quit requests. Tests deliver
 * either full snapshots or ones with system figures only through the fake sampler, then read the
 * model's state. Snapshot times are passed in by hand, while the fixture's clock moves only where
 * a test advances it. LiveFeed is tested on top of the model's ticks, and Histories also by itself
 * without a model.
 */
#include "support/ModelFixture.h"

#include "core/UITiming.h"
#include "model/LiveFeed.h"

#include <algorithm>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;

namespace {

// CPU use grows with the pid, 0.11 for pid 11 and 0.12 for pid 12, so a ranking by CPU lists the
// highest pid first.
ProcSample process(std::int32_t pid, const QString &name)
{
    ProcSample p(pid, 1, 1000, "me", name, "/usr/bin/" + name, pid, 1.7e9, false, true, true);
    p.cpu = 0.01 * pid;
    return p;
}

AppInfo app(std::int32_t pid, const QString &name)
{
    AppInfo a;
    a.pid = pid;
    a.name = name;
    return a;
}

// A tick at full detail: the given processes, two cores, one interface.
Snapshot full(Date time, std::vector<std::int32_t> pids, double cpu = 0.25)
{
    std::vector<ProcSample> processes;
    for (std::int32_t pid : pids)
        processes.push_back(process(pid, QStringLiteral("p%1").arg(pid)));
    SystemStats system;
    system.cpu.total = cpu;
    // The second core gets half the load, so a total of 0.5 must show up as 0.25 in the series of
    // core 1.
    system.cpu.perCore = {cpu, cpu / 2};
    // App, wired and compressed memory add up to 350 of 1000, which is the 0.35 expected in the
    // memory series.
    system.memory.total = 1000;
    system.memory.app = 200;
    system.memory.wired = 100;
    system.memory.compressed = 50;
    system.memory.pressure = 0.1;
    system.disk.activeTime = 0.3;
    system.disk.readRate = 10;
    system.disk.writeRate = 20;
    system.gpu.utilization = 0.4;
    system.networks = {NetworkInterfaceStats("eth0", "Ethernet", NetworkInterfaceStats::Kind::ethernet)};
    system.networks[0].sendRate = 5;
    system.networks[0].receiveRate = 7;
    // Both counts follow from the list: three processes give 3 and 9. This lets a test tell
    // whether the counts belong to the kept list or to the new tick.
    system.processCount = std::int64_t(pids.size());
    system.threadCount = std::int64_t(pids.size()) * 3;
    // The first pid leads the only app, so full(100, {10, 11}) is grouped as app:10 and proc:11.
    Snapshot s(time, 1.0, std::move(processes), {app(pids.empty() ? 0 : pids.front(), "App")}, system);
    return s;
}

// A tick at system detail: no processes or apps, only the kernel's process count.
Snapshot systemOnly(Date time, double cpu, std::int64_t processCount)
{
    Snapshot s = full(time, {}, cpu);
    // Needed because full() adds an app entry with pid 0 even for an empty list.
    s.apps.clear();
    s.system.processCount = processCount;
    s.system.threadCount = 0;
    return s;
}

std::vector<QString> groupIds(const AppModel &m)
{
    std::vector<QString> ids;
    for (const auto &g : m.groups())
        ids.push_back(g.id);
    return ids;
}

std::vector<std::int32_t> pidsOf(const Snapshot &s)
{
    std::vector<std::int32_t> pids;
    for (const auto &p : s.processes)
        pids.push_back(p.pid);
    return pids;
}

struct AppModelIngest : ModelFixture {
    AppModel &m = makeModel();
};

} // namespace

TEST_F(AppModelIngest, firstSnapshotIsStoredWithoutHistoryAndEveryLaterOneAddsOneValue)
{
    int ticks = 0;
    QObject::connect(&m, &AppModel::ticks, [&] {
        ++ticks;
        EXPECT_EQ(m.snapshotAt(), clock.wall()) << "the model is up to date when ticks is sent";
    });
    EXPECT_EQ(m.snapshotAt(), distantPast);

    sampler->deliver(full(100, {10, 11}));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(m.snapshot().time, 100);
    EXPECT_EQ(pidsOf(m.snapshot()), (std::vector<std::int32_t>{10, 11}));
    EXPECT_TRUE(m.history() == Histories()) << "the first snapshot adds nothing to the series";

    // Moves the wall clock so that the slot above would catch a snapshotAt() left over from the
    // first tick.
    clock.advance(1s);
    sampler->deliver(full(101, {10, 11}, 0.5));
    EXPECT_EQ(ticks, 2);
    const Histories &h = m.history();
    EXPECT_EQ(h.cpu.values, (std::vector{0.5}));
    ASSERT_EQ(h.perCore.size(), 2u);
    EXPECT_EQ(h.perCore[1].values, (std::vector{0.25}));
    EXPECT_EQ(h.memory.values, (std::vector{0.35}));
    EXPECT_EQ(h.netSend.at("eth0").values, (std::vector{5.0}));
    EXPECT_EQ(h.netReceive.at("eth0").values, (std::vector{7.0}));
}

TEST_F(AppModelIngest, ticksWithoutFreshProcessesKeepTheLastFullListButAdvanceTheSeries)
{
    sampler->deliver(full(100, {10, 11, 12}));
    const std::vector<QString> groups = groupIds(m);
    EXPECT_EQ(groups, (std::vector<QString>{"app:10", "proc:11", "proc:12"}));

    // Lists just one process, so a model that wrongly took over this list would show 1 instead of
    // the kept 3.
    Snapshot warming = full(102, {10}, 0.75);
    warming.processesWarming = true;
    // The loop takes copies, as elements of an initializer list are const and could not be moved
    // from. The time is read before the move.
    for (Snapshot tick : {systemOnly(101, 0.5, 400), warming}) {
        const Date time = tick.time;
        sampler->deliver(std::move(tick));
        EXPECT_EQ(m.snapshot().time, time) << "time and figures are the new tick's";
        EXPECT_EQ(pidsOf(m.snapshot()), (std::vector<std::int32_t>{10, 11, 12}));
        ASSERT_EQ(m.snapshot().apps.size(), 1u);
        EXPECT_EQ(m.snapshot().system.processCount, 3) << "counts go with the kept list";
        EXPECT_EQ(m.snapshot().system.threadCount, 9);
        EXPECT_EQ(groupIds(m), groups) << "groups stay those of the kept list";
    }
    // The warming flag belongs to the new tick, unlike the list, which is still the first
    // snapshot's. The series has two values for three snapshots because the first adds none.
    EXPECT_TRUE(m.snapshot().processesWarming);
    EXPECT_EQ(m.history().cpu.values, (std::vector{0.5, 0.75}));

    sampler->deliver(full(103, {20}));
    EXPECT_EQ(pidsOf(m.snapshot()), (std::vector<std::int32_t>{20})) << "a full tick replaces the list";
    EXPECT_EQ(groupIds(m), (std::vector<QString>{"app:20"}));
}

TEST_F(AppModelIngest, theSamplerCountsProcessesOnlyWhileNoListIsKept)
{
    // A system-detail count is replaced by the kept list's, so it is asked for only while there is none.
    EXPECT_TRUE(sampler->countsProcesses);
    sampler->deliver(systemOnly(100, 0.5, 400));
    EXPECT_TRUE(sampler->countsProcesses);
    EXPECT_EQ(m.snapshot().system.processCount, 400);

    sampler->deliver(full(101, {10, 11}));
    EXPECT_FALSE(sampler->countsProcesses);
    sampler->deliver(systemOnly(102, 0.5, 0));
    EXPECT_EQ(m.snapshot().system.processCount, 2) << "the kept list's count, not the uncounted 0";
    // Working out the sampling again must give the same answer as taking in the snapshot did.
    m.applySampling();
    EXPECT_FALSE(sampler->countsProcesses);
}

TEST_F(AppModelIngest, aSharedGroupOutlivesLaterSnapshotsUnchanged)
{
    sampler->deliver(full(100, {10, 11}));
    ASSERT_EQ(m.groups().size(), 2u);
    const std::shared_ptr<const ProcessGroup> held = m.sharedGroup(1);
    EXPECT_EQ(held.get(), &m.groups()[1]) << "the model's own group, not a copy";

    // Two further groupings, so that storage reused either at once or one tick later would show up
    // as a change in the held group.
    for (Date time : {101, 102}) {
        sampler->deliver(full(time, {20, 21, 22}, 0.5));
        EXPECT_EQ(groupIds(m), (std::vector<QString>{"app:20", "proc:21", "proc:22"}));
    }
    EXPECT_EQ(held->id, "proc:11");
    ASSERT_EQ(held->members.size(), 1u);
    EXPECT_EQ(held->members.front().name, "p11");
    EXPECT_DOUBLE_EQ(held->cpu(), 0.11);
}

TEST_F(AppModelIngest, topListsFollowEachFullSnapshotWhetherOrNotEverythingWasGrouped)
{
    const auto ids = [](const std::shared_ptr<const std::vector<RankedGroup>> &ranked) {
        std::vector<QString> out;
        for (const RankedGroup &r : *ranked)
            out.push_back(r.group.id);
        return out;
    };
    sampler->deliver(full(100, {10, 11, 12}));
    EXPECT_EQ(ids(m.top(GroupFigure::cpu, 2)), (std::vector<QString>{"proc:12", "proc:11"}));
    EXPECT_EQ(m.appCount(), 1u);

    sampler->deliver(full(101, {30, 31, 40}));
    // Ranked by CPU use of 0.40, 0.31 and 0.30, so the app comes last although it is first in the
    // snapshot.
    const std::vector<QString> fresh{"proc:40", "proc:31", "app:30"};
    EXPECT_EQ(ids(m.top(GroupFigure::cpu, 5)), fresh) << "the new snapshot's, not a list kept from the last";
    EXPECT_EQ(ids(m.top(GroupFigure::cpu, 2)), (std::vector<QString>{"proc:40", "proc:31"}));
    const std::shared_ptr<const std::vector<RankedGroup>> held = m.top(GroupFigure::cpu, 5);
    EXPECT_EQ(m.top(GroupFigure::cpu, 5), held) << "one list for every caller of a tick, not a copy each";
    sampler->deliver(systemOnly(102, 0.5, 400));
    EXPECT_EQ(ids(m.top(GroupFigure::cpu, 5)), fresh) << "a tick without processes keeps the list";

    // Up to here the test has asked only for ranked lists and the app count. Calling groups()
    // brings in the full grouping, after which both must read the same.
    ASSERT_EQ(m.groups().size(), 3u);
    EXPECT_EQ(ids(m.top(GroupFigure::cpu, 5)), fresh);
    EXPECT_EQ(m.appCount(), 1u);
    sampler->deliver(full(103, {50, 51}));
    EXPECT_EQ(ids(m.top(GroupFigure::cpu, 5)), (std::vector<QString>{"proc:51", "app:50"}));
    EXPECT_EQ(ids(held), fresh) << "a list held stays as it was";
    EXPECT_EQ(groupIds(m), (std::vector<QString>{"app:50", "proc:51"}));
}

TEST_F(AppModelIngest, aWarmingTickWithNothingToKeepIsTakenAsDelivered)
{
    Snapshot warming = full(100, {10, 11});
    warming.processesWarming = true;
    sampler->deliver(std::move(warming));
    EXPECT_EQ(pidsOf(m.snapshot()), (std::vector<std::int32_t>{10, 11}));
    EXPECT_EQ(groupIds(m), (std::vector<QString>{"app:10", "proc:11"})) << "grouped as delivered";

    // The second case also needs a model with no list kept, and the first one now has one.
    model.reset();
    AppModel &fresh = makeModel();
    sampler->deliver(systemOnly(100, 0.5, 400));
    EXPECT_TRUE(fresh.snapshot().processes.empty());
    EXPECT_EQ(fresh.snapshot().system.processCount, 400);
    EXPECT_TRUE(fresh.groups().empty());
}

TEST_F(AppModelIngest, quitRequestsAreForgottenOnceTheProcessIsGoneOrAfterAMinute)
{
    sampler->deliver(full(100, {10, 11, 12}));
    const Date now = clock.wall();
    test::AppModelAccess::quitRequested(m) = {{10, now - 59.9}, {11, now - 60}, {12, now - 1}, {13, now}};

    // This tick brings no processes, so the requests are matched against the kept list; otherwise
    // 10 and 12 would be lost as well. The limit itself is exclusive: 59.9 seconds stays, 60 goes.
    sampler->deliver(systemOnly(101, 0.5, 400));
    EXPECT_EQ(m.quitRequests(), (std::map<std::int32_t, Date>{{10, now - 59.9}, {12, now - 1}}))
        << "11 asked a minute ago, 13 not in the kept list";

    // Brings the request for 10 to 60.1 seconds, and the next list lacks 10 too, while the one for
    // 12 is only 1.2 seconds old.
    clock.advance(200ms);
    sampler->deliver(full(102, {12}));
    EXPECT_EQ(m.quitRequests(), (std::map<std::int32_t, Date>{{12, now - 1}}));
}

TEST_F(AppModelIngest, timingIsReportedOnceEveryTwentySnapshots)
{
    const bool wasOn = UITiming::on();
    UITiming::setOn(true);
    // Grouping is timed where a page that lists the groups asks for them, on the tick.
    const QMetaObject::Connection listing = QObject::connect(&m, &AppModel::ticks, [this] { m.groups(); });
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i)
        sampler->deliver(full(100 + i, {10, 11}));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The listener and the timing switch are put back before the checks. The switch is shared by
    // the whole process, so leaving it on would reach later tests.
    QObject::disconnect(listing);
    UITiming::setOn(wasOn);

    // Twenty snapshots in a row hold exactly one twentieth, wherever the count since launch stands.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(out.rfind("ui ms/tick: ", 0), 0u) << out;
    EXPECT_NE(out.find("\nui worst ms: "), std::string::npos) << out;
    EXPECT_NE(out.find("ms/tick: group "), std::string::npos) << out;
    EXPECT_NE(out.find("  ingest(publish) "), std::string::npos) << out;
}

TEST(Histories, appendFollowsCoresInterfacesAndMemoryBounds)
{
    Histories h;
    SystemStats s;
    s.cpu.perCore = {0.1, 0.2};
    s.memory.total = 0;
    s.networks = {NetworkInterfaceStats("eth0", "Ethernet", NetworkInterfaceStats::Kind::ethernet)};
    h.append(s);
    h.append(s);

    s.cpu.perCore = {0.3, 0.4, 0.5, 0.6};
    s.memory.total = 100;
    // App and wired memory come to 110 of 100, so the share must be cut to 1.
    s.memory.app = 90;
    s.memory.wired = 20;
    s.networks.front().sendRate = 1;
    NetworkInterfaceStats wifi("wlan0", "Wi-Fi", NetworkInterfaceStats::Kind::wifi);
    wifi.receiveRate = 3;
    // Replaces the list, so eth0 is no longer reported; its series stays at the two values from
    // the first appends.
    s.networks = {wifi};
    h.append(s);

    ASSERT_EQ(h.perCore.size(), 4u);
    EXPECT_EQ(h.perCore[0].values, (std::vector{0.3})) << "a new core count starts every series over";
    EXPECT_EQ(h.perCore[3].values, (std::vector{0.6}));
    EXPECT_EQ(h.memory.values, (std::vector{0.0, 0.0, 1.0})) << "0 for no total, at most 1";
    EXPECT_EQ(h.netReceive.at("wlan0").values, (std::vector{3.0})) << "a new interface holds just its value";
    EXPECT_EQ(h.netSend.at("eth0").values.size(), 2u) << "an interface no longer listed keeps its series";

    s.cpu.perCore.clear();
    // The CPU series has now been given 73 values and that of wlan0 71, so both must have dropped
    // their oldest to stay at 60.
    for (int i = 0; i < 70; ++i)
        h.append(s);
    EXPECT_TRUE(h.perCore.empty());
    EXPECT_EQ(h.cpu.values.size(), 60u);
    EXPECT_EQ(h.netReceive.at("wlan0").values.size(), 60u);
}

TEST_F(AppModelIngest, liveFeedNotifiesEveryNthActiveTick)
{
    struct Case {
        int every;
        std::vector<int> notifiedOn; // active ticks, counted from 1
    };
    // An interval of 0 or below acts like 1 and notifies on each active tick.
    for (const Case &c : {Case{0, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{-2, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                          Case{1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{3, {3, 6, 9}}}) {
        SCOPED_TRACE(c.every);
        LiveFeed feed(m, c.every);
        std::vector<int> notified;
        int activeTick = 0;
        QObject::connect(&feed, &LiveFeed::changed, [&] { notified.push_back(activeTick); });

        sampler->deliver(full(100, {10})); // inactive: ignored
        feed.setActive(true);
        for (int i = 0; i < 5; ++i) {
            // Raised before the delivery, because the slot runs during it and records the number
            // of the current tick.
            ++activeTick;
            sampler->deliver(full(101 + i, {10}));
        }
        feed.setActive(false);
        // An inactive tick must not advance the count. With an interval of 3 the first tick after
        // the pause is then the sixth, and it notifies.
        sampler->deliver(full(200, {10}));
        EXPECT_EQ(feed.count(), 5) << "the count keeps its value while inactive";
        feed.setActive(true);
        for (int i = 0; i < 4; ++i) {
            ++activeTick;
            sampler->deliver(full(300 + i, {10}));
        }
        EXPECT_EQ(notified, c.notifiedOn);
    }

    // Held by pointer so it can be destroyed while active and before the model, which then sends
    // another tick.
    auto feed = std::make_unique<LiveFeed>(m, 1);
    feed->setActive(true);
    feed.reset();
    sampler->deliver(full(400, {10})); // a feed that is gone hears nothing
}

TEST_F(AppModelIngest, theProcessesPageCountsAppsFromTheGroupingItListsAndNoOtherPageGroupsToCount)
{
    const bool wasOn = UITiming::on();
    UITiming::setOn(true);
    m.setPage(Page::processes);
    sampler->deliver(full(100, {10, 11, 12}));
    // The total grows whenever grouping is timed, so an exactly equal total later on shows that no
    // further grouping took place.
    const double before = UITiming::total("group");
    EXPECT_EQ(m.appCount(), 1u);
    const double counted = UITiming::total("group");
    EXPECT_GT(counted, before) << "counted from the grouping the page lists";
    EXPECT_EQ(groupIds(m), (std::vector<QString>{"app:10", "proc:11", "proc:12"}));
    EXPECT_EQ(UITiming::total("group"), counted) << "the page's rows come from the same grouping";

    m.setPage(Page::details);
    sampler->deliver(full(101, {20, 21}));
    const double other = UITiming::total("group");
    EXPECT_EQ(m.appCount(), 1u);
    EXPECT_EQ(UITiming::total("group"), other) << "a page that lists no group gets the count without one";
    UITiming::setOn(wasOn);
}
