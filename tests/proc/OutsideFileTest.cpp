#include "proc/OutsideFile.h"
#include "proc/FsRoot.h"
#include "proc/VisitedFolders.h"

#include "support/FixtureTree.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvint;
using Refusal = OutsideFile::Refusal;

TEST(OutsideFile, everyHostileEntryIsRefusedAtOnce)
{
    test::FixtureTree tree;
    const std::map<test::Hostile, Refusal> expected{
        {test::Hostile::pipeLink, Refusal::notRegularFile}, {test::Hostile::pipe, Refusal::notRegularFile},
        {test::Hostile::zeroLink, Refusal::notRegularFile}, {test::Hostile::deviceLink, Refusal::notRegularFile},
        {test::Hostile::linkLoop, Refusal::notRegularFile}, {test::Hostile::folder, Refusal::notRegularFile},
        {test::Hostile::oversize, Refusal::tooLarge},       {test::Hostile::vanished, Refusal::missing},
    };
    for (const test::HostileKind &hostile : test::hostileKinds()) {
        SCOPED_TRACE(hostile.what);
        test::makeHostile(tree.path() + "/etc/file", hostile.kind);
        test::expectReturnsAtOnce(
            [&] {
                Refusal why = Refusal::none;
                EXPECT_EQ(OutsideFile::read(tree.path() + "/etc/file", {1024 * 1024}, &why), std::nullopt);
                EXPECT_EQ(why, expected.at(hostile.kind));
                std::string out = "stale";
                EXPECT_FALSE(tree.root().readFile("/etc/file", out));
                EXPECT_TRUE(out.empty());
            },
            tree.path(), hostile.what);
    }
}

TEST(OutsideFile, readsRegularFilesUpToTheirLimit)
{
    test::FixtureTree tree;
    tree.write("/etc/ten", "0123456789");
    tree.write("/etc/empty", "");
    tree.link("/etc/link", tree.path() + "/etc/ten");
    const std::string ten = tree.path() + "/etc/ten";

    EXPECT_EQ(OutsideFile::read(ten, {10}), "0123456789") << "exactly at the limit";
    Refusal why = Refusal::none;
    EXPECT_EQ(OutsideFile::read(ten, {9}, &why), std::nullopt);
    EXPECT_EQ(why, Refusal::tooLarge);
    EXPECT_EQ(OutsideFile::read(tree.path() + "/etc/empty", {0}), "");

    // A link is followed unless the entry itself must be the file.
    EXPECT_EQ(OutsideFile::read(tree.path() + "/etc/link", {64}), "0123456789");
    EXPECT_EQ(OutsideFile::read(tree.path() + "/etc/link", {64, std::chrono::seconds(1), false}, &why), std::nullopt);
    EXPECT_EQ(why, Refusal::notRegularFile);

    // Kernel files say they hold nothing; their limit counts what is read.
    const FsRoot system;
    const auto status = system.readFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Pid:"), std::string::npos);
    EXPECT_EQ(system.readFile("/proc/self/status", 16), std::nullopt);

    // Whatever is appended goes after what the buffer held; a refusal leaves the buffer as it was.
    OutsideFile file(ten, {64});
    std::string out = "before:";
    EXPECT_TRUE(file.readAll(out));
    EXPECT_EQ(out, "before:0123456789");
    OutsideFile large(ten, {4});
    out = "kept";
    EXPECT_FALSE(large.readAll(out));
    EXPECT_EQ(out, "kept");
}

TEST(OutsideFile, aReadPastItsTimeIsGivenUpButTheEndIsNot)
{
    test::FixtureTree tree;
    tree.write("/etc/some", "text");
    tree.write("/etc/empty", "");
    const OutsideFile::Limits late{64, std::chrono::milliseconds(-1)};
    Refusal why = Refusal::none;
    EXPECT_EQ(OutsideFile::read(tree.path() + "/etc/some", late, &why), std::nullopt);
    EXPECT_EQ(why, Refusal::tooSlow);
    EXPECT_EQ(OutsideFile::read(tree.path() + "/etc/empty", late, &why), "");
    EXPECT_EQ(why, Refusal::none);
}

TEST(VisitedFolders, aFolderIsEnteredOnceHoweverItIsReached)
{
    test::FixtureTree tree;
    tree.makeDir("/a/b");
    tree.link("/a/b/up", "..");
    tree.link("/a/self", ".");
    tree.write("/a/file", "");
    VisitedFolders entered;
    EXPECT_TRUE(entered.enter(tree.path() + "/a"));
    EXPECT_TRUE(entered.enter(tree.path() + "/a/b"));
    EXPECT_FALSE(entered.enter(tree.path() + "/a/b/up")) << "the same folder by a link";
    EXPECT_FALSE(entered.enter(tree.path() + "/a/self"));
    EXPECT_FALSE(entered.enter(tree.path() + "/a/file")) << "no folder";
    EXPECT_FALSE(entered.enter(tree.path() + "/a/none"));

    VisitedFolders small(1);
    EXPECT_TRUE(small.enter(tree.path() + "/a"));
    EXPECT_FALSE(small.enter(tree.path() + "/a/b")) << "past the most a walk may enter";
}
