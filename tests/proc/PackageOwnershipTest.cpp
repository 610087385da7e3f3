#include "proc/PackageOwnership.h"

#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

using Package = PackageOwnership::Package;

const char *kStatus = "Package: coreutils\n"
                      "Status: install ok installed\n"
                      "Architecture: amd64\n"
                      "Maintainer: Core Team <core@debian.org>\n"
                      "Description: tools\n"
                      " long text: with a colon\n"
                      " .\n"
                      "\n"
                      "Package: gone\n"
                      "Status: deinstall ok config-files\n"
                      "Maintainer: Someone <a@b.c>\n"
                      "\n"
                      "Package: libmulti\n"
                      "Status: hold ok installed\n"
                      "Architecture: amd64\n"
                      "Maintainer: Multi Person\n"
                      " <multi@example.com>\n"
                      "\n"
                      "Package: ../../etc/passwd\n"
                      "Status: install ok installed\n"
                      "\n"
                      "Package: orphan\n"
                      "Status: install ok installed\n";

} // namespace

TEST(PackageOwnership, statusKeepsInstalledPackagesWithTheirMaintainers)
{
    const auto packages = PackageOwnership::parseStatus(kStatus);
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages[0], (Package{"coreutils", "amd64", "Core Team <core@debian.org>"}));
    EXPECT_EQ(packages[1], (Package{"libmulti", "amd64", "Multi Person <multi@example.com>"}));
    EXPECT_EQ(packages[2], (Package{"orphan", "", std::nullopt}));
}

TEST(PackageOwnership, spellingsCoverMergedUsr)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(PackageOwnership::spellings("/lib/x.so"), (V{"/lib/x.so", "/usr/lib/x.so"}));
    EXPECT_EQ(PackageOwnership::spellings("/usr/sbin/d"), (V{"/usr/sbin/d", "/sbin/d"}));
    EXPECT_EQ(PackageOwnership::spellings("/usr/lib64/l"), (V{"/usr/lib64/l", "/lib64/l"}));
    EXPECT_EQ(PackageOwnership::spellings("/usr/share/x"), (V{"/usr/share/x"}));
    EXPECT_EQ(PackageOwnership::spellings("/library/x"), (V{"/library/x"}));
}

TEST(PackageOwnership, oneStreamedPassAnswersEveryPath)
{
    test::FixtureTree tree;
    tree.write("/var/lib/dpkg/status", kStatus);
    tree.write("/var/lib/dpkg/info/coreutils.list", "/.\n/bin\n/bin/ls\n/usr/bin/env\n");
    tree.write("/var/lib/dpkg/info/libmulti:amd64.list", "/usr/lib/libmulti.so\n/usr/bin/env\n");
    tree.write("/var/lib/dpkg/info/gone.list", "/usr/bin/gone\n");
    tree.write("/etc/passwd.list", "/usr/bin/evil\n");
    const PackageOwnership owners(tree.root());

    const auto result = owners.owners({"/usr/bin/ls", "/lib/libmulti.so", "/usr/bin/env", "/usr/bin/gone",
                                       "/usr/bin/evil", "/nowhere", "/usr/bin/ls"});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 7u);
    EXPECT_EQ((*result)[0]->name, "coreutils");
    EXPECT_EQ((*result)[1]->name, "libmulti");
    EXPECT_EQ((*result)[2]->name, "coreutils"); // the first package in status order
    EXPECT_FALSE((*result)[3]);                 // only config files left
    EXPECT_FALSE((*result)[4]);
    EXPECT_FALSE((*result)[5]);
    EXPECT_EQ((*result)[6]->name, "coreutils");

    EXPECT_EQ(owners.owner("/bin/ls").value()->name, "coreutils");

    // "orphan" is installed without a list: it might own any file no other package lists.
    EXPECT_FALSE(owners.certainOwners({"/nowhere"}));
    EXPECT_EQ(owners.certainOwners({"/usr/bin/ls"}).value().front()->name, "coreutils");
    tree.write("/var/lib/dpkg/info/orphan.list", "/usr/bin/orphan\n");
    const auto certain = owners.certainOwners({"/usr/bin/orphan", "/nowhere"});
    ASSERT_TRUE(certain);
    EXPECT_EQ((*certain)[0]->name, "orphan");
    EXPECT_FALSE((*certain)[1]);

    tree.remove("/var/lib/dpkg/status");
    EXPECT_FALSE(owners.owner("/bin/ls"));
    EXPECT_FALSE(owners.certainOwners({"/nowhere"}));
}
