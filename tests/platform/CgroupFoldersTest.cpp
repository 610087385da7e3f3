#include "platform/CgroupFolders.h"

#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace corvint;

namespace {

const std::string scope = "/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope";

} // namespace

// The members of a folder, in pid order whatever order the kernel lists them in, read once per pass: a change to the
// list shows from the next pass on.
TEST(CgroupFolders, membersAreReadOncePerPassAndSorted)
{
    const test::FixtureTree tree;
    tree.write(scope + "/cgroup.procs", "300\n12\n\n7x\n-4\n2000\n");
    CgroupFolders folders(tree.root());
    const std::vector<std::int32_t> *members = folders.members(scope);
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(*members, (std::vector<std::int32_t>{12, 300, 2000})) << "a line that isn't a pid is passed over";
    EXPECT_TRUE(folders.holds(scope, 300));
    EXPECT_FALSE(folders.holds(scope, 301));

    tree.write(scope + "/cgroup.procs", "301\n");
    EXPECT_TRUE(folders.holds(scope, 300)) << "the list of this pass";
    folders.startPass();
    EXPECT_TRUE(folders.holds(scope, 301));
    EXPECT_FALSE(folders.holds(scope, 300));

    // A folder whose list can't be read holds nobody, nor is it tried again in the pass; a pipe is refused unopened.
    EXPECT_EQ(folders.members("/sys/fs/cgroup/gone.scope"), nullptr);
    const std::string pipe = tree.path() + "/sys/fs/cgroup/pipe.scope";
    std::filesystem::create_directories(pipe);
    ASSERT_EQ(::mkfifo((pipe + "/cgroup.procs").c_str(), 0600), 0);
    EXPECT_FALSE(folders.holds("/sys/fs/cgroup/pipe.scope", 1));
}

// Processes in one folder share one record of it, and the records of folders nobody is in any more don't pile up.
TEST(CgroupFolders, oneRecordPerFolderWhileAnyProcessHoldsIt)
{
    CgroupFolders folders{FsRoot("/nowhere")};
    const auto first = folders.intern(scope, false);
    const auto second = folders.intern(scope, false);
    EXPECT_EQ(first.get(), second.get());

    std::weak_ptr<const CgroupFolders::Folder> gone = folders.intern("/sys/fs/cgroup/app-1.scope", true);
    EXPECT_TRUE(gone.expired()) << "nobody held it";
    for (int i = 0; i < 1000; ++i)
        folders.intern("/sys/fs/cgroup/app-" + std::to_string(i) + ".scope", true);
    EXPECT_LE(folders.internedCount(), 200u) << "expired records are swept";
    EXPECT_EQ(folders.intern(scope, false).get(), first.get()) << "a held record outlives the sweeps";
    EXPECT_TRUE(folders.intern("/sys/fs/cgroup/app-1.scope", true)->appUnit);
}
