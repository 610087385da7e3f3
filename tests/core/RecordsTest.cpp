/*
 * Checks the plain record types that carry sampled machine data: their defaults, derived figures,
 * equality rules and copy behaviour. Snapshot ties them together, holding a SystemStats beside
 * lists of processes and apps. Each test builds its own records, and only Snapshot::empty() is a
 * shared instance.
 */
#include "core/Snapshot.h"
#include "core/TopRow.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(MemoryStats, derivedFigures)
{
    struct Case {
        std::uint64_t total, app, wired, compressed;
        std::uint64_t used;
        double fraction;
        std::uint64_t available;
    };
    // Used is app + wired + compressed and may exceed total: 60 + 30 + 20 gives 110 of 100. The
    // fraction then stops at 1.0 and available at 0, where a plain unsigned subtraction would wrap
    // to a huge number. A zero total yields fraction 0 instead of dividing by zero, even with 5
    // used.
    for (const Case &c : {
             Case{0, 0, 0, 0, 0, 0, 0},
             Case{0, 5, 0, 0, 5, 0, 0},
             Case{100, 20, 10, 5, 35, 0.35, 65},
             Case{100, 60, 30, 20, 110, 1.0, 0},
             Case{100, 50, 30, 20, 100, 1.0, 0},
         }) {
        MemoryStats m;
        m.total = c.total;
        m.app = c.app;
        m.wired = c.wired;
        m.compressed = c.compressed;
        EXPECT_EQ(m.used(), c.used);
        EXPECT_DOUBLE_EQ(m.usedFraction(), c.fraction);
        EXPECT_EQ(m.available(), c.available);
    }
}

TEST(CPUStats, equalityIgnoresTheSecondaryFigures)
{
    CPUStats a;
    a.total = 0.5;
    a.perCore = {0.25, 0.75};
    a.model = "Ryzen";
    CPUStats b = a;
    // These fields differ from a, yet the records must still compare equal. Adding one of them to
    // the comparison would break this test.
    b.user = 0.3;
    b.system = 0.2;
    b.performanceCores = 8;
    b.efficiencyCores = 4;
    b.loadAverage = {1, 2, 3};
    EXPECT_EQ(a, b);

    // Each copy below changes one compared field: a per-core value, the number of cores, then the
    // model.
    CPUStats c = a;
    c.perCore[1] = 0.7;
    EXPECT_NE(a, c);
    CPUStats d = a;
    d.perCore.push_back(0);
    EXPECT_NE(a, d);
    CPUStats e = a;
    e.model = "Other";
    EXPECT_NE(a, e);
}

TEST(NetworkInterfaceStats, kindRawValuesAreExact)
{
    using Kind = NetworkInterfaceStats::Kind;
    EXPECT_EQ(NetworkInterfaceStats::kindFromRawValue("Wi-Fi"), Kind::wifi);
    EXPECT_EQ(NetworkInterfaceStats::kindFromRawValue("Ethernet"), Kind::ethernet);
    EXPECT_EQ(NetworkInterfaceStats::kindFromRawValue("Network"), Kind::other);
    // Matching is exact in case, hyphen and trailing space, and a miss gives nullopt, not
    // Kind::other.
    for (const char *bad : {"wi-fi", "", "WiFi", "ethernet", "Network "})
        EXPECT_EQ(NetworkInterfaceStats::kindFromRawValue(bad), std::nullopt) << bad;
    // Round trip: the text from rawValue must parse back to the same kind.
    for (Kind k : {Kind::wifi, Kind::ethernet, Kind::other})
        EXPECT_EQ(NetworkInterfaceStats::kindFromRawValue(NetworkInterfaceStats::rawValue(k)), k);
}

TEST(SystemStats, defaultsAndNetworkSums)
{
    SystemStats s;
    EXPECT_EQ(s.memory.pressureLevel, 1);
    EXPECT_EQ(s.disk.name, "System");
    EXPECT_TRUE(s.disk.isSSD);
    EXPECT_EQ(s.gpu.name, "GPU");
    EXPECT_EQ(s.networkSendRate(), 0);
    EXPECT_EQ(s.networkReceiveRate(), 0);
    EXPECT_EQ(s, SystemStats());

    // A single nested disk field is enough to make two SystemStats unequal.
    SystemStats hdd;
    hdd.disk.isSSD = false;
    EXPECT_NE(s, hdd);

    NetworkInterfaceStats up("eth0", "Ethernet", NetworkInterfaceStats::Kind::ethernet);
    up.isUp = true;
    up.sendRate = 100;
    up.receiveRate = 10;
    // isUp is not set here, yet this interface still counts towards the sums: 100 + 5 = 105 sent
    // and 10 + 1 = 11 received.
    NetworkInterfaceStats down("wlan0", "Wi-Fi", NetworkInterfaceStats::Kind::wifi);
    down.sendRate = 5;
    down.receiveRate = 1;
    s.networks = {up, down};
    EXPECT_EQ(s.networkSendRate(), 105);
    EXPECT_EQ(s.networkReceiveRate(), 11);
    EXPECT_EQ(up.id(), "eth0");
}

TEST(ProcSample, identityConstructorLeavesMeasurementsAtDefaults)
{
    ProcSample p(42, 1, 1000, "ann", "editor", QString("/usr/bin/editor"), 42, 1.7e9, false, true, true);
    EXPECT_EQ(p.id(), 42);
    EXPECT_EQ(p.status, ProcStatus::running);
    EXPECT_FALSE(p.efficiencyMode);
    EXPECT_EQ(p.nice, 0);
    EXPECT_EQ(p.threads, 0);
    for (double v : {p.cpu, p.cpuTime, p.diskReadRate, p.diskWriteRate, p.netInRate, p.netOutRate, p.gpu,
                     p.energyImpact, p.energyTotal})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(p.memory + p.diskReadTotal + p.diskWriteTotal + p.netInTotal + p.netOutTotal, 0u);

    // Each combined rate adds its two directions: 3 + 4 = 7 for disk and 5 + 6 = 11 for network.
    p.diskReadRate = 3;
    p.diskWriteRate = 4;
    p.netInRate = 5;
    p.netOutRate = 6;
    EXPECT_EQ(p.diskRate(), 7);
    EXPECT_EQ(p.netRate(), 11);

    ProcSample q = p;
    EXPECT_EQ(p, q);
    q.nice = 5;
    EXPECT_NE(p, q);
}

TEST(Snapshot, emptyStandsBeforeEveryTick)
{
    const Snapshot &e = Snapshot::empty();
    EXPECT_EQ(e.interval, 1.0);
    // A negative time sorts the empty snapshot before any real one, so callers can compare times
    // without a special case.
    EXPECT_LT(e.time, 0.0);
    EXPECT_LT(e.time, now());
    EXPECT_TRUE(e.processes.empty());
    EXPECT_TRUE(e.apps.empty());
    EXPECT_FALSE(e.processesWarming);
    EXPECT_EQ(e.system, SystemStats());
    // Repeated calls must return the same object, not merely an equal one.
    EXPECT_EQ(&e, &Snapshot::empty());

    Snapshot s(now(), 0.5, {ProcSample()}, {AppInfo()}, SystemStats());
    EXPECT_FALSE(s.processesWarming);
    EXPECT_GT(s.time, e.time);
}

TEST(Records, copiesAreIndependent)
{
    Snapshot a(1, 1, {}, {}, SystemStats());
    a.system.networks.push_back(NetworkInterfaceStats("lo", "Loopback", NetworkInterfaceStats::Kind::other));
    Snapshot b = a;
    // Appending after the copy must leave b untouched, through both the networks list and the
    // address list nested inside it.
    a.system.networks[0].ipv4.append("127.0.0.1");
    EXPECT_TRUE(b.system.networks[0].ipv4.isEmpty());

    TopRow r{7, 12.5, 1024, 3.1, 4};
    TopRow r2 = r;
    EXPECT_EQ(r, r2);
    r2.power = 3.2;
    EXPECT_NE(r, r2);
}
