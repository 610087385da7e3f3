#include "proc/DescriptorLimit.h"
#include "support/DescriptorLimitGuard.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvint;

TEST(DescriptorLimit, raisesTheSoftLimitToTheHardLimitOrTheCeilingAndNeverLowersIt)
{
    const test::DescriptorLimitGuard guard;
    const rlim_t hard = guard.hard();
    ASSERT_NE(hard, RLIM_INFINITY);
    ASSERT_GE(hard, 256u);
    struct Case {
        const char *name;
        rlim_t soft;
        std::uint64_t ceiling;
        rlim_t expected;
    };
    const Case cases[] = {
        {"the ceiling below the hard limit", 64, hard / 2, hard / 2},
        {"the hard limit below the ceiling", 64, hard + 1000, hard},
        {"the app's own ceiling", 64, DescriptorLimit::cap, std::min<rlim_t>(hard, DescriptorLimit::cap)},
        {"already at the ceiling", 128, 128, 128},
        {"already at the hard limit", hard, hard + 1000, hard},
        {"above the ceiling, which does not lower it", hard / 2, 100, hard / 2},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(guard.setSoft(c.soft)) << c.name;
        const std::optional<rlimit> before = DescriptorLimit::forChildren();
        EXPECT_EQ(DescriptorLimit::raise(c.ceiling), c.expected) << c.name;
        EXPECT_EQ(test::DescriptorLimitGuard::soft(), c.expected) << c.name;
        const std::optional<rlimit> children = DescriptorLimit::forChildren();
        ASSERT_TRUE(children.has_value()) << c.name; // the first case raised it
        EXPECT_EQ(children->rlim_max, hard) << c.name;
        if (c.expected > c.soft)
            EXPECT_EQ(children->rlim_cur, c.soft) << c.name << ": children get the limit before";
        else
            EXPECT_EQ(children->rlim_cur, before->rlim_cur) << c.name << ": a raise that did nothing forgets nothing";
    }
}
