#include "platform/BlockStorage.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace corvint;
using corvint::test::FixtureTree;

TEST(BlockStorage, readsWholeDisksWithTheirKind)
{
    const auto drivers = BlockStorage::drivers(FsRoot(CORVINT_FIXTURES "/machine"));
    ASSERT_TRUE(drivers.has_value());
    std::vector<std::string> names;
    for (const auto &d : *drivers)
        names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"nvme0n1", "vda", "loop0", "zram0"})) << "the partition is left out";

    const auto &nvme = drivers->at(0);
    EXPECT_FALSE(nvme.isVirtual);
    EXPECT_EQ(nvme.solidState, true);
    EXPECT_EQ(nvme.bytesRead, 20000u * 512);
    EXPECT_EQ(nvme.bytesWritten, 40000u * 512);
    EXPECT_EQ(nvme.totalTime, (500u + 1500u) * 1'000'000);
    EXPECT_EQ(nvme.operations, 3000u);
    EXPECT_FALSE(drivers->at(1).isVirtual);
    EXPECT_EQ(drivers->at(1).solidState, false);
    EXPECT_TRUE(drivers->at(2).isVirtual);
    EXPECT_TRUE(drivers->at(3).isVirtual);
}

TEST(BlockStorage, badLinesAndUnknownFlagsAreSkipped)
{
    FixtureTree tree;
    EXPECT_EQ(BlockStorage::drivers(tree.root()), std::nullopt);

    tree.write("/proc/diskstats", "   8 0 sda 1 0 2 3 4 0 5 6 0 0 0\n"
                                  "   8 16 sdb 1 0 x 3 4 0 5 6 0 0 0\n"
                                  "   8 32 sdc 1 0\n"
                                  // A device name with a slash is spelt with "!" under /sys/block.
                                  " 104 0 cciss/c0d0 1 0 2 3 4 0 5 6 0 0 0\n");
    for (const std::string name : {"sda", "sdb", "sdc", "cciss!c0d0"}) {
        tree.makeDir("/sys/devices/pci0000:00/" + name);
        tree.link("/sys/block/" + name, "../devices/pci0000:00/" + name);
    }
    tree.write("/sys/devices/pci0000:00/sda/queue/rotational", "maybe\n");
    const auto drivers = BlockStorage::drivers(tree.root());
    ASSERT_TRUE(drivers.has_value());
    ASSERT_EQ(drivers->size(), 2u);
    EXPECT_EQ(drivers->at(0).name, "sda");
    EXPECT_EQ(drivers->at(0).solidState, std::nullopt);
    EXPECT_EQ(drivers->at(0).operations, 5u);
    EXPECT_EQ(drivers->at(1).name, "cciss/c0d0");
}

TEST(BlockStorage, cachedFactsFollowDisksThatComeGoOrChange)
{
    FixtureTree tree;
    auto addDisk = [&tree](const std::string &name, const char *rotational) {
        tree.write("/sys/devices/pci0000:00/" + name + "/queue/rotational", rotational);
        tree.link("/sys/block/" + name, "../devices/pci0000:00/" + name);
    };
    // Each disk has read one sector per device number unit, so the read sum tells which devices were counted.
    auto line = [](const std::string &name, int minor, int sectors) {
        return "   8 " + std::to_string(minor) + " " + name + " 1 0 " + std::to_string(sectors) + " 0 0 0 0 0 0 0 0\n";
    };
    BlockStorage::DeviceFactsCache cache;
    auto totals = [&] {
        return BlockStorage::physicalTotals(tree.root(), *tree.root().readFile("/proc/diskstats"), cache);
    };

    addDisk("sda", "1\n");
    tree.write("/proc/diskstats", line("sda", 0, 1));
    EXPECT_EQ(totals().bytesRead, 512u);
    EXPECT_EQ(totals().solidState, false);

    addDisk("sdb", "0\n");
    tree.write("/proc/diskstats", line("sda", 0, 1) + line("sdb", 16, 2));
    BlockStorage::DiskTotals t = totals();
    EXPECT_EQ(t.bytesRead, 3u * 512) << "a disk that appears counts at once";
    EXPECT_EQ(t.solidState, true) << "the last disk that says decides";

    tree.write("/proc/diskstats", line("sdb", 16, 2));
    EXPECT_EQ(totals().bytesRead, 2u * 512);
    EXPECT_FALSE(cache.entries.contains("sda")) << "a disk that went is forgotten";

    // Another device under a known name: a different device number, and now backed by memory.
    tree.remove("/sys/block/sdb");
    tree.link("/sys/block/sdb", "../devices/virtual/block/sdb");
    tree.write("/proc/diskstats", line("sdb", 17, 2));
    t = totals();
    EXPECT_EQ(t.bytesRead, 0u) << "the new device's facts are read, not the old one's";
    EXPECT_EQ(t.solidState, std::nullopt);

    // The rotational flag of a disk that stays is read again only when asked to.
    tree.write("/proc/diskstats", line("sda", 0, 1));
    EXPECT_EQ(totals().solidState, false);
    tree.write("/sys/devices/pci0000:00/sda/queue/rotational", "0\n");
    EXPECT_EQ(totals().solidState, false);
    cache.recheckSolidState();
    EXPECT_EQ(totals().solidState, true);
}

TEST(BlockStorage, aDisksOwnStatFileGivesTheCountersOfItsTableLine)
{
    FixtureTree tree;
    for (const std::string name : {"sda", "cciss!c0d0"}) {
        tree.makeDir("/sys/devices/pci0000:00/" + name);
        tree.link("/sys/block/" + name, "../devices/pci0000:00/" + name);
    }
    tree.makeDir("/sys/devices/virtual/block/loop0");
    tree.link("/sys/block/loop0", "../devices/virtual/block/loop0");
    const std::string counters = "1000 7 20000 500 2000 9 40000 1500 0 1800 2000 0 0 0 0 0 0";
    tree.write("/proc/diskstats", "   8 0 sda " + counters + "\n   8 1 sda1 " + counters + "\n   7 0 loop0 " +
                                      counters + "\n 104 0 cciss/c0d0 1 0 2 3 4 0 5 6 0 0 0\n");
    std::vector<std::string> counted;
    BlockStorage::DeviceFactsCache cache;
    const BlockStorage::DiskTotals listed =
        BlockStorage::physicalTotals(tree.root(), *tree.root().readFile("/proc/diskstats"), cache, &counted);
    EXPECT_EQ(counted, (std::vector<std::string>{"sda", "cciss/c0d0"})) << "no partition, no virtual device";
    EXPECT_EQ(BlockStorage::statPath("cciss/c0d0"), "/sys/block/cciss!c0d0/stat");

    struct Case {
        const char *what;
        std::string text;
        std::optional<std::uint64_t> sectorsRead;
    };
    for (const auto &c : std::vector<Case>{
             {"seventeen fields, as kernels since 5.5 write",
              "    1000        7    20000      500     2000        9"
              "    40000     1500        0     1800     2000        0"
              "        0        0        0        0        0\n",
              20000},
             {"eleven fields", counters.substr(0, counters.find(" 0 0 0 0 0 0")), 20000},
             {"eight numbers are enough", "1000 7 20000 500 2000 9 40000 1500", 20000},
             {"seven are not", "1000 7 20000 500 2000 9 40000", std::nullopt},
             {"a word among them", "1000 7 lots 500 2000 9 40000 1500 0 1800 2000", std::nullopt},
             {"empty", "", std::nullopt},
         }) {
        const auto stat = BlockStorage::parseStat(c.text);
        ASSERT_EQ(stat.has_value(), c.sectorsRead.has_value()) << c.what;
        if (!stat)
            continue;
        EXPECT_EQ(stat->bytesRead, *c.sectorsRead * 512) << c.what;
        EXPECT_EQ(stat->bytesWritten, 40000u * 512) << c.what;
        EXPECT_EQ(stat->totalTime, (500u + 1500u) * 1'000'000) << c.what;
        EXPECT_EQ(stat->operations, 3000u) << c.what;
        EXPECT_EQ(stat->solidState, std::nullopt) << c.what;
    }
    // The table's line and the file agree: listed = sda's counters + cciss's.
    const auto sda = BlockStorage::parseStat(counters);
    const auto cciss = BlockStorage::parseStat("1 0 2 3 4 0 5 6 0 0 0");
    ASSERT_TRUE(sda && cciss);
    EXPECT_EQ(listed.bytesRead, sda->bytesRead + cciss->bytesRead);
    EXPECT_EQ(listed.totalTime, sda->totalTime + cciss->totalTime);
    EXPECT_EQ(listed.operations, sda->operations + cciss->operations);
}
