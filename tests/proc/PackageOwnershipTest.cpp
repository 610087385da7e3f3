/*
 * Checks how dpkg's text database becomes answers about which package a path belongs to. One test
 * hands status text straight to the parser and one checks path spellings; the others write a
 * status file, package lists and sometimes diversions into a fixture tree and ask an object built
 * on its root. owner() and owners() answer from installed packages and get by without a missing
 * list or a broken diversions file, while certainOwners() gives no result at all in such cases.
 * Files change under a living object, so each call has to answer from what the tree holds then.
 */
#include "proc/PackageOwnership.h"

#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

using Package = PackageOwnership::Package;

// Three of the five stanzas survive parsing: "gone" has only its configuration left, and a name
// made of path parts is dropped though its state says installed. The indented description line
// with a colon must not be taken for a field.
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
    // The third word of Status decides, so a package on hold still counts as installed. The
    // maintainer's continuation line is joined to the first with a single space.
    EXPECT_EQ(packages[1], (Package{"libmulti", "amd64", "Multi Person <multi@example.com>"}));
    // The last stanza ends with the text, without a blank line, and is kept all the same. A
    // missing architecture reads as empty, a missing maintainer as no value.
    EXPECT_EQ(packages[2], (Package{"orphan", "", std::nullopt}));
}

TEST(PackageOwnership, spellingsCoverMergedUsr)
{
    using V = std::vector<std::string>;
    // The spelling asked for comes first, then its twin on the other side of the /usr merge.
    EXPECT_EQ(PackageOwnership::spellings("/lib/x.so"), (V{"/lib/x.so", "/usr/lib/x.so"}));
    EXPECT_EQ(PackageOwnership::spellings("/usr/sbin/d"), (V{"/usr/sbin/d", "/sbin/d"}));
    EXPECT_EQ(PackageOwnership::spellings("/usr/lib64/l"), (V{"/usr/lib64/l", "/lib64/l"}));
    EXPECT_EQ(PackageOwnership::spellings("/usr/share/x"), (V{"/usr/share/x"}));
    // "/library" starts with the letters of "/lib" but is another folder: the prefix has to match
    // a whole path component.
    EXPECT_EQ(PackageOwnership::spellings("/library/x"), (V{"/library/x"}));
}

TEST(PackageOwnership, oneStreamedPassAnswersEveryPath)
{
    test::FixtureTree tree;
    tree.write("/var/lib/dpkg/status", kStatus);
    tree.write("/var/lib/dpkg/info/coreutils.list", "/.\n/bin\n/bin/ls\n/usr/bin/env\n");
    // This list carries the architecture in its file name and the one for coreutils doesn't, so
    // both forms have to be found.
    tree.write("/var/lib/dpkg/info/libmulti:amd64.list", "/usr/lib/libmulti.so\n/usr/bin/env\n");
    tree.write("/var/lib/dpkg/info/gone.list", "/usr/bin/gone\n");
    tree.write("/etc/passwd.list", "/usr/bin/evil\n");
    const PackageOwnership owners(tree.root());

    // Answers stand in the order of the questions, one for each, so the repeated "/usr/bin/ls"
    // gets its own. The first two paths are spelled differently from the lists, which hold
    // "/bin/ls" and "/usr/lib/libmulti.so".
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
    // An empty entry within a good result means that no package owns the path; a failed result
    // means that it can't be told.
    EXPECT_FALSE((*certain)[1]);

    tree.remove("/var/lib/dpkg/status");
    EXPECT_FALSE(owners.owner("/bin/ls"));
    EXPECT_FALSE(owners.certainOwners({"/nowhere"}));
}

// Root asks before it moves a file away: a package dpkg hasn't fully removed still ships its files, whatever step of
// an install, an upgrade or a removal it stopped at; one with only its configuration left keeps its conffiles.
TEST(PackageOwnership, certainOwnersCountEveryStateButNotInstalled)
{
    struct Case {
        const char *state;
        bool ownsListed;   // by root's count
        bool ownsConffile; // likewise
    };
    // A state the code doesn't know, here "someday-new", counts as owning everything, so a
    // doubtful file is taken for a package's.
    const Case cases[] = {
        {"installed", true, true},       {"half-installed", true, true},   {"unpacked", true, true},
        {"half-configured", true, true}, {"triggers-awaited", true, true}, {"triggers-pending", true, true},
        {"config-files", false, true},   {"not-installed", false, false},  {"someday-new", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        test::FixtureTree tree;
        // acme.conf is both in the package's list and among its conffiles, while old.conf is a
        // conffile alone and marked obsolete. With "config-files" the three answers are therefore
        // none, acme, acme.
        tree.write("/var/lib/dpkg/status", std::string("Package: acme\nStatus: install ok ") + c.state +
                                               "\nArchitecture: amd64\nConffiles:\n"
                                               " /etc/acme/acme.conf 0123456789abcdef0123456789abcdef\n"
                                               " /etc/acme/old.conf 0123456789abcdef0123456789abcdef obsolete\n");
        tree.write("/var/lib/dpkg/info/acme:amd64.list", "/usr/bin/acme\n/etc/acme/acme.conf\n");
        const PackageOwnership owners(tree.root());
        const auto certain = owners.certainOwners({"/usr/bin/acme", "/etc/acme/acme.conf", "/etc/acme/old.conf"});
        ASSERT_TRUE(certain);
        EXPECT_EQ((*certain)[0].has_value(), c.ownsListed);
        EXPECT_EQ((*certain)[1].has_value(), c.ownsConffile);
        EXPECT_EQ((*certain)[2].has_value(), c.ownsConffile);
        // What the user is shown as a package's stays with installed packages.
        EXPECT_EQ(owners.owner("/usr/bin/acme").value().has_value(), std::string(c.state) == "installed");

        // A package that owns files but whose list can't be read leaves root unable to tell.
        tree.remove("/var/lib/dpkg/info/acme:amd64.list");
        // In the states "config-files" and "not-installed" the list isn't needed, so its loss
        // doesn't stop the answer.
        EXPECT_EQ(owners.certainOwners({"/nowhere"}).has_value(), !c.ownsListed);
    }
}

// A diverted path holds the diverting package's file (or the administrator's, for a local diversion); the other
// packages' copies of it are at the path it was diverted to.
TEST(PackageOwnership, diversionsDecideWhoseFileIsAtAPath)
{
    test::FixtureTree tree;
    tree.write("/var/lib/dpkg/status", "Package: base\nStatus: install ok installed\n\n"
                                       "Package: overlay\nStatus: install ok installed\nMaintainer: O <o@x.y>\n");
    tree.write("/var/lib/dpkg/info/base.list", "/usr/bin/tool\n/lib/systemd/system/a.service\n/usr/bin/local\n");
    tree.write("/var/lib/dpkg/info/overlay.list", "/usr/bin/tool\n");
    // Each entry takes three lines: the path, where other packages' copies go, and the diverting
    // package, with ":" for a local diversion. The second entry says /usr/lib where base lists
    // /lib, so diversions have to match across spellings too.
    tree.write("/var/lib/dpkg/diversions", "/usr/bin/tool\n/usr/bin/tool.real\noverlay\n"
                                           "/usr/lib/systemd/system/a.service\n/etc/systemd/system/b.service\noverlay\n"
                                           "/usr/bin/local\n/usr/bin/local.distrib\n:\n");
    const PackageOwnership owners(tree.root());
    const std::vector<std::string> paths{
        "/usr/bin/tool",  "/usr/bin/tool.real",    "/lib/systemd/system/a.service", "/etc/systemd/system/b.service",
        "/usr/bin/local", "/usr/bin/local.distrib"};
    // These run parallel to the paths above. The overlay package doesn't list a.service, yet it is
    // the answer there because the diversion names it; base's copy is then found at b.service. The
    // locally diverted path belongs to no package.
    const std::vector<std::optional<std::string>> expected{"overlay", "base", "overlay", "base", std::nullopt, "base"};
    for (const auto &answer : {owners.owners(paths), owners.certainOwners(paths)}) {
        ASSERT_TRUE(answer);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            EXPECT_EQ((*answer)[i] ? std::optional((*answer)[i]->name) : std::nullopt, expected[i]);
        }
    }
    EXPECT_EQ(owners.owner("/usr/bin/tool").value()->maintainer, "O <o@x.y>");

    // A diversions file cut off mid-entry can't be trusted by root; the user's view goes on without it.
    tree.write("/var/lib/dpkg/diversions", "/usr/bin/tool\n/usr/bin/tool.real\n");
    EXPECT_FALSE(owners.certainOwners({"/nowhere"}));
    // Without the diversion both packages list the tool, and base wins by coming first in the
    // status file.
    EXPECT_EQ(owners.owner("/usr/bin/tool").value()->name, "base");
    tree.remove("/var/lib/dpkg/diversions");
    // A folder in the file's place can't be read as one. That differs from having no diversions
    // file, which the earlier tests show to be no obstacle.
    tree.makeDir("/var/lib/dpkg/diversions");
    EXPECT_FALSE(owners.certainOwners({"/nowhere"}));
}
