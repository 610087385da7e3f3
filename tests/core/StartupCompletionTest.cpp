/*
 * Exercises the completion step that turns a bare startup item into one ready to show: whether its
 * program is missing, who published it, its title, its vendor and its owning app. The tests build
 * an item by hand, pass it to finish together with optional facts (a plist, a background record,
 * installed apps), and compare the fields it filled in. Files come from a real fixture tree, while
 * signatures come from a stub behind a cache. That stub logs the paths it is asked about, so some
 * tests also check which file was asked about.
 */
#include "core/StartupCompletion.h"
#include "core/StartupGrouping.h"

#include "platform/PlatformWords.h"
#include "support/FixtureTree.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace corvint;
using namespace corvint::StartupCompletion;
using Kind = StartupItem::Kind;
using Sig = CodeSigning::Signature;

TEST(StartupCompletion, vendorNameFromHints)
{
    struct Case {
        std::optional<QString> token, fallback;
        QStringList hints;
        std::optional<QString> expected;
    };
    // The token picks how much of a hint to keep. Words are joined until they match it without
    // case or spaces, so "acmecorp" takes two words of "Acme Corp Ltd" and "acme" takes one. A
    // matching hint beats the fallback, and the fallback beats nothing. For "homebrew" the order
    // differs: the fallback wins even over a matching hint, and without one the first hint is
    // returned whole. With no token at all, the first hint is used.
    const Case cases[] = {
        {"acmecorp", "Acmecorp", {"Acme Corp Ltd"}, "Acme Corp"},
        {"acme", "Fallback", {"Acme Corp Ltd"}, "Acme"},
        {"zed", std::nullopt, {"Acme Inc", "  Zed   Labs"}, "Zed"},
        {"nobody", "Fallback", {"Acme Inc"}, "Fallback"},
        {"nobody", std::nullopt, {"Acme Inc"}, std::nullopt},
        {"homebrew", std::nullopt, {"Homebrew Team", "Other"}, "Homebrew Team"},
        {"homebrew", "Fallback", {"Homebrew"}, "Fallback"},
        {"", std::nullopt, {}, std::nullopt},
        {std::nullopt, std::nullopt, {"First"}, "First"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token.value_or("<none>").toStdString());
        EXPECT_EQ(vendorName(c.token, c.fallback, c.hints), c.expected);
    }
}

// Holds the tree, the stub signer and its settings for one test. The signing cache lasts for the
// whole test, so a path asked about in one finish call is not asked about again in the next.
class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These files sit on both sides of the "#!" test: run.sh has both characters, "one" stops
        // after the first, "empty" has none, and "plain" has other content.
        tree.write("/bin/run.sh", "#!/bin/sh\necho hi\n");
        tree.write("/bin/empty", "");
        tree.write("/bin/one", "#");
        tree.write("/bin/plain", "ELF");
        tree.write("/bin/python3", "");
        tree.write("/bin/tool", "");
        std::filesystem::permissions(tree.path() + "/bin/tool", std::filesystem::perms::owner_all);
        // Both entries name their program without a folder, so it has to be found through
        // searchPath. There, tool exists in /bin and is executable, while uninstalled is nowhere.
        tree.write("/autostart/tool.desktop", "[Desktop Entry]\nName=Tool\nExec=tool --start\n");
        tree.write("/autostart/gone.desktop", "[Desktop Entry]\nName=Gone\nExec=uninstalled\n");
        tree.makeDir("/opt/acme");
    }

    QString p(const char *path) const { return QString::fromStdString(tree.path()) + path; }

    // Built anew for each call but always pointing at the same signing cache. No path is ever
    // reported as lying inside an app, and the home folder is a fixed path outside the tree, so
    // tests choose unit paths relative to it.
    Environment environment()
    {
        Environment e;
        e.appAt = [](const QString &) { return std::nullopt; };
        e.signing = &signing;
        e.home = "/home/ann";
        e.searchPath = {p("/bin")};
        return e;
    }

    // The plist path doubles as the id. The default lies outside the home folder, so an item
    // counts as shared unless a test passes another path.
    StartupItem agent(const QString &program, const QString &plist = "/etc/systemd/user/x.service")
    {
        StartupItem item;
        item.id = plist;
        item.kind = Kind::agent;
        item.label = "x.service";
        item.plistPath = plist;
        item.executablePath = program;
        item.scope = LaunchdPlist::Scope::allUsers;
        return item;
    }

    test::FixtureTree tree;
    QStringList asked;
    // Read when the stub runs, not when the cache is built, so a test can change it before a
    // finish call. The change has no effect on a path that is already cached.
    Sig answer = Sig::of(Sig::Kind::unsignedCode);
    // Declared after the two members its callback uses, so they are constructed before it and
    // destroyed after it. The callback returns one signature for each path, in a vector of the
    // same length.
    CodeSigning::Cache signing{[this](const QStringList &paths) {
        asked << paths;
        return std::vector<Sig>(std::size_t(paths.size()), answer);
    }};
};

TEST_F(CompletionTest, scriptFilesAreReadOnlyWhenRegular)
{
    EXPECT_TRUE(isScriptFile(p("/bin/run.sh")));
    EXPECT_FALSE(isScriptFile(p("/bin/empty")));
    EXPECT_FALSE(isScriptFile(p("/bin/one")));
    EXPECT_FALSE(isScriptFile(p("/bin/plain")));
    // A path that does not exist and a folder both give a plain false, with no error to handle.
    EXPECT_FALSE(isScriptFile(p("/bin/none")));
    EXPECT_FALSE(isScriptFile(p("/bin")));
    // An ordinary open of a FIFO for reading waits until something opens it for writing, so a
    // check that simply opened the file would hang here.
    ASSERT_EQ(::mkfifo(tree.path().append("/bin/fifo").c_str(), 0600), 0);
    EXPECT_FALSE(isScriptFile(p("/bin/fifo"))); // returns at once, no writer needed
    for (const std::string &path : test::makeEveryHostile(tree.path() + "/bin", ".sh"))
        test::expectReturnsAtOnce([&] { EXPECT_FALSE(isScriptFile(QString::fromStdString(path))); }, tree.path(), path);

    // The FIFO exists, so the item is not missing. As it is not taken for a script either, the
    // publisher falls through to the unsigned answer from the stub.
    StartupItem item = agent(p("/bin/fifo"));
    finish(item, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_FALSE(item.missing);
    EXPECT_EQ(item.publisher, "Not signed");
}

TEST_F(CompletionTest, scriptsAndMissingProgramsNameTheirPublisher)
{
    StartupItem mine = agent(p("/bin/run.sh"), "/home/ann/.config/systemd/user/x.service");
    finish(mine, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_EQ(mine.publisher, "Script in your home folder");
    EXPECT_FALSE(mine.missing);

    // "/home/ann2" begins with the same characters as the home folder "/home/ann" but is a
    // different folder. The comparison has to respect the folder boundary, or this script would be
    // credited to the wrong user.
    StartupItem shared = agent(p("/bin/run.sh"), "/home/ann2/x.service");
    finish(shared, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_EQ(shared.publisher, "Script for all users");

    // The interpreter exists but the script it should run does not, and it is the script that
    // decides. Checking only the executable would report this item as present.
    StartupItem gone = agent(p("/bin/python3"));
    gone.scriptPath = p("/bin/gone.py");
    finish(gone, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_TRUE(gone.missing);
    EXPECT_EQ(gone.publisher, "Program missing");

    StartupItem missing = agent(p("/bin/none"));
    finish(missing, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_TRUE(missing.missing);
    EXPECT_EQ(asked, QStringList{p("/bin/run.sh")}); // cached, and never a missing program

    // With no plist path there is no location to compare with the home folder, so the scope
    // decides between the two wordings.
    for (const auto &[scope, text] : {std::pair{LaunchdPlist::Scope::user, "Script in your home folder"},
                                      std::pair{LaunchdPlist::Scope::system, "Script for all users"}}) {
        StartupItem background = agent(p("/bin/run.sh"));
        background.kind = Kind::appAgent;
        background.plistPath.reset();
        background.scope = scope;
        finish(background, std::nullopt, std::nullopt, {}, std::nullopt, environment());
        EXPECT_EQ(background.publisher, text);
    }
}

TEST_F(CompletionTest, relativeProgramsTestTheAppPathInstead)
{
    // A relative program cannot be checked on disk, and there is no app path to test in its place,
    // so the flag must keep the value it came in with. Starting from true shows that finish does
    // not reset it.
    StartupItem keeps = agent("bin/tool");
    keeps.missing = true;
    finish(keeps, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_TRUE(keeps.missing);

    StartupItem withApp = agent("bin/tool");
    withApp.appPath = p("/opt/nothing");
    finish(withApp, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_TRUE(withApp.missing);

    StartupItem present = agent("bin/tool");
    present.appPath = p("/opt/acme");
    finish(present, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_FALSE(present.missing);
    // With the executable gone, the app folder is the only path left to ask about. The log below
    // therefore holds the program for the item before and the folder for this one, and nothing for
    // the two missing items.
    StartupItem folderOnly = present;
    folderOnly.executablePath.reset();
    finish(folderOnly, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    // Several packages may list one install folder: the program it runs says who shipped it.
    EXPECT_EQ(asked, (QStringList{"bin/tool", p("/opt/acme")}));
}

TEST_F(CompletionTest, loginItemsByTheirDesktopEntry)
{
    StartupItem login;
    login.id = "login:" + p("/autostart/tool.desktop");
    login.kind = Kind::loginApp;
    login.name = "Tool";
    login.appPath = p("/autostart/tool.desktop");
    // Starts out wrong on purpose: finish has to clear it after finding the program named in the
    // desktop entry.
    login.missing = true;
    finish(login, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_FALSE(login.missing);
    EXPECT_EQ(login.displayName, "Tool");
    EXPECT_EQ(login.name, "Tool");
    EXPECT_EQ(login.detail, std::nullopt);
    // The signature is asked for the desktop entry itself, not for the program it starts.
    EXPECT_EQ(asked, QStringList{p("/autostart/tool.desktop")});

    // The copy arrives with missing already false. The desktop file it points to exists, so only
    // the lookup of its Exec program can set the flag again.
    StartupItem gone = login;
    gone.appPath = p("/autostart/gone.desktop");
    finish(gone, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_TRUE(gone.missing);
    EXPECT_EQ(gone.publisher, "Program missing");
}

TEST_F(CompletionTest, homebrewOwnersAndVendors)
{
    // The stub claims an Apple signature, yet the "homebrew.mxcl." label decides the publisher,
    // and what follows that prefix becomes the service name.
    answer = Sig::of(Sig::Kind::apple);
    StartupItem brew = agent(p("/bin/plain"));
    brew.label = "homebrew.mxcl.redis";
    finish(brew, std::nullopt, std::nullopt, {}, std::nullopt, environment());
    EXPECT_EQ(brew.publisher, "Homebrew");
    EXPECT_EQ(brew.name, "redis (Homebrew service)");
    EXPECT_EQ(brew.vendorKey, "homebrew");
    EXPECT_EQ(brew.vendorName, "Homebrew");

    // Sources compete here. The publisher comes from the signature, while the vendor is spelled
    // "ZED" as in the record's developer name. The associated org.acme.thing does not turn the key
    // into "acme".
    answer = Sig::developer("Zed Labs");
    StartupItem hinted = agent(p("/bin/tool"));
    hinted.label = "MyAgent";
    BackgroundItemRecord record;
    record.identifier = "1.MyAgent";
    record.developerName = "ZED Corp";
    record.associatedBundleIdentifiers = {"org.acme.thing"};
    finish(hinted, std::nullopt, record, {}, std::nullopt, environment());
    EXPECT_EQ(hinted.publisher, "Zed Labs");
    EXPECT_EQ(hinted.vendorKey, "zed");
    EXPECT_EQ(hinted.vendorName, "ZED");
    EXPECT_EQ(hinted.name, "My Agent");

    // The plist's associated id matches an installed app, which supplies the owner, the icon and
    // the bundle id. The label minus that id leaves "helper", hence "Acme Sync (Helper)". The
    // program was already asked about above, so its signature comes from the cache.
    StartupItem owned = agent(p("/bin/tool"));
    owned.label = "com.acme.sync.helper";
    owned.iconPath.reset();
    LaunchdPlist plist;
    plist.associatedBundleIDs = {"com.acme.sync"};
    const std::vector<InstalledApp> apps{{p("/opt/acme"), "Acme Sync", "com.acme.sync"}};
    finish(owned, plist, std::nullopt, apps, std::nullopt, environment());
    EXPECT_EQ(owned.ownerAppPath, p("/opt/acme"));
    EXPECT_EQ(owned.iconPath, p("/opt/acme"));
    EXPECT_EQ(owned.bundleIdentifier, "com.acme.sync");
    EXPECT_EQ(owned.name, "Acme Sync (Helper)");
    EXPECT_EQ(owned.vendorKey, "acme");
    EXPECT_EQ(owned.vendorName, "sync");
}

TEST_F(CompletionTest, aUnitIsTitledByItsDescriptionAndGoesWithItsPackage)
{
    struct Case {
        const char *what;
        const char *program;
        const char *unitPath;
        const char *description;
        const char *package;
        QString title;
        // byPackage expects a vendor key built from the package name. byDistribution expects the
        // system's maker as publisher in place of the signer. The third case separates them: a
        // packaged program whose unit lies in /etc keeps its package key but also its own
        // maintainer.
        bool byPackage;
        bool byDistribution;
    };
    const Case cases[] = {
        {"a packaged unit in the system's folder", "/bin/e2scrub_all", "/usr/lib/systemd/system/e2scrub_all.service",
         "Online ext4 Metadata Check for All Filesystems", "e2fsprogs",
         "Online ext4 Metadata Check for All Filesystems", true, true},
        {"the package's other unit", "/bin/e2scrub_reap", "/usr/lib/systemd/system/e2scrub_reap.service",
         "Remove Stale Online ext4 Metadata Check Snapshots", "e2fsprogs",
         "Remove Stale Online ext4 Metadata Check Snapshots", true, true},
        {"a packaged unit an administrator put in /etc keeps its maintainer", "/bin/tooling",
         "/etc/systemd/system/tooling.service", "Tooling daemon", "tooling", "Tooling daemon", true, false},
        {"no package", "/bin/syncer", "/etc/systemd/user/syncer.service", "Keeps folders in step", "",
         "Keeps folders in step", false, false},
    };
    const QString distribution = PlatformWords::systemMakerName();
    std::vector<StartupItem> items;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs its own program path. With a repeated one, the cache would return the
        // earlier signature and package instead of the answer set below.
        tree.write(c.program, "ELF");
        answer = Sig::developer("Theodore Y. Ts'o");
        answer.package = QString::fromLatin1(c.package);
        const QString unitPath = QString::fromLatin1(c.unitPath);
        StartupItem item = agent(p(c.program), unitPath);
        item.label = unitPath.section(u'/', -1);
        LaunchdPlist plist;
        plist.label = *item.label;
        plist.path = unitPath;
        plist.description = QString::fromLatin1(c.description);
        finish(item, plist, std::nullopt, {}, std::nullopt, environment());
        EXPECT_EQ(item.displayName, c.title);
        EXPECT_EQ(item.detail, std::nullopt);
        if (c.byPackage) {
            EXPECT_EQ(item.vendorKey, "package:" + answer.package);
            EXPECT_EQ(item.vendorName, answer.package);
        } else {
            EXPECT_FALSE(item.vendorKey.value_or(QString()).startsWith("package:"));
        }
        EXPECT_EQ(item.publisher, c.byDistribution ? distribution : QStringLiteral("Theodore Y. Ts'o"));
        items.push_back(item);
    }
    // Relies on the first two cases staying first: they share the e2fsprogs package, so their
    // equal vendor keys must bring them into one group titled by the package.
    const std::vector<StartupGroup> groups = StartupGrouping::grouped({items[0], items[1]});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front().displayName, "e2fsprogs");
    EXPECT_EQ(groups.front().publisher, distribution);
}
