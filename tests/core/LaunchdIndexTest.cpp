/*
 * Builds a throwaway file tree and indexes the background services found in it, from launchd
 * property lists in the first test and from systemd units in the fixture tests. Both loaders
 * return records of the same type, keyed by label or unit name, so the checks read alike. The unit
 * tests share one tree filled in SetUp and a fake signing lookup that notes which paths it was
 * asked about. readUnit comes after loadUnits, because it takes a record from that index.
 */
#include "core/LaunchdIndex.h"

#include "support/FixtureTree.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>

using namespace corvint;

namespace {

using Scope = LaunchdPlist::Scope;

// The body goes in as it is, so callers pass well-formed XML with its special characters already
// escaped.
std::string plistXML(const std::string &body)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

std::string label(const std::string &l)
{
    return "<key>Label</key><string>" + l + "</string>";
}

// Makes the same kind of list in the binary format, to show that the loader reads both.
std::string binaryPlist()
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "Label", plist_new_string("com.acme.binary"));
    plist_t args = plist_new_array();
    plist_array_append_item(args, plist_new_string("/usr/bin/acme"));
    plist_array_append_item(args, plist_new_string("--serve"));
    // The dictionary takes over the items put into it, as the array does, so freeing the
    // dictionary at the end releases them all.
    plist_dict_set_item(dict, "ProgramArguments", args);
    plist_dict_set_item(dict, "Disabled", plist_new_bool(1));
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // The length is passed because a binary list contains zero bytes; the text is copied before
    // the buffer is freed.
    std::string out(bytes, length);
    std::free(bytes);
    plist_free(dict);
    return out;
}

} // namespace

TEST(LaunchdIndex, propertyListsOfTheFiveFolders)
{
    test::FixtureTree tree;
    const std::string user = "/Users/ann/Library/LaunchAgents";
    // The same label also exists in /Library/LaunchAgents; the user's own folder wins.
    tree.write(user + "/com.acme.dup.plist", plistXML(label("com.acme.dup") + "<key>Program</key><string>/u</string>"));
    tree.write("/Library/LaunchAgents/com.acme.dup.plist", plistXML(label("com.acme.dup")));
    // b.plist is written before a.plist, yet the index must take /a: within a folder the files go
    // by name, and the first one with a label keeps it.
    tree.write("/Library/LaunchAgents/b.plist", plistXML(label("same") + "<key>Program</key><string>/b</string>"));
    tree.write("/Library/LaunchAgents/a.plist", plistXML(label("same") + "<key>Program</key><string>/a</string>"));
    // The extension is matched with its case, so the label "upper" must not appear.
    tree.write("/Library/LaunchAgents/X.PLIST", plistXML(label("upper")));
    // A link to nothing is still indexed. Its label comes from the file name without the
    // extension, and its program is the link's text, unresolved.
    tree.link("/Library/LaunchAgents/com.acme.broken.plist", "../missing/tool");
    tree.write("/Library/notes.txt", "not a list");
    // This link does lead to a file, but one that is not a property list, so it is left out,
    // unlike the broken link.
    tree.link("/Library/LaunchAgents/textlink.plist", "../notes.txt");
    tree.write("/Library/LaunchAgents/nolabel.plist", plistXML("<key>Program</key><string>/x</string>"));
    tree.write("/Library/LaunchAgents/intlabel.plist", plistXML("<key>Label</key><integer>3</integer>"));
    // With no ProgramArguments, the program alone becomes the argument list. A single bundle
    // identifier becomes a list of one, and Disabled counts only as a real boolean, so the string
    // "true" leaves it off.
    tree.write("/Library/LaunchAgents/prog.plist",
               plistXML(label("prog") + "<key>Program</key><string>/bin/prog</string>"
                                        "<key>AssociatedBundleIdentifiers</key><string>com.acme.one</string>"
                                        "<key>Disabled</key><string>true</string>"));
    tree.write("/Library/LaunchAgents/emptyargs.plist",
               plistXML(label("emptyargs") + "<key>ProgramArguments</key><array/>"
                                             "<key>AssociatedBundleIdentifiers</key><array><string>a</string>"
                                             "<string>b</string></array>"));
    // One item that is not a string voids the whole array, so no program is taken from it, not
    // even the leading /x.
    tree.write("/Library/LaunchAgents/mixedargs.plist",
               plistXML(label("mixedargs") + "<key>ProgramArguments</key><array><string>/x</string>"
                                             "<integer>1</integer></array>"));
    tree.write("/Library/LaunchDaemons/bin.plist", binaryPlist());
    tree.write("/System/Library/LaunchAgents/com.apple.sys.plist", plistXML(label("com.apple.sys")));

    const auto index = LaunchdIndex::loadPlists(tree.root(), "/Users/ann");
    // Sorted so that the comparison does not depend on the order the index hands out its keys.
    QStringList labels = index.keys();
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"com.acme.binary", "com.acme.broken", "com.acme.dup", "com.apple.sys", "emptyargs",
                                   "mixedargs", "prog", "same"}));

    EXPECT_EQ(index["com.acme.dup"].path, QString::fromStdString(user + "/com.acme.dup.plist"));
    EXPECT_EQ(index["com.acme.dup"].scope, Scope::user);
    EXPECT_EQ(index["same"].program, "/a");

    const LaunchdPlist &broken = index["com.acme.broken"];
    EXPECT_TRUE(broken.brokenLink);
    EXPECT_EQ(broken.program, "../missing/tool");
    EXPECT_EQ(broken.scope, Scope::allUsers);
    EXPECT_TRUE(broken.arguments.isEmpty());

    EXPECT_EQ(index["prog"].arguments, QStringList{"/bin/prog"});
    EXPECT_EQ(index["prog"].associatedBundleIDs, QStringList{"com.acme.one"});
    EXPECT_FALSE(index["prog"].disabledKey);
    EXPECT_EQ(index["emptyargs"].program, std::nullopt);
    EXPECT_TRUE(index["emptyargs"].arguments.isEmpty());
    EXPECT_EQ(index["emptyargs"].associatedBundleIDs, (QStringList{"a", "b"}));
    EXPECT_EQ(index["mixedargs"].program, std::nullopt);

    const LaunchdPlist &bin = index["com.acme.binary"];
    EXPECT_EQ(bin.program, "/usr/bin/acme");
    EXPECT_EQ(bin.arguments, (QStringList{"/usr/bin/acme", "--serve"}));
    EXPECT_TRUE(bin.disabledKey);
    EXPECT_TRUE(bin.isDaemon);
    EXPECT_EQ(bin.scope, Scope::system);
    EXPECT_FALSE(bin.isApple());
    EXPECT_TRUE(index["com.apple.sys"].isApple());
    // The scope follows the kind of folder: agents under /System/Library are for all users, while
    // the daemon above has the system scope.
    EXPECT_EQ(index["com.apple.sys"].scope, Scope::allUsers);
}

namespace {

// Each test gets a new fixture object, so the tree, the signing cache and the list of asked paths
// start afresh.
class UnitIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string mine = "/home/ann/.config/systemd/user";
        // An empty ExecStart= clears the commands before it, so the second line counts. %h, %u and
        // %U become the home folder, user name and user id, %% becomes one percent sign, and the
        // unknown %Z stays as written.
        tree.write(mine + "/mine.service", "[Unit]\nDescription=Mine\n\n[Service]\nExecStart=\nExecStart=%h/bin/mine "
                                           "--user %u --id=%U --pct=100%% %Z\nRestart=always\n\n"
                                           "[Install]\nWantedBy=default.target\n");
        tree.write(mine + "/mine.timer", "[Timer]\nOnCalendar=daily\n");
        // The backslash joins the lines, and the comment between them is skipped without ending
        // the command. Quotes may begin inside a word, so e"f g" is the one argument "ef g".
        tree.write(mine + "/quoted.service",
                   "[Service]\n# a comment\n; another\nExecStart=\"/opt/My App/run\" 'a b' c\\ d \\\n"
                   "  # inside\n  e\"f g\"\n");
        tree.write(mine + "/ticking.service", "[Service]\nExecStart=/usr/bin/tick\n");
        tree.write(mine + "/ticking.timer", "[Timer]\nOnBootSec=5min\nOnUnitActiveSec=1h\n");
        const std::string etc = "/etc/systemd/system";
        // An alias: the target lies in a unit folder and is indexed under its own name, so
        // alias.service gets no entry.
        tree.link(etc + "/alias.service", "../../../usr/lib/systemd/system/osown.service");
        // A link to /dev/null is a mask, and an empty file counts the same; neither is indexed.
        tree.link(etc + "/masked.service", "/dev/null");
        tree.write(etc + "/empty.service", "");
        tree.makeDir(etc + "/multi-user.target.wants");
        // A folder is no unit, even with a name that ends in .service.
        tree.makeDir(etc + "/dir.service");
        tree.write("/opt/linked/linked.service", "[Service]\nExecStart=/opt/linked/bin/linked\n");
        // Here the target lies outside the unit folders, so the link itself is indexed, with its
        // own path and the target's contents.
        tree.link(etc + "/linked.service", "../../../opt/linked/linked.service");
        tree.link(etc + "/dangling.service", "../missing/tool.service");
        // A link to itself never reaches a file and is left out, while the dangling link above is
        // kept and marked as broken.
        tree.link(etc + "/loop.service", "loop.service");
        // The leading - and @ are stripped from the path. With @ the second word is the name the
        // process is given, so it is not among the arguments. Only the first of the two commands
        // is used.
        tree.write(etc + "/prefixed.service",
                   "[Service]\nExecStart=-@/usr/sbin/daemond daemond-argv0 --flag\nExecStart=/second\n");
        // Gives the bare name in the next unit a file to be found at; not-there has none and keeps
        // its name as the program.
        tree.write("/usr/bin/bare-tool", "");
        tree.write(etc + "/bare.service", "[Service]\nExecStart=bare-tool %h\n");
        tree.write(etc + "/unknown.service", "[Service]\nExecStart=not-there x\n");
        // The padding alone is 1 MiB, so the file is larger than that and is not indexed.
        tree.write(etc + "/big.service", "[Service]\nExecStart=/big\n" + std::string(1024 * 1024, '#'));
        // An unclosed quote spoils the command but not the unit: it is indexed without a program.
        tree.write(etc + "/openquote.service", "[Service]\nExecStart=/x \"open\n");
        const std::string lib = "/usr/lib/systemd/system";
        // A template has no instance name yet, so %i stays in its arguments.
        tree.write(lib + "/templ@.service", "[Service]\nExecStart=/usr/bin/templ %i\n");
        tree.write(lib + "/osown.service", "[Service]\nExecStart=/usr/lib/osown\n");
        tree.write(lib + "/notown.service", "[Service]\nExecStart=/usr/lib/notown\n");
        // Hidden by the unit of the same name in the user's own folder.
        tree.write("/usr/lib/systemd/user/mine.service", "[Service]\nExecStart=/usr/bin/theirs\n");
        tree.write("/usr/lib/systemd/user/shared.service", "[Service]\nExecStart=%h/x\n");
    }

    LaunchdIndex::UnitOptions options()
    {
        // The configuration folder ends in a slash on purpose; the indexed paths must still have a
        // single one. The options point at the fixture's signing cache, which has to outlive them.
        return {tree.root(), "/home/ann/.config/", {"/home/ann", "ann", "1000"}, &signing};
    }

    test::FixtureTree tree;
    QStringList asked;
    // Stands in for the real signature check and returns one signature per path, in the order
    // asked. Paths containing "osown" count as Apple's and all others as unsigned. It writes to
    // asked, which is declared before it and so already exists.
    CodeSigning::Cache signing{[this](const QStringList &paths) {
        asked << paths;
        std::vector<CodeSigning::Signature> out;
        for (const QString &p : paths)
            out.push_back(CodeSigning::Signature::of(p.contains("osown") ? CodeSigning::Signature::Kind::apple
                                                                         : CodeSigning::Signature::Kind::unsignedCode));
        return out;
    }};
};

} // namespace

TEST_F(UnitIndexTest, indexesServicesLikeSystemdReadsThem)
{
    const auto index = LaunchdIndex::loadUnits(options());
    QStringList labels = index.keys();
    labels.sort();
    EXPECT_EQ(labels,
              (QStringList{"bare.service", "dangling.service", "linked.service", "mine.service", "notown.service",
                           "openquote.service", "osown.service", "prefixed.service", "quoted.service", "shared.service",
                           "templ@.service", "ticking.service", "unknown.service"}));

    const LaunchdPlist &mine = index["mine.service"];
    EXPECT_EQ(mine.path, "/home/ann/.config/systemd/user/mine.service");
    EXPECT_EQ(mine.scope, Scope::user);
    EXPECT_FALSE(mine.isDaemon);
    EXPECT_EQ(mine.arguments, (QStringList{"/home/ann/bin/mine", "--user", "ann", "--id=1000", "--pct=100%", "%Z"}));
    EXPECT_EQ(mine.description, "Mine") << "the unit's own words for what it is";
    EXPECT_EQ(index["quoted.service"].description, "");

    EXPECT_EQ(index["quoted.service"].arguments, (QStringList{"/opt/My App/run", "a b", "c d", "ef g"}));
    EXPECT_EQ(index["prefixed.service"].arguments, (QStringList{"/usr/sbin/daemond", "--flag"}));
    EXPECT_EQ(index["prefixed.service"].scope, Scope::system);
    EXPECT_TRUE(index["prefixed.service"].isDaemon);
    // For a system unit %h is /root, while shared.service below, a user unit, gets the home folder
    // from the options.
    EXPECT_EQ(index["bare.service"].arguments, (QStringList{"/usr/bin/bare-tool", "/root"}));
    EXPECT_EQ(index["unknown.service"].program, "not-there");
    EXPECT_EQ(index["openquote.service"].program, std::nullopt);
    EXPECT_EQ(index["shared.service"].program, "/home/ann/x");
    EXPECT_EQ(index["shared.service"].scope, Scope::allUsers);
    EXPECT_EQ(index["templ@.service"].arguments, (QStringList{"/usr/bin/templ", "%i"}));

    const LaunchdPlist &linked = index["linked.service"];
    EXPECT_EQ(linked.path, "/etc/systemd/system/linked.service");
    EXPECT_EQ(linked.program, "/opt/linked/bin/linked");
    EXPECT_FALSE(linked.brokenLink);

    const LaunchdPlist &dangling = index["dangling.service"];
    EXPECT_TRUE(dangling.brokenLink);
    EXPECT_EQ(dangling.program, "../missing/tool.service");

    EXPECT_TRUE(index["osown.service"].isApple());
    EXPECT_FALSE(index["notown.service"].isApple());
    EXPECT_FALSE(index["prefixed.service"].isApple());
    asked.sort();
    // Signatures are looked up only for indexed units in the /usr/lib folders, once each. Units
    // under /etc or the home folder are not asked about, and neither is the vendor's hidden
    // mine.service.
    EXPECT_EQ(asked, (QStringList{"/usr/lib/systemd/system/notown.service", "/usr/lib/systemd/system/osown.service",
                                  "/usr/lib/systemd/system/templ@.service", "/usr/lib/systemd/user/shared.service"}));
}

TEST_F(UnitIndexTest, aMaskHidesTheVendorUnitOfItsNameForItsOwnManager)
{
    const std::string lib = "/usr/lib/systemd/system";
    const std::string userLib = "/usr/lib/systemd/user";
    // SetUp already placed masked.service as a link to /dev/null and empty.service as an empty
    // file in /etc/systemd/system. Adding vendor units of the same names shows that both forms
    // hide them.
    tree.write(lib + "/masked.service", "[Service]\nExecStart=/usr/sbin/masked\n");
    tree.write(lib + "/empty.service", "[Service]\nExecStart=/usr/sbin/empty\n");
    tree.link("/home/ann/.config/systemd/user/tracker.service", "/dev/null");
    tree.write(userLib + "/tracker.service", "[Service]\nExecStart=/usr/libexec/tracker\n");
    // A mask in /etc/systemd/user works on the user manager's vendor units, just as one in the
    // home folder does.
    tree.link("/etc/systemd/user/chime.service", "/dev/null");
    tree.write(userLib + "/chime.service", "[Service]\nExecStart=/usr/bin/chime\n");
    // The user's manager masks its own units: a system unit of the same name stays.
    tree.link("/home/ann/.config/systemd/user/both.service", "/dev/null");
    tree.write(lib + "/both.service", "[Service]\nExecStart=/usr/sbin/both\n");

    const auto index = LaunchdIndex::loadUnits(options());
    for (const char *hidden : {"masked.service", "empty.service", "tracker.service", "chime.service"})
        EXPECT_FALSE(index.contains(hidden)) << hidden;
    // Stops here if the entry is missing, since the next line reads its path.
    ASSERT_TRUE(index.contains("both.service"));
    EXPECT_EQ(index["both.service"].path, "/usr/lib/systemd/system/both.service");
}

TEST_F(UnitIndexTest, readsTheSchedulingKeysWithTheSiblingTimer)
{
    const auto index = LaunchdIndex::loadUnits(options());
    // The record supplies the path, and the keys are read from the unit and from the timer of the
    // same base name. WantedBy sets wanted, Restart=always sets restartAlways, and OnCalendar in
    // mine.timer sets calendarTimer.
    const auto mine = LaunchdIndex::readUnit(options(), index["mine.service"]);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->wanted);
    EXPECT_TRUE(mine->restartAlways);
    EXPECT_TRUE(mine->calendarTimer);
    EXPECT_FALSE(mine->intervalTimer);

    const auto ticking = LaunchdIndex::readUnit(options(), index["ticking.service"]);
    ASSERT_TRUE(ticking);
    EXPECT_FALSE(ticking->wanted);
    EXPECT_FALSE(ticking->restartAlways);
    EXPECT_FALSE(ticking->calendarTimer);
    // OnBootSec and OnUnitActiveSec count from an event and not from the calendar, so they make an
    // interval timer.
    EXPECT_TRUE(ticking->intervalTimer);

    // A link is read through to its target; one whose target is missing gives no value.
    EXPECT_TRUE(LaunchdIndex::readUnit(options(), index["linked.service"]));
    EXPECT_FALSE(LaunchdIndex::readUnit(options(), index["dangling.service"]));
}
