#include "core/GPUSampler.h"
#include "core/SystemSampler.h"
#include "proc/FsRoot.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cmath>

using namespace corvint;

// The samplers on this machine's own /proc and /sys, checked against what the kernel reports by other ways.
TEST(LiveMachine, systemFiguresArePlausible)
{
    SystemSampler sampler;
    const FsRoot system;
    const auto uptimeBefore = system.readFile("/proc/uptime");
    const Date start = corvint::now();
    sampler.sample(start);
    const SystemStats s = sampler.sample(start + 1);
    const auto uptimeAfter = system.readFile("/proc/uptime");

    EXPECT_FALSE(s.cpu.model.isEmpty());
    EXPECT_EQ(static_cast<long>(s.cpu.perCore.size()), ::sysconf(_SC_NPROCESSORS_ONLN));
    for (const double share : s.cpu.perCore) {
        EXPECT_GE(share, 0);
        EXPECT_LE(share, 1);
    }
    EXPECT_GE(s.cpu.total, 0);
    EXPECT_LE(s.cpu.total, 1);
    EXPECT_NEAR(s.cpu.user + s.cpu.system, s.cpu.total, 1e-9);
    for (const double load : s.cpu.loadAverage)
        EXPECT_TRUE(std::isfinite(load) && load >= 0);

    struct sysinfo info {};
    ASSERT_EQ(::sysinfo(&info), 0);
    EXPECT_EQ(s.memory.total, static_cast<std::uint64_t>(info.totalram) * info.mem_unit);
    EXPECT_EQ(s.memory.swapTotal, static_cast<std::uint64_t>(info.totalswap) * info.mem_unit);
    EXPECT_GT(s.memory.app, 0u);
    EXPECT_GT(s.memory.wired, 0u);
    EXPECT_GT(s.memory.free, 0u);
    EXPECT_LE(s.memory.used() + s.memory.free + s.memory.cached, s.memory.total);
    EXPECT_GE(s.memory.pressure, 0);
    EXPECT_LE(s.memory.pressure, 1);
    EXPECT_GE(s.memory.pressureLevel, 1);

    struct statvfs root {};
    ASSERT_EQ(::statvfs("/", &root), 0);
    EXPECT_EQ(s.disk.capacity, static_cast<std::uint64_t>(root.f_blocks) * root.f_frsize);
    EXPECT_GT(s.disk.available, 0u);
    EXPECT_FALSE(s.disk.name.isEmpty());
    EXPECT_GE(s.disk.activeTime, 0);
    EXPECT_LE(s.disk.activeTime, 1);

    for (const auto &n : s.networks) {
        EXPECT_TRUE(system.readLink("/sys/class/net/" + n.bsdName.toStdString() + "/device").has_value())
            << n.bsdName.toStdString() << " is hardware";
        EXPECT_FALSE(n.displayName.isEmpty());
        EXPECT_GE(n.receiveRate, 0);
    }

    // Counted from the kernel's boot time in whole seconds, so up to a second ahead of the kernel's own count at the
    // moment of the sample, which fell between the two readings of it (each cut to hundredths).
    ASSERT_TRUE(uptimeBefore.has_value() && uptimeAfter.has_value());
    EXPECT_GE(s.uptime, std::stod(*uptimeBefore));
    EXPECT_LT(s.uptime, std::stod(*uptimeAfter) + 1.01);
}

TEST(LiveMachine, gpuFiguresArePlausible)
{
    GPUSampler gpu;
    const Date start = corvint::now();
    gpu.sample(start);
    gpu.sample(start + 1);
    EXPECT_FALSE(gpu.stats().name.isEmpty());
    EXPECT_NE(gpu.stats().name, "GPU");
    EXPECT_GE(gpu.stats().utilization, 0);
    for (const auto &[pid, share] : gpu.perProcess()) {
        EXPECT_GT(share, 0) << pid;
        EXPECT_LE(share, 1) << pid;
    }
}
