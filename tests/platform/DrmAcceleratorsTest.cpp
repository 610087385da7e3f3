#include "platform/DrmAccelerators.h"
#include "platform/PciIds.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace corvint;
using corvint::test::FixtureTree;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

std::string i915Client(std::uint64_t id, std::uint64_t renderNs, std::uint64_t videoNs)
{
    return "drm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t" + std::to_string(id) +
           "\ndrm-engine-render:\t" + std::to_string(renderNs) + " ns\ndrm-engine-video:\t" + std::to_string(videoNs) +
           " ns\ndrm-engine-capacity-video:\t2\n";
}

} // namespace

TEST(DrmAccelerators, parsesFdinfo)
{
    const auto i915 = DrmAccelerators::parseFdinfo("pos:\t0\ndrm-driver:\ti915\ndrm-client-id:\t7\n"
                                                   "drm-pdev:\t0000:00:02.0\n"
                                                   "drm-total-system0:\t24 MiB\ndrm-resident-system0:\t16 MiB\n"
                                                   "drm-total-stolen-system0:\t4 MiB\ndrm-total-local0:\t512 MiB\n"
                                                   "drm-engine-render:\t2000 ns\ndrm-engine-video:\t500 ns\n"
                                                   "drm-engine-capacity-video:\t2\n");
    ASSERT_TRUE(i915.has_value());
    EXPECT_EQ(i915->driver, "i915");
    EXPECT_EQ(i915->pdev, "0000:00:02.0");
    EXPECT_EQ(i915->clientId, 7u);
    EXPECT_EQ(i915->engineTime, (std::map<std::string, std::uint64_t>{{"render", 2000}, {"video", 500}}));
    EXPECT_EQ(i915->engineCapacity, (std::map<std::string, std::uint64_t>{{"video", 2}}));
    EXPECT_EQ(i915->totalEngineTime(), 2500u);
    EXPECT_EQ(i915->systemMemory, 16 * MiB) << "resident memory is part of the total; device memory isn't system";

    const auto amdgpu = DrmAccelerators::parseFdinfo("drm-client-id: 3\ndrm-memory-vram: 1048576 KiB\n"
                                                     "drm-memory-gtt: 2048 KiB\ndrm-total-memory: 5\n"
                                                     "drm-engine-gfx: 3000 ns\ndrm-engine-compute: 12\n"
                                                     "drm-cycles-gfx: 99\ndrm-total-cycles-gfx: 999\n");
    ASSERT_TRUE(amdgpu.has_value());
    EXPECT_EQ(amdgpu->engineTime, (std::map<std::string, std::uint64_t>{{"gfx", 3000}})) << "only times in ns";
    EXPECT_EQ(amdgpu->systemMemory, 2 * MiB + 5);

    EXPECT_EQ(DrmAccelerators::parseFdinfo("pos:\t0\nflags:\t02\n"), std::nullopt);
    EXPECT_EQ(DrmAccelerators::parseFdinfo("drm-client-id:\tseven\ndrm-engine-render:\t1 ns\n"), std::nullopt);
}

TEST(DrmAccelerators, devicesWithTheirClients)
{
    DrmAccelerators drm{FsRoot(CORVINT_FIXTURES "/drm")};
    const auto found = drm.lookup(100);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 2u) << "card0 and card1; connectors and render nodes are no devices";

    const auto &amd = found->at(0);
    EXPECT_EQ(amd.model, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
    EXPECT_EQ(amd.performanceStatistics, (AcceleratorStatistics{30, 0, std::nullopt, 268435456}));
    EXPECT_EQ(amd.userClients, (std::vector<AcceleratorClient>{{200, 3'000'000'000}}))
        << "the client pid 300 shares with pid 200 counts once";

    const auto &intel = found->at(1);
    EXPECT_EQ(intel.model, "Alder Lake-P GT2 [Iris Xe Graphics]");
    EXPECT_EQ(intel.performanceStatistics, (AcceleratorStatistics{0, 0, std::nullopt, 16 * MiB + 1 * MiB}))
        << "no earlier lookup to measure against; memory of both clients";
    EXPECT_EQ(intel.userClients, (std::vector<AcceleratorClient>{{100, 2'500'000'000}, {100, 1'000'000'000}}))
        << "two descriptors of client 7 count once; the card node without drm-pdev belongs to card1";
    EXPECT_EQ(intel.coreCount, std::nullopt);
}

TEST(DrmAccelerators, utilisationFromEngineTimeBetweenLookups)
{
    FixtureTree tree("drm");
    DrmAccelerators drm(tree.root());
    ASSERT_TRUE(drm.lookup(100).has_value());
    // One second later: client 7 rendered 0.5 s more and decoded 1 s on two video engines; client 8 rendered 0.2 s.
    tree.write("/proc/100/fdinfo/3", i915Client(7, 2'500'000'000, 1'500'000'000));
    tree.write("/proc/100/fdinfo/4", i915Client(7, 2'500'000'000, 1'500'000'000));
    tree.write("/proc/100/fdinfo/6", "drm-client-id:\t8\ndrm-engine-render:\t1200000000 ns\n");
    tree.write("/proc/200/fdinfo/9", "drm-pdev:\t0000:03:00.0\ndrm-client-id:\t3\ndrm-engine-gfx:\t3250000000 ns\n");
    tree.write("/sys/devices/pci0000:00/0000:03:00.0/gpu_busy_percent", "55\n");
    const auto found = drm.lookup(101);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 2u);
    const auto amd = *found->at(0).performanceStatistics;
    EXPECT_DOUBLE_EQ(amd.deviceUtilization, 55) << "the driver's own busy figure";
    EXPECT_DOUBLE_EQ(amd.rendererUtilization, 25);
    const auto intel = *found->at(1).performanceStatistics;
    EXPECT_DOUBLE_EQ(intel.rendererUtilization, 70);
    EXPECT_DOUBLE_EQ(intel.deviceUtilization, 70) << "the busiest engine; video is 1 s over two engines: 50";

    // 0.1 s later the share is taken over 0.25 s, and never beyond 100.
    tree.write("/proc/100/fdinfo/3", i915Client(7, 2'600'000'000, 1'500'000'000));
    tree.write("/proc/100/fdinfo/6", "drm-client-id:\t8\ndrm-engine-render:\t2000000000 ns\n");
    const auto quick = drm.lookup(101.1);
    ASSERT_TRUE(quick.has_value());
    EXPECT_DOUBLE_EQ(quick->at(1).performanceStatistics->rendererUtilization, 100);

    // A client that vanished, or whose counter went down, adds nothing.
    tree.remove("/proc/100");
    tree.write("/proc/200/fdinfo/9", "drm-pdev:\t0000:03:00.0\ndrm-client-id:\t3\ndrm-engine-gfx:\t1 ns\n");
    const auto later = drm.lookup(102.1);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->at(1).userClients.size(), 0u);
    EXPECT_DOUBLE_EQ(later->at(1).performanceStatistics->deviceUtilization, 0);
    EXPECT_DOUBLE_EQ(later->at(0).performanceStatistics->rendererUtilization, 0);
}

TEST(DrmAccelerators, aProcessIsSearchedForNewDrmFilesOnlyNowAndThen)
{
    FixtureTree tree("drm");
    DrmAccelerators drm(tree.root());
    ASSERT_TRUE(drm.lookup(0).has_value());
    tree.link("/proc/200/fd/12", "/dev/dri/renderD129");
    tree.write("/proc/200/fdinfo/12", i915Client(40, 5, 0));
    auto clientsOfCard1 = [&drm](double now) { return drm.lookup(now)->at(1).userClients.size(); };
    EXPECT_EQ(clientsOfCard1(1), 2u);
    EXPECT_EQ(clientsOfCard1(DrmAccelerators::kRescanInterval), 3u);

    // A process seen for the first time is searched at once.
    tree.link("/proc/400/fd/1", "/dev/dri/renderD129");
    tree.write("/proc/400/fdinfo/1", i915Client(41, 5, 0));
    EXPECT_EQ(clientsOfCard1(DrmAccelerators::kRescanInterval + 1), 4u);
}

TEST(DrmAccelerators, machinesWithoutDevices)
{
    FixtureTree tree;
    DrmAccelerators none(tree.root());
    EXPECT_EQ(none.lookup(1), std::nullopt) << "no /sys at all: the lookup failed";
    tree.makeDir("/sys/class/net");
    EXPECT_EQ(none.lookup(2), std::vector<Accelerator>{});

    // A device without a PCI parent or a known name still counts.
    tree.makeDir("/sys/class/drm/card0");
    const auto plain = none.lookup(3);
    ASSERT_TRUE(plain.has_value());
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_EQ(plain->at(0).model, "");
    EXPECT_TRUE(plain->at(0).performanceStatistics.has_value());
}

TEST(PciIds, deviceNames)
{
    const std::string db = "# comment\n"
                           "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                           "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
                           "\t\t46a6 0e3a  Subsystem that looks like a device\n"
                           "8086  Intel Corporation\n"
                           "\t46a6  Alder Lake-P GT2 [Iris Xe Graphics]\n";
    struct Case {
        std::uint16_t vendor, device;
        QString name;
    };
    for (const auto &c : std::vector<Case>{{0x1002, 0x73bf, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"},
                                           {0x8086, 0x46a6, "Alder Lake-P GT2 [Iris Xe Graphics]"},
                                           {0x1002, 0x46a6, ""},
                                           {0x10de, 0x73bf, ""}})
        EXPECT_EQ(PciIds::deviceName(db, c.vendor, c.device), c.name) << c.vendor << ':' << c.device;
    FixtureTree tree;
    EXPECT_EQ(PciIds::deviceName(tree.root(), 0x1002, 0x73bf), "") << "no database installed";
}
