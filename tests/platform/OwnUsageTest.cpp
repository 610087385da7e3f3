/*
 * Checks that the memory footprint is RssAnon plus VmSwap from /proc/self/status, turned from kB
 * into bytes.
 */
#include "support/FixtureTree.h"

#include "platform/OwnUsage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace corvint;
using namespace corvint::test;

TEST(OwnUsageTest, FootprintIsAnonymousResidentMemoryAndSwap)
{
    struct Case {
        const char *what;
        std::string status; // empty: no status file
        std::uint64_t bytes;
    };
    // The first case gives (51200 + 1024) * 1024 = 53477376 bytes. A missing VmSwap counts as
    // zero, and an unreadable figure or a missing file gives zero in all.
    const std::vector<Case> cases{
        {"both", "Name:\tcorvint\nUid:\t1000\t1000\t1000\t1000\nRssAnon:\t  51200 kB\nVmSwap:\t    1024 kB\n",
         (51200u + 1024u) * 1024u},
        {"no swap line", "Uid:\t1000\t1000\t1000\t1000\nRssAnon:\t 100 kB\n", 100u * 1024u},
        {"no uid line", "RssAnon:\t 8 kB\nVmSwap:\t 0 kB\n", 8u * 1024u},
        {"garbage", "RssAnon:\tlots\n", 0},
        {"no file", "", 0},
    };
    for (const Case &c : cases) {
        FixtureTree tree;
        if (!c.status.empty())
            tree.write("/proc/self/status", c.status);
        EXPECT_EQ(OwnUsage::footprint(tree.root()), c.bytes) << c.what;
    }
    // With no tree given it reads this process's real figures, so only more than zero can be
    // expected.
    EXPECT_GT(OwnUsage::footprint(), 0u) << "this test's own";
}
