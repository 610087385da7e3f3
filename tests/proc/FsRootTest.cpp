#include "proc/FsRoot.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvint;

TEST(FsRoot, readsBelowItsRoot)
{
    const FsRoot root(CORVINT_FIXTURES "/fsroot/");
    EXPECT_EQ(root.path("/proc/stat"), CORVINT_FIXTURES "/fsroot/proc/stat");
    EXPECT_EQ(root.readFile("/proc/stat"), "cpu  1 2 3 4\n");
    EXPECT_EQ(root.readLink("/proc/1/exe"), "/usr/bin/init");
    auto names = root.listDir("/proc");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1", "stat"}));
    EXPECT_TRUE(root.exists("/proc/1"));
    EXPECT_FALSE(root.isSystemRoot());
}

TEST(FsRoot, missingThingsGiveEmptyResults)
{
    const FsRoot root(CORVINT_FIXTURES "/fsroot");
    std::string out = "stale";
    EXPECT_FALSE(root.readFile("/proc/nope", out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(root.readFile("/proc"), std::nullopt) << "a folder is not a file";
    EXPECT_EQ(root.readLink("/proc/stat"), std::nullopt);
    EXPECT_TRUE(root.listDir("/nowhere").empty());
    EXPECT_FALSE(root.exists("/nowhere"));
}

TEST(FsRoot, systemRootReadsTheRealProc)
{
    const FsRoot root;
    EXPECT_TRUE(root.isSystemRoot());
    EXPECT_EQ(root.path("/proc/self/stat"), "/proc/self/stat");
    const auto stat = root.readFile("/proc/self/stat");
    ASSERT_TRUE(stat.has_value());
    EXPECT_FALSE(stat->empty());
}
