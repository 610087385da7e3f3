/*
 * Pins, through tables of input and expected output, how a startup entry's label, program path and
 * the installed apps become a display name, a detail, an owner app and a vendor. The first tests
 * fix the small text steps: cutting a label at its dots, breaking text into words and scoring
 * words against each other. The table for name() then checks combined outcomes, where several
 * rules compete and their order decides. Only the last test touches files, in a fixture tree. The
 * tests share no data, so their order doesn't matter.
 */
#include "core/StartupNaming.h"

#include "platform/PlatformWords.h"
#include "support/FixtureTree.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

using namespace corvint;
using namespace corvint::StartupNaming;

namespace {

// The bar keeps word boundaries visible in a failure message: "My|App" and "My App" print
// differently. An empty list and a list holding one empty string both come out as "".
std::string show(const QStringList &l)
{
    return l.join(u'|').toStdString();
}

} // namespace

TEST(StartupNaming, splitFindsTheVendorOfReverseDomainLabels)
{
    // When there is no vendor, nothing is cut off and rest equals segments.
    struct Case {
        QString label;
        QStringList segments;
        std::optional<QString> vendor;
        QStringList rest;
    };
    // A dot between two digits doesn't cut, so "agent-1.2" stays whole while "com.acme.2" still
    // yields "2". Empty pieces are dropped, as in "..com..acme..". The vendor is lowercased but
    // the segments keep their case: "uk.co.Acme.Sync" gives "acme" and "Sync". Order matters for
    // two-part prefixes: "uk.co" is skipped as a pair, whereas in "co.uk.acme" only "co" is, which
    // makes "uk" the vendor. A first segment such as "local" or "12" starts no domain, so there is
    // no vendor.
    const Case cases[] = {
        {"com.acme.agent-1.2", {"com", "acme", "agent-1.2"}, "acme", {"agent-1.2"}},
        {"com.acme.tool2.5.1", {"com", "acme", "tool2.5.1"}, "acme", {"tool2.5.1"}},
        {"com.acme.2", {"com", "acme", "2"}, "acme", {"2"}},
        {"com.acme.x@1.2", {"com", "acme", "x@1.2"}, "acme", {"x@1.2"}},
        {"jp.ne.acme.tool", {"jp", "ne", "acme", "tool"}, "acme", {"tool"}},
        {"uk.co.Acme.Sync", {"uk", "co", "Acme", "Sync"}, "acme", {"Sync"}},
        {"co.uk.acme", {"co", "uk", "acme"}, "uk", {"acme"}},
        {"io.github.acme.cli", {"io", "github", "acme", "cli"}, "github", {"acme", "cli"}},
        {"12.acme.x", {"12", "acme", "x"}, std::nullopt, {"12", "acme", "x"}},
        {"agent", {"agent"}, std::nullopt, {"agent"}},
        {"com.acme", {"com", "acme"}, "acme", {}},
        {"..com..acme..", {"com", "acme"}, "acme", {}},
        {"local.acme.agent", {"local", "acme", "agent"}, std::nullopt, {"local", "acme", "agent"}},
        {"", {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(split(c.label), (Parts{c.segments, c.vendor, c.rest}));
    }
}

TEST(StartupNaming, wordsAndHumanize)
{
    struct Case {
        QString text;
        QStringList words;
    };
    // Long hexadecimal runs are dropped as identifiers; the same length with a "g" in it is kept.
    // In a run of capitals the last one opens the next word, so "XPCHelperTool" starts with "XPC".
    // Known compounds are split or recased even without capitals, as with "loginitem" and
    // "AUTOUPDATE". Separate numbers after a word are joined with dots, so "release 1 2 3" ends in
    // "1.2.3", but in "beta1 2" the first digit belongs to its word and the "2" stays alone.
    const Case cases[] = {
        {"0123456789abcdef0123", {}},
        {"Sync_0123456789abcdef", {"Sync"}},
        {"0123456789abcdeg", {"0123456789abcdeg"}},
        {"LoginItem", {"Login", "Item"}},
        {"loginitem", {"Login", "Item"}},
        {"AUTOUPDATE", {"AutoUpdate"}},
        {"SyncAgent", {"Sync", "Agent"}},
        {"XPCHelperTool", {"XPC", "Helper", "Tool"}},
        {"MS365Helper", {"MS365", "Helper"}},
        {"macOS", {"Mac", "OS"}},
        {"iCloud", {"I", "Cloud"}},
        {"2go", {"2go"}},
        {"release 1 2 3", {"Release", "1.2.3"}},
        {"beta1 2", {"Beta1", "2"}},
        {"version_2_3", {"Version", "2.3"}},
        {"my_app-2.0", {"My", "App", "2.0"}},
        {"élan-Über", {"Élan", "Über"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(show(words(c.text)), show(c.words));
    }
    // humanize gives the same words as the table above, joined by single spaces.
    EXPECT_EQ(humanize("loginitem"), "Login Item");
    EXPECT_EQ(humanize("my_app-2.0"), "My App 2.0");
}

TEST(StartupNaming, smallTextRules)
{
    EXPECT_EQ(normalized(""), "");
    EXPECT_EQ(normalized("Sync 2.0"), "sync20");
    EXPECT_EQ(normalized("Acme Sync-2"), "acmesync2");
    // Letters and digits outside ASCII survive: the accented letter and the superscript two stay,
    // and only the space goes.
    EXPECT_EQ(normalized(QString::fromUtf8("Caf\u00e9 \u00b2")), QString::fromUtf8("caf\u00e9\u00b2"));

    EXPECT_FALSE(isUsableName(""));
    // A dotted name without a space looks like a bundle identifier and is refused as a name for
    // people; with a space in place of the dot it passes.
    EXPECT_FALSE(isUsableName("com.acme"));
    EXPECT_TRUE(isUsableName("com acme"));
    EXPECT_TRUE(isUsableName("Sync"));

    // The last path component counts, in any case, and a version may follow it: "python3.11" is
    // accepted as "python". Other endings are not versions, so "pythonw" and "rubyx" fail below.
    for (const char *yes : {"/bin/BASH", "/usr/bin/python3.11", "perl5.30", "/x/ruby2.7", "python", "env"})
        EXPECT_TRUE(isInterpreter(QString(yes))) << yes;
    for (const char *no : {"/usr/local/bin/pythonw", "node18", "/usr/bin/true", "rubyx"})
        EXPECT_FALSE(isInterpreter(QString(no))) << no;
    EXPECT_FALSE(isInterpreter(std::nullopt));

    // The script has to be the argument right after the interpreter and an absolute path. With
    // "-c" in that place, the "/x" behind it is not taken for a script, and a program that is no
    // interpreter has none at all.
    EXPECT_EQ(scriptPath("/bin/zsh", {"/bin/zsh", "/home/me/run.sh"}), "/home/me/run.sh");
    EXPECT_EQ(scriptPath("/bin/zsh", {"/bin/zsh", "run.sh"}), std::nullopt);
    EXPECT_EQ(scriptPath("/bin/zsh", {"/bin/zsh"}), std::nullopt);
    EXPECT_EQ(scriptPath("/bin/sh", {"/bin/sh", "-c", "/x"}), std::nullopt);
    EXPECT_EQ(scriptPath("/usr/bin/true", {"/usr/bin/true", "/x"}), std::nullopt);

    EXPECT_TRUE(isHomebrew("homebrew.mxcl.redis", std::nullopt));
    EXPECT_TRUE(isHomebrew(std::nullopt, "/opt/homebrew/opt/redis/bin/redis-server"));
    // The word alone isn't enough: the label has to begin with the Homebrew prefix, or the program
    // has to lie in Homebrew's folder.
    EXPECT_FALSE(isHomebrew("com.homebrew.x", "/usr/bin/redis"));
    EXPECT_FALSE(isHomebrew(std::nullopt, std::nullopt));
}

TEST(StartupNaming, scoreAndMatchApp)
{
    // The score counts words found on both sides, and surplus words cost nothing. A trailing
    // number or a hyphenated addition still matches, so "sync" meets "sync2" and "sync-beta", but
    // "syncer" is another word. "app" is too general to count, even against "app2".
    EXPECT_EQ(score({"sync", "beta"}, {"sync", "beta", "x"}), 2);
    EXPECT_EQ(score({"sync"}, {"sync2"}), 1);
    EXPECT_EQ(score({"sync-beta"}, {"sync"}), 1);
    EXPECT_EQ(score({"sync"}, {"syncer"}), 0);
    EXPECT_EQ(score({"app"}, {"app2"}), 0);
    EXPECT_EQ(score({}, {"x"}), 0);

    const InstalledApp sync{"/a/Sync", "Sync", "com.acme.sync"};
    const InstalledApp other{"/a/Other", "Other", "com.acme.other"};
    const InstalledApp beta{"/a/Beta", "Beta", "com.acme.sync.beta"};
    const InstalledApp suite{"/a/Suite", "Suite", "com.acme.suite"};
    const InstalledApp noID{"/a/NoID", "NoID", std::nullopt};
    struct Case {
        QString label;
        std::vector<InstalledApp> apps;
        std::optional<InstalledApp> match;
    };
    // An app needs the label's vendor and top-level domain, which is why "org.acme.sync" finds
    // nothing. Among the vendor's apps a shared word decides: "Sync" picks sync over other, but
    // both sync and beta carry that word, and a tie gives no match. Without a telling word, as in
    // "com.acme.agent", the vendor's only app is taken, while two of them are ambiguous. "Syncer"
    // is a telling word that fits no app, so even a single candidate is refused there.
    const Case cases[] = {
        {"com.acme.Sync.Helper", {noID, sync, other}, sync},
        {"com.acme.Sync.Helper", {sync, beta}, std::nullopt},
        {"com.acme.agent", {suite}, suite},
        {"com.acme.agent", {suite, other}, std::nullopt},
        {"com.acme", {suite}, suite},
        {"com.acme.mac.helper", {suite}, suite},
        {"com.acme.Sync2.agent", {sync}, sync},
        {"com.acme.Syncer.agent", {sync}, std::nullopt},
        {"MyAgent", {sync}, std::nullopt},
        {"local.agent", {sync}, std::nullopt},
        {"org.acme.sync", {sync}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(matchApp(split(c.label), c.apps), c.match);
    }
}

TEST(StartupNaming, detailStripsTheOwnerAndVendor)
{
    struct Case {
        QStringList from;
        QString owner;
        std::optional<QString> vendor;
        std::optional<QString> detail;
    };
    // Words of the owner and the vendor are removed and the remainder is humanized: "SyncAgent"
    // under "Acme Sync" leaves "Agent". When nothing remains the result is no value rather than an
    // empty string. "Syncer" under "Sync" also leaves nothing, although score treats those two as
    // different words.
    const Case cases[] = {
        {{"Helper"}, "Acme Sync", "acme", "Helper"},
        {{"SyncAgent"}, "Acme Sync", "acme", "Agent"},
        {{"Acme", "Sync"}, "Acme Sync", "acme", std::nullopt},
        {{"acme", "LoginItem"}, "Acme Sync", "acme", "Login Item"},
        {{"Syncer"}, "Sync", std::nullopt, std::nullopt},
        {{"Helper"}, "Helper", std::nullopt, std::nullopt},
        {{}, "Sync", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(show(c.from));
        EXPECT_EQ(detail(c.from, c.owner, c.vendor), c.detail);
    }
}

TEST(StartupNaming, publisherTakesTheFirstRuleThatHolds)
{
    using Sig = CodeSigning::Signature;
    using K = Sig::Kind;
    // The flags mean, in order: program missing, script, Homebrew, inside the home folder. Each
    // call down to the plain signatures clears what won before, which shows the precedence.
    // Homebrew beats script although its flag comes later, and a script is described by its place
    // without a look at its signature.
    EXPECT_EQ(publisher(true, true, true, true, Sig::of(K::apple)), "Program missing");
    EXPECT_EQ(publisher(false, true, true, true, Sig::of(K::apple)), "Homebrew");
    EXPECT_EQ(publisher(false, true, false, true, Sig::of(K::unsignedCode)), "Script in your home folder");
    EXPECT_EQ(publisher(false, true, false, false, Sig::of(K::unsignedCode)), "Script for all users");
    EXPECT_EQ(publisher(false, false, false, false, Sig::of(K::apple)), PlatformWords::systemMakerName());
    EXPECT_EQ(publisher(false, false, false, false, Sig::of(K::appStore)), "Flatpak or Snap");
    EXPECT_EQ(publisher(false, false, false, false, Sig::of(K::unidentified)), "Unidentified developer");
    EXPECT_EQ(publisher(false, false, false, false, Sig::of(K::unsignedCode)), "Not signed");
    EXPECT_EQ(publisher(false, false, false, false, Sig::developer("Acme Inc")), "Acme Inc");
    EXPECT_EQ(publisher(false, false, false, false, Sig::of(K::unreadable)), uncheckable);
    EXPECT_EQ(publisher(false, false, false, false, std::nullopt), "Can't be checked");
}

TEST(StartupNaming, namesItemsByOwnerVendorAndLabel)
{
    const InstalledApp acmeSync{"/Applications/Acme Sync.app", "Acme Sync", "com.acme.sync"};
    const InstalledApp acmeSuite{"/Applications/Suite.app", "Acme Suite", "com.acme.suite"};
    const InstalledApp free{"/Applications/Acme Sync Free.app", "Acme Sync", std::nullopt};
    const InstalledApp registering{"/Applications/Reg.app", "Reg", "org.reg.app"};
    // Same path and identifier as acmeSync but another name, so a result tells whether the app
    // came from the lookup or from the catalog.
    const InstalledApp helperBundle{"/Applications/Acme Sync.app", "Acme Sync (looked up)", "com.acme.sync"};
    // Knows the outer bundle only. If name() asked for the nested "Sync Helper.app" instead, the
    // lookup would give nothing and the case would fail.
    const auto lookup = [&](const QString &path) -> std::optional<InstalledApp> {
        if (path == "/Applications/Acme Sync.app")
            return helperBundle;
        return std::nullopt;
    };
    using R = Result;
    // The input holds, in order, the label, the program path, whether it is a script, the app that
    // registered it, and the associated identifiers.
    struct Case {
        const char *what;
        Input input;
        std::vector<InstalledApp> apps;
        Result expected;
    };
    // Homebrew outranks a registering app and associated identifiers, so the first case has no
    // owner. A known app outranks the label for the display name, while the vendor key still comes
    // from the label: "com.zed.agent" registered by Reg keeps "zed". Without a vendor the key is
    // the normalized owner name, "toolbox" for "Tool Box". The first associated identifier
    // supplies the vendor name from its last part, "sync-tool" becoming "sync tool", and a later
    // one can still find the owner, as "x.y" followed by "com.acme.sync" shows.
    const Case cases[] = {
        {"homebrew",
         {"homebrew.mxcl.redis", "/bin/x", true, registering, {"a.b"}},
         {acmeSync},
         R{"redis", "Homebrew service", std::nullopt, "homebrew", "Homebrew"}},
        {"bare homebrew prefix",
         {"homebrew.mxcl.", std::nullopt, false, {}, {}},
         {},
         R{"Homebrew Mxcl", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"registering app",
         {"com.zed.agent", "/usr/bin/zed", false, registering, {}},
         {acmeSync},
         R{"Reg", "Agent", registering, "zed", "Zed"}},
        {"outermost bundle through the lookup",
         {"com.acme.sync.helper",
          "/Applications/Acme Sync.app/Contents/Library/LoginItems/Sync Helper.app/Contents/MacOS/h",
          false,
          {},
          {}},
         {},
         R{"Acme Sync (looked up)", "Helper", helperBundle, "acme", "Acme"}},
        {"bundle not in the catalog",
         {"x", "/Opt/Tool Box.app/Contents/MacOS/t", false, {}, {}},
         {},
         R{"Tool Box", std::nullopt, InstalledApp{"/Opt/Tool Box.app", "Tool Box", std::nullopt}, "toolbox",
           std::nullopt}},
        {"reverse-domain bundle name is no owner",
         {"com.acme.sync.agent", "/x/com.acme.helper.app/c", false, {}, {}},
         {acmeSync},
         R{"Acme Sync", "Agent", acmeSync, "acme", "Acme"}},
        {"script is never matched by label",
         {"com.acme.backup", "/bin/sh", true, {}, {}},
         {acmeSuite},
         R{"Backup", std::nullopt, std::nullopt, "acme", "Acme"}},
        {"vendor without app",
         {"com.acme.sync.agent", "/usr/bin/x", false, {}, {}},
         {},
         R{"Sync", "Agent", std::nullopt, "acme", "Acme"}},
        {"vendor generic word",
         {"com.acme.agent", std::nullopt, false, {}, {}},
         {},
         R{"Acme", "Agent", std::nullopt, "acme", "Acme"}},
        {"platform word dropped",
         {"com.acme.mac.agent", std::nullopt, false, {}, {}},
         {},
         R{"Acme", "Agent", std::nullopt, "acme", "Acme"}},
        {"lone platform word kept",
         {"com.acme.mac", std::nullopt, false, {}, {}},
         {},
         R{"Mac", std::nullopt, std::nullopt, "acme", "Acme"}},
        {"vendor only",
         {"com.acme", std::nullopt, false, {}, {}},
         {},
         R{"Acme", std::nullopt, std::nullopt, "acme", "Acme"}},
        {"free label",
         {"MyAgent", std::nullopt, false, {}, {}},
         {},
         R{"My Agent", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"free label owned by name",
         {"Acme Sync", "/usr/bin/acme", false, {}, {}},
         {free},
         R{"Acme Sync", std::nullopt, free, "acmesync", std::nullopt}},
        {"associated id names the vendor",
         {"com.acme.sync.agent", std::nullopt, false, {}, {"com.acme.sync-tool"}},
         {acmeSync},
         R{"Acme Sync", "Agent", acmeSync, "acme", "sync tool"}},
        {"associated id finds the owner",
         {"org.other.agent2", std::nullopt, false, {}, {"x.y", "com.acme.sync"}},
         {acmeSuite, acmeSync},
         R{"Acme Sync", "Agent2", acmeSync, "other", "y"}},
        {"no label at all",
         {std::nullopt, "/usr/bin/x", false, {}, {}},
         {},
         R{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = name(c.input, c.apps, lookup);
        // Fields are compared one at a time so that a failure names the field, and the trace names
        // the case.
        EXPECT_EQ(r.displayName, c.expected.displayName);
        EXPECT_EQ(r.detail, c.expected.detail);
        EXPECT_EQ(r.ownerApp, c.expected.ownerApp);
        EXPECT_EQ(r.vendorKey, c.expected.vendorKey);
        EXPECT_EQ(r.vendorName, c.expected.vendorName);
    }
}

TEST(StartupNaming, anAppIsNamedByItsEntryElseByItsFileName)
{
    test::FixtureTree tree;
    tree.write("/apps/notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\n");
    EXPECT_EQ(appName(QString::fromStdString(tree.path() + "/apps/notes.desktop")), "Notes");
    // The test creates no such bundle, so the name has to come from the path, minus its suffix.
    EXPECT_EQ(appName("/Applications/Acme Sync.app"), "Acme Sync");
    // None of these files yields a name of its own, so the answer has to be the file name,
    // "hostile" plus the position in the list. The deadline matters as much as the name: one
    // unreadable entry must not hold up the whole listing.
    const std::vector<std::string> hostile = test::makeEveryHostile(tree.path() + "/apps", ".desktop");
    for (std::size_t i = 0; i < hostile.size(); ++i)
        test::expectReturnsAtOnce(
            [&] { EXPECT_EQ(appName(QString::fromStdString(hostile[i])), QStringLiteral("hostile%1").arg(i)); },
            tree.path(), hostile[i]);
}
