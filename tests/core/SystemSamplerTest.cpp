/*
 * Runs the system sampler against a private copy of a recorded machine and checks the figures it
 * makes from kernel tables. A test samples once to set the counters, rewrites files, interfaces or
 * the volume, then samples again and compares the differences. The time passed to each sample
 * drives rates and the waits before things are read again, while the uptime comes from a separate
 * manual clock. Since the sampler keeps counters and read times between calls, the order and the
 * times of the samples within a test matter as much as the file contents.
 */
#include "core/SystemSampler.h"
#include "core/ManualClock.h"
#include "support/FixtureTree.h"

#include <filesystem>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

using namespace corvint;
using corvint::test::FixtureTree;
using Kind = NetworkInterfaceStats::Kind;

namespace {

// An interface needs both flags to count as up: IFF_UP is the administrative state, IFF_RUNNING
// says that the link is operational.
constexpr unsigned int kUpRunning = IFF_UP | IFF_RUNNING;
// Boot time in seconds since the epoch. It has to agree with the fixture machine's files, since
// the uptime tests subtract one from the other.
constexpr Date kBoot = 1700000000;

// Makes one entry of an interface list. The text picks the family: a colon means IPv6, other text
// IPv4, and no text a link-level entry that carries only the name and the flags.
InterfaceAddress address(const std::string &name, unsigned int flags, const std::string &text = {},
                         std::uint32_t scope = 0)
{
    InterfaceAddress a;
    a.name = name;
    a.flags = flags;
    if (text.find(':') != std::string::npos) {
        // The address is generic socket storage, so it can be viewed as the struct of whichever
        // family is set.
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&a.address);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_scope_id = scope;
        // inet_pton returns 1 only for a well-formed address. EXPECT is used since ASSERT returns
        // without a value and so can't stand in a function that returns one.
        EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &sin6->sin6_addr), 1) << text;
    } else if (!text.empty()) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&a.address);
        sin->sin_family = AF_INET;
        EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &sin->sin_addr), 1) << text;
    } else {
        // Link-level entries let an interface be listed, with its flags, while it has no IP
        // address.
        a.address.ss_family = AF_PACKET;
    }
    return a;
}

// A copy of the fixture machine whose files, interface list, volume and clock a test can change between samples.
struct Machine {
    FixtureTree tree{"machine"};
    std::vector<InterfaceAddress> interfaces{
        address("lo", kUpRunning | IFF_LOOPBACK),
        address("lo", kUpRunning | IFF_LOOPBACK, "127.0.0.1"),
        address("eth0", kUpRunning),
        address("eth0", kUpRunning, "192.0.2.10"),
        address("eth0", kUpRunning, "fe80::10", 2),
        address("eth0", kUpRunning, "2001:db8::10"),
        address("wlan0", kUpRunning),
        address("wlan0", kUpRunning, "10.0.0.5"),
        address("docker0", kUpRunning, "172.17.0.1"),
    };
    // When false the list is reported as unreadable, which is not the same as an empty list.
    bool interfacesReadable = true;
    // In blocks of 4096 bytes, a quarter of them available: 1000 blocks give a capacity of 4096000
    // and 1024000 available.
    std::uint64_t volumeBlocks = 1000;
    bool volumeReadable = true;
    // Only the uptime is expected to follow this clock: it stands at 3600 s after boot while the
    // tests pass sample times such as 1000.
    ManualClock clock{kBoot + 3600};
    // Must stay the last member: members are initialised in the order of declaration, and the
    // sources use the tree, the list, the switches and the clock above. The lambdas hold this and
    // the clock's address, so a Machine must stay where it was built and not be copied or moved.
    SystemSampler sampler{SystemSources{
        tree.root(),
        [this]() -> std::optional<std::vector<InterfaceAddress>> {
            if (!interfacesReadable)
                return std::nullopt;
            return interfaces;
        },
        [this](const char *, struct statvfs *out) {
            // The fields are filled even when the call reports failure, so a sampler that ignored
            // the result would show the new figures and fail the volume test.
            out->f_blocks = volumeBlocks;
            out->f_bavail = volumeBlocks / 4;
            out->f_frsize = 4096;
            return volumeReadable ? 0 : -1;
        },
        &clock,
    }};

    // Changes every entry of the interface, the link-level one and the addressed ones alike, so
    // that they don't contradict each other. Zero takes the interface down.
    void setFlags(const std::string &name, unsigned int flags)
    {
        for (auto &a : interfaces) {
            if (a.name == name)
                a.flags = flags;
        }
    }
    // Keeps the link-level entry, so the interface is still listed with its flags but has no
    // address.
    void dropAddresses(const std::string &name)
    {
        std::erase_if(interfaces, [&](const InterfaceAddress &a) { return a.name == name && a.family() != AF_PACKET; });
    }
    // Replaces the whole table, so an interface not among the rows disappears from it. After two
    // header lines each row has eight receive columns and eight transmit columns; only the bytes,
    // first in each group, are set.
    void writeNetDev(const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> &rows)
    {
        std::string text = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
        for (const auto &[name, in, out] : rows)
            text += name + ": " + std::to_string(in) + " 0 0 0 0 0 0 0 " + std::to_string(out) + " 0 0 0 0 0 0 0\n";
        tree.write("/proc/net/dev", text);
    }
    // Adds only the hardware side: the device link that marks a real adapter and the type 1 for
    // Ethernet. To be shown, the interface also needs a row in the network table and, unless it is
    // receiving, an entry with an address in the interface list.
    void addEthernet(const std::string &name)
    {
        tree.link("/sys/class/net/" + name + "/device", "../../../devices/pci0000:00/" + name);
        tree.write("/sys/class/net/" + name + "/type", "1\n");
    }
};

// Keeps the sampler's order, which some tests check.
std::vector<QString> names(const SystemStats &s)
{
    std::vector<QString> out;
    for (const auto &n : s.networks)
        out.push_back(n.bsdName);
    return out;
}

// The result points into the given stats and is valid only as long as they are. When a temporary
// is passed, the pointer may be compared with null in the same expression but not kept.
const NetworkInterfaceStats *find(const SystemStats &s, const QString &name)
{
    for (const auto &n : s.networks) {
        if (n.bsdName == name)
            return &n;
    }
    return nullptr;
}

} // namespace

TEST(SystemSampler, firstSampleHasEveryFigureButNoRates)
{
    Machine m;
    const SystemStats s = m.sampler.sample(1000);

    EXPECT_EQ(s.cpu.model, "Intel(R) Core(TM) i7-1260P");
    // There is one zero for each processor, not an empty list, even before there is anything to
    // compare with.
    EXPECT_EQ(s.cpu.perCore, (std::vector<double>{0, 0}));
    EXPECT_EQ(s.cpu.total, 0);
    EXPECT_EQ(s.cpu.loadAverage, (std::array<double, 3>{0.52, 0.41, 0.30}));

    // The static function, run on the same tree, has to give exactly what the sample carries.
    EXPECT_EQ(s.memory, SystemSampler::memory(m.tree.root()));
    EXPECT_EQ(s.memory.total, 8000000ull * 1024);
    EXPECT_DOUBLE_EQ(s.memory.pressure, 0.75) << "a quarter of the memory is available";
    EXPECT_EQ(s.memory.pressureLevel, 2);

    EXPECT_EQ(s.disk.name, "rootfs");
    EXPECT_EQ(s.disk.capacity, 4096000u);
    EXPECT_EQ(s.disk.available, 1024000u);
    EXPECT_EQ(s.disk.readRate, 0);
    EXPECT_EQ(s.disk.activeTime, 0);
    EXPECT_FALSE(s.disk.isSSD) << "vda, the last disk counted, spins; loop0 after it doesn't count";

    // lo and docker0 are up with addresses too, but aren't shown.
    ASSERT_EQ(names(s), (std::vector<QString>{"wlan0", "eth0"}));
    const NetworkInterfaceStats &eth = s.networks[1];
    EXPECT_EQ(eth.displayName, "Ethernet");
    EXPECT_EQ(eth.kind, Kind::ethernet);
    EXPECT_EQ(eth.ipv4, QStringList{"192.0.2.10"});
    EXPECT_EQ(eth.ipv6, QStringList{"2001:db8::10"}) << "no link-local address";
    EXPECT_EQ(eth.linkSpeed, 1'000'000'000u);
    EXPECT_TRUE(eth.isUp);
    EXPECT_EQ(eth.receiveRate, 0);
    EXPECT_EQ(s.networks[0].displayName, "Wi-Fi");

    // Comes from the manual clock at boot + 3600, not from the sample time of 1000.
    EXPECT_DOUBLE_EQ(s.uptime, 3600);
    // The sampler leaves the GPU figures and the process count at their defaults.
    EXPECT_EQ(s.gpu, GPUStats());
    EXPECT_EQ(s.processCount, 0);
}

TEST(SystemSampler, processorShares)
{
    Machine m;
    m.sampler.sample(1000);
    // cpu0: user +30, nice +10, system +15 and irq +5, idle +30 and iowait +10; cpu1 idle only.
    m.tree.write("/proc/stat", "cpu  0 0 0 0\ncpu0 130 20 65 830 50 5 0 0 0 0\ncpu1 200 0 100 800 0 0 0 0 0 0\n");
    // The summary line in the table is all zeros, so these totals can only come from the lines of
    // the single processors.
    CPUStats cpu = m.sampler.sample(1001).cpu;
    ASSERT_EQ(cpu.perCore.size(), 2u);
    // 30 + 10 + 15 + 5 = 60 busy ticks, against 30 + 10 = 40 idle ones, make 60 of 100.
    EXPECT_DOUBLE_EQ(cpu.perCore[0], 0.6);
    EXPECT_DOUBLE_EQ(cpu.perCore[1], 0);
    // The totals are taken over both processors' ticks, 100 each: user is (30 + 10) / 200, system
    // (15 + 5) / 200, and together they are 0.3.
    EXPECT_DOUBLE_EQ(cpu.user, 0.2) << "nice counts as user";
    EXPECT_DOUBLE_EQ(cpu.system, 0.1);
    EXPECT_DOUBLE_EQ(cpu.total, 0.3);

    // A counter that went down adds nothing; the share stays within 0...1.
    m.tree.write("/proc/stat", "cpu0 130 20 65 830 50 5 0 0 0 0\ncpu1 250 0 100 10 0 0 0 0 0 0\n");
    cpu = m.sampler.sample(1002).cpu;
    // cpu0 didn't move, and no ticks at all must give 0 rather than a division by zero. cpu1 has
    // 50 more user ticks and its idle count fell from 800 to 10, which adds nothing, so it is 50
    // of 50.
    EXPECT_EQ(cpu.perCore, (std::vector<double>{0, 1}));

    // An unreadable table gives nothing and keeps the previous counters for the next sample.
    m.tree.remove("/proc/stat");
    cpu = m.sampler.sample(1003).cpu;
    EXPECT_TRUE(cpu.perCore.empty());
    EXPECT_EQ(cpu.total, 0);
    m.tree.write("/proc/stat", "cpu0 130 20 65 830 50 5 0 0 0 0\ncpu1 260 0 100 10 0 0 0 0 0 0\n");
    // cpu1 went from 250 to 260 user ticks across the gap. Had the counters been dropped with the
    // table, this would be a first sample with zeros.
    EXPECT_EQ(m.sampler.sample(1004).cpu.perCore, (std::vector<double>{0, 1}));

    // A processor going offline, or another one taking its place, changes the set: zeros for that sample.
    for (const std::string text :
         {"cpu0 140 20 65 830 50 5 0 0 0 0\n", "cpu0 150 20 65 830 50 5 0 0 0 0\ncpu3 1 0 0 1 0 0 0 0 0 0\n"}) {
        // Takes the set still in the file as the previous one, before the text with another set
        // replaces it. The times repeat in the second round, which doesn't matter here as the
        // shares come from tick counts alone.
        cpu = m.sampler.sample(1005).cpu;
        m.tree.write("/proc/stat", text);
        cpu = m.sampler.sample(1006).cpu;
        EXPECT_EQ(cpu.perCore, std::vector<double>(cpu.perCore.size(), 0.0)) << text;
        EXPECT_EQ(cpu.total, 0) << text;
    }
}

TEST(SystemSampler, diskTraffic)
{
    Machine m;
    m.sampler.sample(1000);
    // nvme0n1: 2000 more sectors read, 30 + 20 ms more in 20 more operations. loop0 and zram0 don't count.
    m.tree.write("/proc/diskstats", " 259 0 nvme0n1 1010 0 22000 530 2010 0 40000 1520 0 1800 2000\n"
                                    " 254 0 vda 100 0 2000 100 200 0 4000 200 0 250 300\n"
                                    "   7 0 loop0 90000 0 900000 99000 0 0 0 0 0 900 9000\n"
                                    " 253 0 zram0 9000 0 96000 10 9000 0 99000 20 0 30 30\n");
    // Two seconds passed, so the 2000 sectors of 512 bytes are halved into a rate.
    DiskStats d = m.sampler.sample(1002).disk;
    EXPECT_DOUBLE_EQ(d.readRate, 2000.0 * 512 / 2);
    EXPECT_DOUBLE_EQ(d.writeRate, 0);
    // 50 ms of requests, in nanoseconds, over an interval of 2 s: 0.025.
    EXPECT_DOUBLE_EQ(d.activeTime, 50e6 / 2e9);
    // 30 + 20 ms shared by 10 more reads and 10 more writes.
    EXPECT_DOUBLE_EQ(d.responseTime, 2.5) << "milliseconds per operation";

    // Busy time beyond the interval (requests in parallel) is capped; no operations gives no response time.
    m.tree.write("/proc/diskstats", " 259 0 nvme0n1 1010 0 22000 90530 2010 0 40000 1520 0 1800 2000\n");
    d = m.sampler.sample(1003).disk;
    // nvme0n1's read time grew by 90000 ms in one second, which would be far above 1 without the
    // cap.
    EXPECT_EQ(d.activeTime, 1);
    EXPECT_EQ(d.responseTime, 0);
    EXPECT_TRUE(d.isSSD) << "only the solid-state disk is left";

    // vda is gone (its counters with it): the sums went down and give nothing.
    m.tree.write("/proc/diskstats", " 259 0 nvme0n1 1 0 2 3 4 0 5 6 0 0 0\n");
    d = m.sampler.sample(1004).disk;
    EXPECT_EQ(d.readRate, 0);
    EXPECT_EQ(d.activeTime, 0);

    // An unreadable table leaves no previous sums, so its return isn't taken for traffic since boot.
    m.tree.remove("/proc/diskstats");
    EXPECT_EQ(m.sampler.sample(1005).disk.readRate, 0);
    m.tree.write("/proc/diskstats", " 259 0 nvme0n1 1 0 2000000 3 4 0 5 6 0 0 0\n");
    EXPECT_EQ(m.sampler.sample(1006).disk.readRate, 0);
    m.tree.write("/proc/diskstats", " 259 0 nvme0n1 1 0 2000002 3 4 0 5 6 0 0 0\n");
    // Two sectors since the previous sample, in one second: 2 * 512.
    EXPECT_DOUBLE_EQ(m.sampler.sample(1007).disk.readRate, 1024);
}

TEST(SystemSampler, betweenListingsEachCountedDiskIsReadFromItsOwnFile)
{
    Machine m;
    // Only the sectors read differ between the files and the table, so the read rate tells which one was read.
    const auto line = [](std::uint64_t sectors) {
        // The columns from the completed reads on. They are the same in a disk's own file and,
        // after the device numbers and the name, in the table, so one text serves both.
        return " 1000 0 " + std::to_string(sectors) + " 500 2000 0 40000 1500 0 1800 2000 0 0 0 0 0 0\n";
    };
    // A disk without a figure is left out of the table, as if detached. loop0 is listed with a
    // large count so that it would upset the sums, and with them the rates, if it were taken in.
    const auto table = [&](std::uint64_t nvme, std::optional<std::uint64_t> vda, std::optional<std::uint64_t> sda) {
        std::string text = " 259 0 nvme0n1" + line(nvme);
        if (vda)
            text += " 254 0 vda" + line(*vda);
        if (sda)
            text += "   8 0 sda" + line(*sda);
        m.tree.write("/proc/diskstats", text + "   7 0 loop0" + line(900000));
    };
    const auto file = [&](const std::string &disk, std::uint64_t sectors) {
        m.tree.write("/sys/block/" + disk + "/stat", line(sectors));
    };
    table(20000, 2000, std::nullopt);
    file("nvme0n1", 20000);
    file("vda", 2000);
    m.sampler.sample(1000);

    file("nvme0n1", 22000);
    // The files add up to 22000 + 2000 sectors against 20000 + 2000 from the first listing. The
    // table still has the old figures and would give 0.
    EXPECT_DOUBLE_EQ(m.sampler.sample(1001).disk.readRate, 2000.0 * 512) << "the disks' files, not the table";

    // vda leaves: its file can't be read, so the table is read at once and no longer lists it.
    m.tree.remove("/sys/block/vda/stat");
    table(30000, std::nullopt, std::nullopt);
    // 24000 is the previous sum of both disks, 22000 + 2000. The table now has 30000 for nvme0n1
    // alone.
    EXPECT_DOUBLE_EQ(m.sampler.sample(1002).disk.readRate, (30000.0 - 24000) * 512);
    file("nvme0n1", 31000);
    EXPECT_DOUBLE_EQ(m.sampler.sample(1003).disk.readRate, 1000.0 * 512) << "nvme0n1's file alone from then on";

    // A disk attached meanwhile counts from the listing ten seconds after the last one.
    m.tree.makeDir("/sys/devices/pci0000:00/sda");
    m.tree.link("/sys/block/sda", "../devices/pci0000:00/sda");
    file("sda", 500);
    table(31000, std::nullopt, 500);
    file("nvme0n1", 32000);
    // nvme0n1's file went from 31000 to 32000. The table, with sda in it, would give 31500 and so
    // only 500 sectors.
    EXPECT_DOUBLE_EQ(m.sampler.sample(1004).disk.readRate, 1000.0 * 512);
    table(33000, std::nullopt, 500);
    // The table's 33000 + 500 against the 32000 before, over the 7 s since 1004. The listing comes
    // 11 s after the one at 1000; the read that the missing file forced at 1002 didn't put it off.
    EXPECT_DOUBLE_EQ(m.sampler.sample(1011).disk.readRate, (33500.0 - 32000) * 512 / 7);
    file("nvme0n1", 33000);
    file("sda", 1500);
    // 33000 + 1500 against 33500: sda's file is counted now that a listing has found the disk.
    EXPECT_DOUBLE_EQ(m.sampler.sample(1012).disk.readRate, 1000.0 * 512) << "both files now";
}

TEST(SystemSampler, solidStateIsDecidedByTheLastCountedDiskThatSays)
{
    struct Case {
        const char *what;
        // The files removed before sampling, so that those disks don't say whether they spin.
        std::vector<std::string> unknown;
        bool ssd;
    };
    const std::string nvme = "/sys/devices/pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1/queue/rotational";
    const std::string vda = "/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda/queue/rotational";
    // vda is listed after nvme0n1 and spins, so it decides while it says so. Without it nvme0n1's
    // answer stands, and without any answer the disk is taken for solid state.
    for (const auto &c :
         std::vector<Case>{{"both say", {}, false}, {"vda silent", {vda}, true}, {"nobody says", {vda, nvme}, true}}) {
        Machine m;
        for (const auto &path : c.unknown)
            m.tree.remove(path);
        EXPECT_EQ(m.sampler.sample(1000).disk.isSSD, c.ssd) << c.what;
    }
}

TEST(SystemSampler, volumeFiguresAreReadEveryThirtySeconds)
{
    Machine m;
    EXPECT_EQ(m.sampler.sample(1000).disk.capacity, 4096000u);
    m.volumeBlocks = 2000;
    // Exactly 30 s after the last read is still too early; more than 30 s have to pass.
    EXPECT_EQ(m.sampler.sample(1030).disk.capacity, 4096000u);
    EXPECT_EQ(m.sampler.sample(1031).disk.capacity, 8192000u);

    // A failed read keeps the last figures, and the next try is 30 s later.
    m.volumeBlocks = 3000;
    m.volumeReadable = false;
    EXPECT_EQ(m.sampler.sample(1062).disk.capacity, 8192000u);
    m.volumeReadable = true;
    // Only 18 s after the failed try at 1062, so the volume isn't asked although it could be read
    // again. At 1093 it is 31 s.
    EXPECT_EQ(m.sampler.sample(1080).disk.capacity, 8192000u);
    EXPECT_EQ(m.sampler.sample(1093).disk.capacity, 12288000u);

    Machine unlabelled;
    // No entry for the root directory is left in the mount table, so the disk gets its fallback
    // name.
    unlabelled.tree.write("/proc/self/mountinfo", "1 0 0:1 / /proc rw - proc proc rw\n");
    EXPECT_EQ(unlabelled.sampler.sample(1000).disk.name, "System");
}

TEST(SystemSampler, deviceFactsAreReadAgainEveryTenSecondsAndSpeedsWhenTheLinkChanges)
{
    const std::string vda = "/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda/queue/rotational";
    Machine m;
    SystemStats s = m.sampler.sample(1000);
    EXPECT_FALSE(s.disk.isSSD);
    ASSERT_TRUE(find(s, "eth0"));
    EXPECT_EQ(find(s, "eth0")->linkSpeed, 1'000'000'000u);

    // Both files change here, but they are picked up by different events: the disk's by time, the
    // speed by the link coming back up.
    m.tree.write(vda, "0\n");
    m.tree.write("/sys/class/net/eth0/speed", "100\n");
    s = m.sampler.sample(1005);
    EXPECT_FALSE(s.disk.isSSD) << "kept for ten seconds";
    EXPECT_EQ(find(s, "eth0")->linkSpeed, 1'000'000'000u);

    m.setFlags("eth0", 0);
    // This sample is needed for the sampler to see the link down. Without it the flags would look
    // unchanged at 1007 and the old speed would be kept.
    m.sampler.sample(1006);
    m.setFlags("eth0", kUpRunning);
    s = m.sampler.sample(1007);
    ASSERT_TRUE(find(s, "eth0"));
    EXPECT_EQ(find(s, "eth0")->linkSpeed, 100'000'000u) << "a link that came back up may have a new speed";
    EXPECT_FALSE(s.disk.isSSD);

    // 11 s after the first read, the changed file is seen at last.
    EXPECT_TRUE(m.sampler.sample(1011).disk.isSSD);
}

TEST(SystemSampler, ratesDivideByAtLeastAQuarterSecond)
{
    Machine m;
    m.sampler.sample(1000);
    m.tree.write("/proc/diskstats", " 259 0 nvme0n1 1000 0 21000 500 2000 0 40000 1500 0 1800 2000\n"
                                    " 254 0 vda 100 0 2000 100 200 0 4000 200 0 250 300\n");
    m.writeNetDev({{"eth0", 60657122 + 1000, 66572 + 500}, {"wlan0", 5000000, 700000}});
    // Only 0.1 s after the first sample, so the differences are divided by 0.25: 1000 bytes
    // received become 4000 a second, not 10000.
    const SystemStats s = m.sampler.sample(1000.1);
    EXPECT_DOUBLE_EQ(s.disk.readRate, 1000.0 * 512 / 0.25);
    const auto *eth = find(s, "eth0");
    ASSERT_NE(eth, nullptr);
    EXPECT_DOUBLE_EQ(eth->receiveRate, 4000);
    EXPECT_DOUBLE_EQ(eth->sendRate, 2000);
    EXPECT_DOUBLE_EQ(s.networkReceiveRate(), 4000);
}

TEST(SystemSampler, interfacesShownWhenUpWithAnAddressOrReceiving)
{
    struct Case {
        const char *what;
        unsigned int flags;
        bool addressed;
        std::uint64_t received;
        bool shown;
    };
    const std::vector<Case> cases{
        {"up with an address", kUpRunning, true, 0, true},
        {"up, no address, quiet", kUpRunning, false, 0, false},
        {"up without carrier, with an address", IFF_UP, true, 0, false},
        {"no address, receiving", kUpRunning, false, 100, true},
        {"down, receiving", 0, false, 100, true},
    };
    for (const auto &c : cases) {
        Machine m;
        m.setFlags("eth0", c.flags);
        if (!c.addressed)
            m.dropAddresses("eth0");
        m.sampler.sample(1000);
        // Only eth0's receive counter moves, by the case's amount, above the count it had at the
        // first sample. This is what makes an interface count as receiving.
        m.writeNetDev({{"eth0", 60657122 + c.received, 66572}});
        const SystemStats s = m.sampler.sample(1001);
        EXPECT_EQ(find(s, "eth0") != nullptr, c.shown) << c.what;
    }

    // Without an interface list nothing is up and nothing has an address.
    Machine blind;
    blind.interfacesReadable = false;
    // On a first sample there are no rates either, so receiving can't bring an interface in.
    EXPECT_TRUE(blind.sampler.sample(1000).networks.empty());
}

TEST(SystemSampler, wifiFirstThenNamesInPlainCharacterOrder)
{
    Machine m;
    for (const std::string name : {"eth10", "eth2"}) {
        m.addEthernet(name);
        // The digits of the name end the address: eth2 gets 192.0.2.2.
        m.interfaces.push_back(address(name, kUpRunning, "192.0.2." + name.substr(3)));
    }
    m.writeNetDev({{"eth0", 1, 1}, {"eth10", 1, 1}, {"eth2", 1, 1}, {"wlan0", 1, 1}});
    const SystemStats s = m.sampler.sample(1000);
    // Character by character eth10 comes before eth2, as 1 sorts before 2; a numeric order would
    // swap them.
    EXPECT_EQ(names(s), (std::vector<QString>{"wlan0", "eth0", "eth10", "eth2"}));
    EXPECT_EQ(s.networks[2].displayName, "Ethernet (eth10)");
}

TEST(SystemSampler, interfaceNamesAreLookedUpAgainWhenNewHardwareIsUp)
{
    Machine m;
    m.sampler.sample(1000);
    // A new wired interface, not yet up but receiving, and an up tunnel: neither is a reason to look again.
    m.addEthernet("eth1");
    // IFF_UP alone is not up for the sampler, as IFF_RUNNING is missing.
    m.interfaces.push_back(address("eth1", IFF_UP));
    m.interfaces.push_back(address("tun0", kUpRunning, "10.8.0.2"));
    m.writeNetDev({{"eth0", 60657122, 66572}, {"wlan0", 5000000, 700000}, {"eth1", 10, 0}, {"tun0", 0, 0}});
    m.sampler.sample(1001);
    // Both times are more than 10 s after the look at 1000, so the wait is over and only the lack
    // of new hardware that is up holds back another look. The time doubles as the byte count, so
    // eth1 receives one byte between the two.
    for (const Date now : {1012.0, 1013.0}) {
        m.writeNetDev({{"eth0", 60657122, 66572}, {"wlan0", 5000000, 700000}, {"eth1", now, 0}, {"tun0", 0, 0}});
        EXPECT_EQ(find(m.sampler.sample(now), "eth1"), nullptr) << "had it been named it would show, receiving";
    }

    // Once eth1 is up it is new: looked for only after 10 s since the last look.
    m.setFlags("eth1", kUpRunning);
    m.interfaces.push_back(address("eth1", kUpRunning, "192.0.2.50"));
    m.writeNetDev({{"eth0", 60657122, 66572}, {"wlan0", 5000000, 700000}, {"eth1", 2000, 0}, {"tun0", 0, 0}});
    const SystemStats s = m.sampler.sample(1014);
    const auto *eth1 = find(s, "eth1");
    ASSERT_NE(eth1, nullptr);
    EXPECT_EQ(eth1->displayName, "Ethernet (eth1)");
    // The table had 1013 for eth1 before and has 2000 now. Counters kept for unnamed interfaces
    // would give a rate of 987.
    EXPECT_EQ(eth1->receiveRate, 0) << "counters are kept from the first sample that names it";

    // Otherwise names are kept for 300 s: a removed adapter stays listed until then.
    m.tree.remove("/sys/class/net/wlan0");
    // The names were last looked up at 1014. Exactly 300 s later they still hold, and a second
    // after that wlan0 is gone, though the interface list and the network table still have it.
    EXPECT_NE(find(m.sampler.sample(1314), "wlan0"), nullptr);
    EXPECT_EQ(find(m.sampler.sample(1315), "wlan0"), nullptr);
}

TEST(SystemSampler, anInterfaceThatLeavesGoesAtOnceAndComesBackWithItsCounters)
{
    Machine m;
    ASSERT_NE(find(m.sampler.sample(1000), "eth0"), nullptr);
    m.writeNetDev({{"wlan0", 5000000, 700000}});
    SystemStats s = m.sampler.sample(1001);
    EXPECT_EQ(find(s, "eth0"), nullptr);
    EXPECT_NE(find(s, "wlan0"), nullptr);

    m.writeNetDev({{"eth0", 60657122 + 3000, 66572 + 1000}, {"wlan0", 5000000, 700000}});
    s = m.sampler.sample(1002);
    const auto *eth0 = find(s, "eth0");
    ASSERT_NE(eth0, nullptr);
    // The 3000 bytes are counted from the sample at 1000 but divided by the one second since the
    // sample at 1001.
    EXPECT_EQ(eth0->receiveRate, 3000) << "against the counters it had when last listed";
    EXPECT_EQ(eth0->sendRate, 1000);
    EXPECT_EQ(eth0->displayName, "Ethernet");
}

TEST(SystemSampler, addressTexts)
{
    const auto a = SystemSampler::addresses({
        address("eth0", kUpRunning),
        address("eth0", kUpRunning, "192.0.2.1"),
        address("eth0", kUpRunning, "192.0.2.2"),
        address("eth0", kUpRunning, "fd00::1", 2),
        address("eth0", kUpRunning, "fe80::1", 2),
        address("eth0", kUpRunning, "fe80::2"),
        address("wg0", kUpRunning, "2001:db8::5"),
    });
    // Grouped by interface name: seven entries make two groups, and within a group the addresses
    // keep their order.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.at("eth0").ipv4, (QStringList{"192.0.2.1", "192.0.2.2"}));
    EXPECT_EQ(a.at("eth0").ipv6, QStringList{"fd00::1"}) << "scope cut, link-local left out";
    EXPECT_EQ(a.at("wg0").ipv6, QStringList{"2001:db8::5"});
}

TEST(SystemSampler, memoryPressureFromTheAvailableShare)
{
    // The pressure is the share of memory that isn't available: 300 of 1000 kB gives 1 - 0.3 =
    // 0.7. Without an available figure it is 0.
    const std::vector<std::pair<std::string, double>> cases{
        {"MemTotal: 1000 kB\nMemAvailable: 300 kB\n", 0.7},
        {"MemTotal: 1000 kB\nMemAvailable: 1000 kB\n", 0},
        {"MemTotal: 1000 kB\nMemAvailable: 9 kB\n", 0} /* level 0 */,
        {"MemTotal: 1000 kB\n", 0},
    };
    for (const auto &[meminfo, pressure] : cases) {
        FixtureTree tree;
        tree.write("/proc/meminfo", meminfo);
        tree.write("/proc/pressure/memory", "some avg10=0.00 avg60=0 avg300=0 total=0\n");
        const MemoryStats mem = SystemSampler::memory(tree.root());
        EXPECT_DOUBLE_EQ(mem.pressure, pressure) << meminfo;
        EXPECT_EQ(mem.pressureLevel, 1) << meminfo;
    }
    FixtureTree empty;
    EXPECT_EQ(SystemSampler::memory(empty.root()), MemoryStats());
}

TEST(SystemSampler, zramMemoryIsReadEveryTickFromTheDevicesFoundEveryTenSeconds)
{
    Machine m;
    // The part that comes from meminfo and stays the same throughout; the zram devices' memory is
    // added to it.
    const std::uint64_t zswap = 50000 * 1024;
    EXPECT_EQ(m.sampler.sample(1000).memory.compressed, zswap + 2097152);

    m.tree.write("/sys/devices/virtual/block/zram0/mm_stat", "4096 1024 3000000 0 3000000 0 0 0 0\n");
    m.tree.link("/sys/block/zram1", "../devices/virtual/block/zram1");
    m.tree.write("/sys/devices/virtual/block/zram1/mm_stat", "8192 2048 500000 0 500000 0 0 0 0\n");
    // zram0's third figure is now 3000000. zram1 already exists, but the devices were last listed
    // at 1000, so its 500000 bytes join only at 1011.
    EXPECT_EQ(m.sampler.sample(1001).memory.compressed, zswap + 3000000) << "a new figure at once, a new device later";
    EXPECT_EQ(m.sampler.sample(1011).memory.compressed, zswap + 3000000 + 500000);

    m.tree.write("/sys/devices/virtual/block/zram1/mm_stat", "garbled\n");
    EXPECT_EQ(m.sampler.sample(1012).memory.compressed, zswap + 3000000) << "a text without the figure adds nothing";
}

TEST(SystemSampler, chipNameAndUptime)
{
    // Reads the fixture directly instead of a copy, as nothing is changed here.
    const FsRoot machine(CORVINT_FIXTURES "/machine");
    FixtureTree empty;
    EXPECT_EQ(SystemSampler::chipName(machine), "Intel(R) Core(TM) i7-1260P");
    EXPECT_EQ(SystemSampler::chipName(empty.root()), "CPU");
    EXPECT_DOUBLE_EQ(SystemSampler::uptime(machine, kBoot + 100.5), 100.5);
    // Without a boot time in the files the uptime is 0, not the whole time since the epoch.
    EXPECT_EQ(SystemSampler::uptime(empty.root(), kBoot), 0);
}

TEST(SystemSampler, eachCoreCarriesItsOwnKindInStatOrder)
{
    using K = CPUStats::CoreKind;
    const K p = K::performance;
    const K e = K::efficiency;
    struct Case {
        const char *what;
        // Path and content of the files that tell the core kinds, written on top of the fixture
        // machine.
        std::vector<std::pair<std::string, std::string>> files;
        std::string stat;
        // One for each processor line in the stat text, in that order. Empty when the cores don't
        // differ, as in the uniform case.
        std::vector<K> kinds;
    };
    const std::string four = "cpu0 1 0 0 1 0 0 0 0 0 0\ncpu1 1 0 0 1 0 0 0 0 0 0\n"
                             "cpu2 1 0 0 1 0 0 0 0 0 0\ncpu3 1 0 0 1 0 0 0 0 0 0\n";
    const std::vector<Case> cases{
        {"Intel, performance cores first",
         {{"/sys/devices/cpu_core/cpus", "0-1\n"}, {"/sys/devices/cpu_atom/cpus", "2-3\n"}},
         four,
         {p, p, e, e}},
        {"ARM, efficient cores first",
         {{"/sys/devices/system/cpu/cpu0/cpu_capacity", "512\n"},
          {"/sys/devices/system/cpu/cpu1/cpu_capacity", "512\n"},
          {"/sys/devices/system/cpu/cpu2/cpu_capacity", "1024\n"},
          {"/sys/devices/system/cpu/cpu3/cpu_capacity", "1024\n"}},
         four,
         {e, e, p, p}},
        // cpu1 is offline: /proc/stat skips it, and the kinds follow the processor numbers, not the positions.
        {"an offline processor",
         {{"/sys/devices/cpu_core/cpus", "0-1\n"}, {"/sys/devices/cpu_atom/cpus", "2-3\n"}},
         "cpu0 1 0 0 1 0 0 0 0 0 0\ncpu2 1 0 0 1 0 0 0 0 0 0\ncpu3 1 0 0 1 0 0 0 0 0 0\n",
         {p, e, e}},
        {"uniform",
         {{"/sys/devices/system/cpu/cpu0/cpu_capacity", "1024\n"},
          {"/sys/devices/system/cpu/cpu1/cpu_capacity", "1024\n"}},
         four,
         {}},
    };
    for (const auto &c : cases) {
        Machine m;
        for (const auto &[path, text] : c.files)
            m.tree.write(path, text);
        m.tree.write("/proc/stat", c.stat);
        const CPUStats first = m.sampler.sample(1000).cpu;
        EXPECT_EQ(first.coreKinds, c.kinds) << c.what;
        // The second sample has to carry the kinds as well, not just the first one.
        const CPUStats second = m.sampler.sample(1001).cpu;
        EXPECT_EQ(second.coreKinds, c.kinds) << c.what;
        // Whoever reads the two lists side by side needs them to be equally long, unless there are
        // no kinds at all.
        EXPECT_EQ(second.coreKinds.empty() ? second.perCore.size() : second.coreKinds.size(), second.perCore.size());
    }
}

// The process table takes whether swap is in use from the tick's meminfo rather than reading it again: unknown where
// meminfo doesn't say, so that the table reads it then.
TEST(SystemSampler, swapInUseFromTheTicksMeminfo)
{
    // Swap is in use when less is free than there is in total: 1024 of 4096 kB free is in use,
    // 4096 of 4096 isn't, and neither is a machine with no swap. Without the free figure the
    // answer is unknown.
    const std::vector<std::pair<std::string, std::optional<bool>>> cases{
        {"MemTotal: 1000 kB\nSwapTotal: 4096 kB\nSwapFree: 1024 kB\n", true},
        {"MemTotal: 1000 kB\nSwapTotal: 4096 kB\nSwapFree: 4096 kB\n", false},
        {"MemTotal: 1000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n", false},
        {"MemTotal: 1000 kB\nSwapTotal: 4096 kB\n", std::nullopt},
    };
    // One machine for all cases, so each answer also has to replace the one before it.
    Machine m;
    Date now = 1000;
    for (const auto &[meminfo, inUse] : cases) {
        m.tree.write("/proc/meminfo", meminfo);
        m.sampler.sample(now++);
        EXPECT_EQ(m.sampler.swapInUse(), inUse) << meminfo;
    }
    std::filesystem::remove(m.tree.path() + "/proc/meminfo");
    m.sampler.sample(now++);
    // The last case was unknown too, so this shows only that a missing file is not taken for swap
    // out of use.
    EXPECT_EQ(m.sampler.swapInUse(), std::nullopt) << "no meminfo";
}
