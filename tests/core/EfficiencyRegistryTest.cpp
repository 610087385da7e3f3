/*
 * Checks a registry that stores processes under a key made of the pid and the start time in whole
 * milliseconds. The tests pin the key text first, then set and contains, which meet through that
 * key, and last a writer thread running against a reader.
 */
#include "core/EfficiencyRegistry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace corvint;

TEST(EfficiencyRegistry, keysTruncateTheMillisecondsTowardZero)
{
    // 0.9999 s is 999.9 ms and gives 999; -0.0015 s is -1.5 ms and gives -1, where rounding down
    // would give -2.
    const std::tuple<std::int32_t, Date, const char *> cases[] = {
        {12, 0.9999, "12@999"},
        {1, 1700000000.1239, "1@1700000000123"},
        {7, 1700000000.0, "7@1700000000000"},
        {3, -0.0015, "3@-1"},
        {0, 0.0, "0@0"},
    };
    for (const auto &[pid, start, key] : cases)
        EXPECT_EQ(EfficiencyRegistry::key(pid, start), key);
}

TEST(EfficiencyRegistry, holdsAProcessByPidAndStart)
{
    EfficiencyRegistry registry;
    EXPECT_FALSE(registry.contains(42, 1000.5));
    registry.set(42, 1000.5, true);
    registry.set(42, 1000.5, true);
    EXPECT_TRUE(registry.contains(42, 1000.5));
    EXPECT_TRUE(registry.contains(42, 1000.5004)) << "the same millisecond is the same key";
    EXPECT_FALSE(registry.contains(42, 1001.5)) << "a later process with the same pid";
    EXPECT_FALSE(registry.contains(43, 1000.5));
    registry.set(42, 1001.5, false);
    EXPECT_TRUE(registry.contains(42, 1000.5)) << "switching off another key leaves this one";
    registry.set(42, 1000.5, false);
    EXPECT_FALSE(registry.contains(42, 1000.5));
    EXPECT_EQ(&EfficiencyRegistry::shared(), &EfficiencyRegistry::shared());
}

TEST(EfficiencyRegistry, writerAndReaderOnTwoThreads)
{
    EfficiencyRegistry registry;
    std::thread writer([&registry] {
        for (int i = 0; i < 20000; ++i)
            registry.set(i % 64, 100.0 + i % 64, i % 3 != 0);
    });
    // What the reader sees depends on how the threads interleave, so the answers are dropped here
    // and checked only after the join.
    for (int i = 0; i < 20000; ++i)
        registry.contains(i % 64, 100.0 + i % 64);
    writer.join();
    // After the writer's last pass, each key holds the last value written for it.
    for (int pid = 0; pid < 64; ++pid) {
        // The largest i below 20000 with i % 64 == pid. For pid 0: 19936 % 64 is 32, (0 - 32 + 64)
        // % 64 is 32, so last is 19968. Adding 64 keeps the remainder from being negative.
        const int last = 20000 - 64 + ((pid - (20000 - 64) % 64) + 64) % 64;
        EXPECT_EQ(registry.contains(pid, 100.0 + pid), last % 3 != 0) << pid;
    }
}
