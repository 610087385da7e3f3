#include "core/GPUSampler.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

const FsRoot kMachine(CORVINT_FIXTURES "/machine");
const QString kFallback = QStringLiteral("Intel(R) Core(TM) i7-1260P GPU");

Accelerator accelerator(double device, std::uint64_t memory, std::vector<AcceleratorClient> clients = {})
{
    Accelerator a;
    a.performanceStatistics = AcceleratorStatistics{device, device / 2, device / 4, memory};
    a.userClients = std::move(clients);
    return a;
}

// Hands out the accelerator lists a test sets, one lookup at a time.
struct CannedDevices {
    std::optional<std::vector<Accelerator>> next = std::vector<Accelerator>{};
    GPUSampler sampler{[this](Date) { return next; }, kMachine};
};

} // namespace

TEST(GPUSampler, machineFiguresOverAllAccelerators)
{
    CannedDevices r;
    Accelerator first = accelerator(30, 100);
    first.model = "Navi 21";
    first.coreCount = 60;
    Accelerator second = accelerator(50, 200);
    Accelerator bare; // no statistics: still names the GPU and counts its cores
    bare.model = "Iris Xe";
    bare.coreCount = 96;
    r.next = std::vector<Accelerator>{first, second, bare};
    r.sampler.sample(10);
    EXPECT_EQ(r.sampler.stats(), (GPUStats{"Iris Xe", 0.5, 0.25, 0.125, 300, 96}));
    EXPECT_TRUE(r.sampler.perProcess().empty());
}

TEST(GPUSampler, nameFallsBackToTheProcessorName)
{
    for (const QString &model : {QString(), QStringLiteral("GPU")}) {
        CannedDevices r;
        Accelerator a = accelerator(0, 0);
        a.model = model;
        r.next = std::vector<Accelerator>{a};
        r.sampler.sample(1);
        EXPECT_EQ(r.sampler.stats().name, kFallback) << model.toStdString();
    }
    CannedDevices none;
    none.sampler.sample(1);
    EXPECT_EQ(none.sampler.stats(), (GPUStats{kFallback, 0, 0, std::nullopt, 0, 0}));
}

TEST(GPUSampler, perProcessSharesBetweenRuns)
{
    CannedDevices r;
    r.next = std::vector<Accelerator>{accelerator(0, 0, {{1, 1'000'000'000}, {2, 500}, {4, 10}})};
    r.sampler.sample(100);
    EXPECT_TRUE(r.sampler.perProcess().empty()) << "nothing to measure against yet";

    // Two seconds later: pid 1 used 0.5 s through two clients on two devices; pid 2's time went down; pid 3 is new;
    // pid 4 used more GPU time than there was time.
    r.next = std::vector<Accelerator>{accelerator(0, 0, {{1, 1'200'000'000}, {2, 400}, {3, 900'000'000}}),
                                      accelerator(0, 0, {{1, 300'000'000}, {4, 3'000'000'000}})};
    r.sampler.sample(102);
    EXPECT_EQ(r.sampler.perProcess(), (GPUShares{{1, 0.25}, {4, 1.0}}));

    // 0.1 s later the time is taken as 0.25 s; a process whose clients vanished drops out.
    r.next = std::vector<Accelerator>{accelerator(0, 0, {{1, 1'600'000'000}, {3, 950'000'000}})};
    r.sampler.sample(102.1);
    EXPECT_EQ(r.sampler.perProcess(), (GPUShares{{1, 0.4}, {3, 0.2}}));
}

TEST(GPUSampler, aFailedLookupChangesNothing)
{
    CannedDevices r;
    Accelerator a = accelerator(40, 7, {{5, 0}});
    a.model = "Navi 21";
    r.next = std::vector<Accelerator>{a};
    r.sampler.sample(0);
    r.next = std::nullopt;
    r.sampler.sample(1);
    EXPECT_EQ(r.sampler.stats(), (GPUStats{"Navi 21", 0.4, 0.2, 0.1, 7, 0}));

    // The next run measures over the whole time since the last good one.
    r.next = std::vector<Accelerator>{accelerator(0, 0, {{5, 2'000'000'000}})};
    r.sampler.sample(4);
    EXPECT_EQ(r.sampler.perProcess(), (GPUShares{{5, 0.5}}));

    // No accelerator at all: fallback figures, and the shares empty from then on.
    r.next = std::vector<Accelerator>{};
    r.sampler.sample(5);
    EXPECT_EQ(r.sampler.stats(), (GPUStats{kFallback, 0, 0, std::nullopt, 0, 0}));
    EXPECT_TRUE(r.sampler.perProcess().empty());
}

TEST(GPUSampler, readsDrmDevices)
{
    corvint::test::FixtureTree tree("drm");
    tree.write("/proc/cpuinfo", "model name\t: Test CPU\n");
    GPUSampler gpu(tree.root());
    gpu.sample(50);
    EXPECT_EQ(gpu.stats(),
              (GPUStats{"Alder Lake-P GT2 [Iris Xe Graphics]", 0.3, 0, std::nullopt, 268435456 + 17 * 1024 * 1024, 0}));
    tree.write("/proc/200/fdinfo/9", "drm-pdev:\t0000:03:00.0\ndrm-client-id:\t3\ndrm-engine-gfx:\t3500000000 ns\n");
    gpu.sample(51);
    EXPECT_EQ(gpu.perProcess(), (GPUShares{{200, 0.5}}));
    EXPECT_DOUBLE_EQ(gpu.stats().renderer, 0.5);
}
