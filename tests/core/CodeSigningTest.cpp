/*
 * Checks how code is attributed to a publisher: from a certificate summary, from the package that
 * owns a file, and from signs of an app store. The package tests build a small Debian-like tree,
 * hand a source a list of paths and compare its answers by position. The cache tests put a lambda
 * in the source's place, so that they can see which paths are really asked for and change the
 * answer between calls.
 */
#include "core/CodeSigning.h"

#include "platform/PlatformWords.h"
#include "support/FixtureTree.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace corvint;
using namespace corvint::CodeSigning;
using Kind = Signature::Kind;

// Each row isolates one step of the parsing. Known prefixes come off in a fixed order, so
// "Developer ID Application: Apple Development: Rest (T)" loses both and gives "Rest", while the
// reverse order keeps the second prefix in the name. Of "A (B) (C)" only the last group goes.
TEST(CodeSigning, classifiesCertificateSummaries)
{
    struct Case {
        std::optional<QString> summary;
        bool identifier;
        Signature expected;
    };
    // Spaces matter. With two spaces after "Mac Developer:", the prefix takes one and " (TEAM)" is
    // cut as a team, which leaves no name and so gives unidentified. With one space, "(TEAM)" has
    // no space before it and stays as the name. "Software Signing" counts as the system maker's
    // only as exact text: a trailing space makes it a developer.
    const Case cases[] = {
        {"Developer ID Application: Example Corp (ABCDE12345)", true, Signature::developer("Example Corp")},
        {"Apple Development: Example Dev (XYZ)", true, Signature::developer("Example Dev")},
        {"Developer ID Application: Apple Development: Rest (T)", true, Signature::developer("Rest")},
        {"Apple Development: Developer ID Application: Rest", true,
         Signature::developer("Developer ID Application: Rest")},
        {"A (B) (C)", true, Signature::developer("A (B)")},
        {"Mac Developer:  (TEAM)", true, Signature::of(Kind::unidentified)},
        {"Mac Developer: (TEAM)", true, Signature::developer("(TEAM)")},
        {" Spaced ", true, Signature::developer(" Spaced ")},
        {"Software Signing", true, Signature::of(Kind::apple)},
        {"Software Signing ", true, Signature::developer("Software Signing ")},
        {"Apple Mac OS Application Signing (X)", true, Signature::of(Kind::appStore)},
        {"", false, Signature::of(Kind::unidentified)},
        {std::nullopt, true, Signature::of(Kind::unidentified)},
        {std::nullopt, false, Signature::of(Kind::unsignedCode)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary.value_or("<none>").toStdString());
        EXPECT_EQ(classify(c.summary, c.identifier), c.expected);
    }
}

TEST(CodeSigning, publisherTexts)
{
    EXPECT_EQ(publisherText(Signature::developer("Ann")), "Ann");
    EXPECT_EQ(publisherText(Signature::of(Kind::apple)), PlatformWords::systemMakerName());
    EXPECT_EQ(publisherText(Signature::of(Kind::appStore)), "Flatpak or Snap");
    EXPECT_EQ(publisherText(Signature::of(Kind::unidentified)), "Unsigned (ad hoc)");
    // Unsigned and unreadable code have no publisher text at all, unlike unidentified code, which
    // gets a text of its own. Callers have to handle the empty optional.
    EXPECT_EQ(publisherText(Signature::of(Kind::unsignedCode)), std::nullopt);
    EXPECT_EQ(publisherText(Signature::of(Kind::unreadable)), std::nullopt);
}

namespace {

// Adds the owning package to an expected signature. The signature is taken by value, so the
// caller's object is not changed.
Signature shippedBy(Signature signature, const char *package)
{
    signature.package = QString::fromLatin1(package);
    return signature;
}

// Gives each test its own tree, because the test framework makes a new fixture object per test. A
// test may therefore overwrite or remove files without affecting the others.
class PackageSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home page supplies the distribution's domain, debian.org, which decides whether a
        // maintainer's address makes a package the system maker's own.
        tree.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nHOME_URL=\"https://www.debian.org/\"\n");
        // One stanza per case, parted by blank lines. An address at debian.org or at its subdomain
        // lists.debian.org counts as the distribution's, but notdebian.org, which merely ends in
        // the same letters, does not. "nomaint" has no maintainer to name, and "old" is removed
        // with only its configuration left, so it owns nothing.
        tree.write("/var/lib/dpkg/status", "Package: coreutils\nStatus: install ok installed\n"
                                           "Maintainer: Michael Stone <mstone@debian.org>\n\n"
                                           "Package: team\nStatus: install ok installed\n"
                                           "Maintainer: Debian Team <pkg-team@lists.debian.org>\n\n"
                                           "Package: vendor\nStatus: install ok installed\nArchitecture: amd64\n"
                                           "Maintainer: Acme Packaging <pkg@acme.example>\n\n"
                                           "Package: nomaint\nStatus: install ok installed\n\n"
                                           "Package: old\nStatus: deinstall ok config-files\n"
                                           "Maintainer: X <x@debian.org>\n\n"
                                           "Package: spoof\nStatus: install ok installed\n"
                                           "Maintainer: Spoof <a@notdebian.org>\n");
        // The package lists /bin/ls while the file is created at /usr/bin/ls, as on systems where
        // /bin is merged into /usr. The owner has to be found across the two spellings.
        tree.write("/var/lib/dpkg/info/coreutils.list", "/bin/ls\n");
        tree.write("/var/lib/dpkg/info/team.list", "/usr/lib/team/daemon\n");
        // This list's file name carries the architecture, yet the expected package name is plain
        // "vendor".
        tree.write("/var/lib/dpkg/info/vendor:amd64.list", "/opt/acme/acme-sync\n");
        tree.write("/var/lib/dpkg/info/nomaint.list", "/usr/bin/nomaint\n");
        tree.write("/var/lib/dpkg/info/old.list", "/usr/bin/old\n");
        tree.write("/var/lib/dpkg/info/spoof.list", "/usr/bin/spoof\n");
        for (const char *file : {"/usr/bin/ls", "/usr/lib/team/daemon", "/opt/acme/acme-sync", "/usr/bin/nomaint",
                                 "/usr/bin/old", "/usr/bin/spoof", "/usr/local/bin/mine"})
            tree.write(file, "#!/bin/sh\n");
        // ls.desktop names ls without a folder, so ls must be found on the search path as a
        // program; this gives its owner execute permission.
        std::filesystem::permissions(tree.path() + "/usr/bin/ls", std::filesystem::perms::owner_all);
        // Nothing in the text of this entry points to a store. Its place among the exported
        // Flatpak entries is what must decide.
        tree.write("/home/ann/.local/share/flatpak/exports/share/applications/org.x.App.desktop",
                   "[Desktop Entry]\nExec=anything\n");
        // Here the X-Flatpak key must decide, since the entry lies in an ordinary folder and its
        // program, foo, is not in the tree.
        tree.write("/apps/flat.desktop", "[Desktop Entry]\nName=F\nExec=foo\nX-Flatpak=org.x.App\n");
        tree.write("/apps/snap.desktop", "[Desktop Entry]\nName=S\nExec=env BAMF=1 foo\nX-SnapInstanceName=foo\n");
        // This entry and the next carry no store key, so the command in Exec is the only sign of
        // the store.
        tree.write("/apps/flatrun.desktop", "[Desktop Entry]\nExec=/usr/bin/flatpak run org.x.App\n");
        tree.write("/apps/snapbin.desktop", "[Desktop Entry]\nExec=/snap/bin/foo --x\n");
        tree.write("/apps/ls.desktop", "[Desktop Entry]\nExec=ls --color\n");
        tree.write("/apps/gone.desktop", "[Desktop Entry]\nExec=not-installed\n");
        // The quotes and the %U field code must be taken off before the program's path can be
        // looked up.
        tree.write("/apps/quoted.desktop", "[Desktop Entry]\nExec=\"/opt/acme/acme-sync\" %U\n");
    }

    // Builds a source over the tree. The search path starts with an entry that is not absolute, so
    // a lookup has to get past it to reach the folder that holds ls.
    Source source(const QString &path = QStringLiteral("/usr/bin"))
    {
        return packageSource({tree.root(), QStringLiteral("/home/ann/.local/share"), {"relative", path}});
    }

    test::FixtureTree tree;
};

} // namespace

TEST_F(PackageSourceTest, classifiesByOwningPackageAndStore)
{
    // The order matters: answer i is compared with expected entry i, so a path added here needs
    // its signature at the same place in the list below.
    const QStringList paths{"/bin/ls",
                            "/usr/bin/ls",
                            "/usr/lib/team/daemon",
                            "/opt/acme/acme-sync",
                            "/usr/bin/nomaint",
                            "/usr/bin/old",
                            "/usr/bin/spoof",
                            "/usr/local/bin/mine",
                            "/usr/bin/missing",
                            "/var/lib/flatpak/app/org.x/current/active/files/bin/x",
                            "/snap/foo/12/bin/foo",
                            "/var/lib/snapd/snap/foo/12/bin/foo",
                            "/home/ann/.local/share/flatpak/exports/share/applications/org.x.App.desktop",
                            "/apps/flat.desktop",
                            "/apps/snap.desktop",
                            "/apps/flatrun.desktop",
                            "/apps/snapbin.desktop",
                            "/apps/ls.desktop",
                            "/apps/gone.desktop",
                            "/apps/quoted.desktop",
                            "/apps/none.desktop"};
    // A file on disk that no installed package owns is unsigned, which covers both "mine" and the
    // removed package's "old". A path that is not there is unreadable. Store paths are answered by
    // their location, although nothing exists at the /snap and /var/lib paths. For a desktop entry
    // the answer is that of the program it starts, so ls.desktop gets the coreutils signature.
    const std::vector<Signature> expected{
        Signature::of(Kind::unreadable), // /bin/ls is not on disk in the tree, though its package lists it
        shippedBy(Signature::of(Kind::apple), "coreutils"),
        shippedBy(Signature::of(Kind::apple), "team"),
        shippedBy(Signature::developer("Acme Packaging"), "vendor"),
        shippedBy(Signature::of(Kind::unidentified), "nomaint"),
        Signature::of(Kind::unsignedCode),
        shippedBy(Signature::developer("Spoof"), "spoof"),
        Signature::of(Kind::unsignedCode),
        Signature::of(Kind::unreadable),
        Signature::of(Kind::appStore),
        Signature::of(Kind::appStore),
        Signature::of(Kind::appStore),
        Signature::of(Kind::appStore),
        Signature::of(Kind::appStore),
        Signature::of(Kind::appStore),
        Signature::of(Kind::appStore),
        Signature::of(Kind::appStore),
        shippedBy(Signature::of(Kind::apple), "coreutils"), // ls found on the search path
        Signature::of(Kind::unreadable),
        shippedBy(Signature::developer("Acme Packaging"), "vendor"),
        Signature::of(Kind::unreadable),
    };
    const auto answers = source()(paths);
    // Stops the test on a wrong count, as the loop indexes both lists by the same number.
    ASSERT_EQ(answers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(paths[qsizetype(i)].toStdString());
        EXPECT_EQ(answers[i], expected[i]);
    }
}

TEST_F(PackageSourceTest, withoutTheDistributionsDomainNoPackageIsTheSystemMakers)
{
    // Replaces the file with one that has no HOME_URL, so there is no domain to match. The
    // coreutils maintainer is then reported as an ordinary developer.
    tree.write("/etc/os-release", "NAME=Debian\n");
    EXPECT_EQ(source()({"/usr/bin/ls"}).front(), shippedBy(Signature::developer("Michael Stone"), "coreutils"));
}

TEST_F(PackageSourceTest, withoutAPackageDatabaseNothingCanBeChecked)
{
    tree.remove("/var/lib/dpkg/status");
    // Without the database, "mine" can't be told from a packaged file, so it turns from unsigned
    // to unreadable. The snap path is still answered, because its location is enough.
    const auto answers = source()({"/usr/bin/ls", "/usr/local/bin/mine", "/snap/foo/1/x"});
    EXPECT_EQ(answers, (std::vector{Signature::of(Kind::unreadable), Signature::of(Kind::unreadable),
                                    Signature::of(Kind::appStore)}));
}

TEST_F(PackageSourceTest, aHostileDesktopEntryIsUnreadableAndTheRestAreAnswered)
{
    QStringList paths{"/apps/ls.desktop"};
    // The helper returns paths on the real disk, while the source expects them as seen from the
    // tree's root, so the tree's own prefix is cut off.
    for (const std::string &path : test::makeEveryHostile(tree.path() + "/apps", ".desktop"))
        paths << QString::fromStdString(path.substr(tree.path().size()));
    test::expectReturnsAtOnce(
        [&] {
            const auto answers = source()(paths);
            // A failed assertion leaves only this lambda, and that is enough to keep front() and
            // the loop away from a list of the wrong size.
            ASSERT_EQ(answers.size(), std::size_t(paths.size()));
            EXPECT_EQ(answers.front(), shippedBy(Signature::of(Kind::apple), "coreutils"));
            for (std::size_t i = 1; i < answers.size(); ++i)
                EXPECT_EQ(answers[i], Signature::of(Kind::unreadable)) << paths[qsizetype(i)].toStdString();
        },
        tree.path());
}

TEST(CodeSigningCache, keepsEveryAnswerByExactTextAndAsksOnceForAPrefetch)
{
    std::vector<QStringList> requests;
    bool exists = false;
    Cache cache([&](const QStringList &paths) {
        requests.push_back(paths);
        return std::vector<Signature>(std::size_t(paths.size()),
                                      Signature::of(exists ? Kind::unsignedCode : Kind::unreadable));
    });
    EXPECT_EQ(cache.signature("/a"), Signature::of(Kind::unreadable));
    exists = true;
    // The source would now say unsigned, so getting unreadable again shows that even a failed
    // answer is kept.
    EXPECT_EQ(cache.signature("/a"), Signature::of(Kind::unreadable));
    // The trailing slash makes this another key, so the source is asked and gives the new answer.
    EXPECT_EQ(cache.signature("/a/"), Signature::of(Kind::unsignedCode));
    // "/a" is already known and "/b" is given twice, so the source should receive just "/b" and
    // "/c", in one request.
    cache.prefetch({"/a", "/b", "/c", "/b"});
    EXPECT_EQ(cache.signature("/c"), Signature::of(Kind::unsignedCode));
    EXPECT_EQ(requests, (std::vector<QStringList>{{"/a"}, {"/a/"}, {"/b", "/c"}}));
}

TEST(CodeSigningCache, twoThreadsOnOneNewPathBothGetTheAnswer)
{
    // Atomic because the lookup may run on both threads at once.
    std::atomic<int> lookups = 0;
    std::atomic<bool> go = false;
    Cache cache([&](const QStringList &paths) {
        ++lookups;
        return std::vector<Signature>(std::size_t(paths.size()), Signature::developer("Dev"));
    });
    Signature first, second;
    // Each thread spins until the flag is set, so the two calls start as close together as
    // possible. Each writes a variable of its own, which is read only after the join.
    std::thread a([&] {
        while (!go) {
        }
        first = cache.signature("/new");
    });
    std::thread b([&] {
        while (!go) {
        }
        second = cache.signature("/new");
    });
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(first, Signature::developer("Dev"));
    EXPECT_EQ(second, Signature::developer("Dev"));
    // Two lookups are allowed: both threads may miss before either has stored its answer. The
    // results must agree either way.
    EXPECT_GE(lookups.load(), 1);
    EXPECT_LE(lookups.load(), 2);
    EXPECT_EQ(cache.signature("/new"), Signature::developer("Dev"));
}
