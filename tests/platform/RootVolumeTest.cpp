/*
 * Checks how the root volume's name and sizes are worked out, using small fake system trees and a
 * fake statvfs call. The naming cases show the order of preference: a label from udev or from a
 * by-label link comes first, and the last part of the mounted source serves when there is none.
 */
#include "platform/RootVolume.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace corvint;
using corvint::test::FixtureTree;

namespace {

// The device number 259:2 leads to the udev record b259:2 used below, and the source's last part
// is nvme0n1p2.
const std::string kRootLine = "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n";

} // namespace

TEST(RootVolume, nameOfTheRootFilesystem)
{
    struct Case {
        const char *what;
        std::string mountinfo;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::pair<std::string, std::string>> links;
        QString expected;
    };
    // In "mounted over" the later of two root lines decides, as it covers the earlier one. Spaces
    // arrive escaped in two ways: octal \040 in mountinfo and hexadecimal \x20 in the names of
    // label links.
    const std::vector<Case> cases{
        {"udev label",
         kRootLine,
         {{"/run/udev/data/b259:2", "E:ID_FS_TYPE=ext4\nE:ID_FS_LABEL=Fedora\n"}},
         {},
         "Fedora"},
        {"by-label link",
         kRootLine,
         {},
         {{"/dev/disk/by-label/Other", "../../sda1"}, {"/dev/disk/by-label/My\\x20Disk", "../../nvme0n1p2"}},
         "My Disk"},
        {"no label", kRootLine, {{"/run/udev/data/b259:2", "E:ID_FS_TYPE=ext4\n"}}, {}, "nvme0n1p2"},
        {"mounted over", kRootLine + "40 1 0:30 / / rw - overlay overlay rw\n", {}, {}, "overlay"},
        {"escaped source", "28 1 259:2 / / rw - ext4 /dev/disk\\040a rw\n", {}, {}, "disk a"},
        {"no root line", "22 28 0:21 / /proc rw - proc proc rw\n", {}, {}, ""},
    };
    for (const auto &c : cases) {
        // A fresh tree for each case keeps one case's labels out of the next.
        FixtureTree tree;
        tree.write("/proc/self/mountinfo", c.mountinfo);
        for (const auto &[path, text] : c.files)
            tree.write(path, text);
        for (const auto &[path, target] : c.links)
            tree.link(path, target);
        EXPECT_EQ(RootVolume::name(tree.root()), c.expected) << c.what;
    }
    EXPECT_EQ(RootVolume::name(FsRoot(CORVINT_FIXTURES "/machine")), "rootfs");
}

TEST(RootVolume, sizesComeFromStatvfsOfTheRoot)
{
    const FsRoot root(CORVINT_FIXTURES "/machine");
    std::string asked;
    const auto volume = RootVolume::read(root, [&asked](const char *path, struct statvfs *out) {
        asked = path;
        out->f_blocks = 1000;
        out->f_bavail = 250;
        out->f_bfree = 300;
        out->f_frsize = 4096;
        out->f_bsize = 1 << 20; // the preferred I/O size, not the unit of the counts
        return 0;
    });
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(asked, root.path("/"));
    // 1000 blocks of 4096 bytes make 4096000, and the 250 available ones make 1024000. Counting
    // f_bfree instead would give 1228800.
    EXPECT_EQ(*volume, (RootVolume::VolumeInfo{"rootfs", 4096000, 1024000}));

    const auto failed = RootVolume::read(root, [](const char *, struct statvfs *) {
        errno = EACCES;
        return -1;
    });
    EXPECT_EQ(failed, std::nullopt);
}
