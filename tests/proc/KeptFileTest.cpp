#include "proc/KeptFile.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

using namespace corvint;
using corvint::test::FixtureTree;

namespace {

int threads(const std::string &status)
{
    const auto at = status.find("Threads:");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 8);
}

} // namespace

TEST(KeptFile, aKernelFileReadAgainGivesItsTextAsItIsNow)
{
    KeptFile file(FsRoot(), "/proc/self/status");
    std::string text;
    ASSERT_TRUE(file.read(text));
    const int before = threads(text);
    ASSERT_GT(before, 0);

    std::promise<void> done;
    std::thread other([f = done.get_future()]() mutable { f.wait(); });
    ASSERT_TRUE(file.read(text));
    EXPECT_EQ(threads(text), before + 1);
    done.set_value();
    other.join();
    ASSERT_TRUE(file.read(text));
    EXPECT_EQ(threads(text), before);
    EXPECT_EQ(text.back(), '\n');
}

TEST(KeptFile, anOrdinaryFileIsOpenedAgainSoAReplacementOrRemovalIsSeen)
{
    FixtureTree tree;
    KeptFile file(tree.root(), "/proc/stat");
    std::string text = "stale";
    EXPECT_FALSE(file.read(text)) << "missing";
    EXPECT_TRUE(text.empty());

    tree.write("/proc/stat", "cpu0 1 2 3 4\n");
    ASSERT_TRUE(file.read(text));
    EXPECT_EQ(text, "cpu0 1 2 3 4\n");

    const std::string big(10000, 'y');
    std::filesystem::remove(tree.path() + "/proc/stat");
    tree.write("/proc/stat", big);
    ASSERT_TRUE(file.read(text));
    EXPECT_EQ(text, big) << "longer than one buffer";

    std::filesystem::remove(tree.path() + "/proc/stat");
    EXPECT_FALSE(file.read(text));
}
