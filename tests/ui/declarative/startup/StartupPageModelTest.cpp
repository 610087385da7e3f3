/*
 * Turns a list of startup items, a search text and a set of flags into page state and compares the
 * sections, counts, headline, cards and footer that come out. The pages come from the static
 * make(), which takes no model and no widget, so a case builds its items, calls it and reads the
 * fields of the returned value. Inputs start from loaded(), because an empty list with default
 * inputs reads as still loading, and designCapabilities() adds the system features that the
 * permission card and the access note depend on. Tables of cases run in a loop, with SCOPED_TRACE
 * naming the case that failed. Texts are compared word for word, so new wording in the page needs
 * the same change here.
 */
#include "support/StartupFixtures.h"

#include "ui/declarative/startup/StartupPageModel.h"

#include <gtest/gtest.h>

using namespace corvint;
using namespace corvint::test;
using Kind = StartupItem::Kind;
using Permission = StartupPageModel::Permission;
using Footer = StartupPageModel::Footer;

namespace {

// Reduces groups to their ids and keeps their order, so one comparison checks order as well as
// membership.
std::vector<QString> ids(const std::vector<StartupGroup> &groups)
{
    std::vector<QString> out;
    for (const StartupGroup &g : groups)
        out.push_back(g.id);
    return out;
}

// Stands for a page whose first load has ended. Without the flag an empty list would get the
// loading footer instead of "Nothing starts on its own."
StartupPageModel::Inputs loaded()
{
    StartupPageModel::Inputs in;
    in.loaded = true;
    return in;
}

// Takes its argument by value, so the caller's inputs stay as they were. The flags test relies on
// that to build a page with and without these capabilities from the same inputs.
StartupPageModel::Inputs designCapabilities(StartupPageModel::Inputs in)
{
    in.capabilities.hasBackgroundTaskDatabase = true;
    in.capabilities.loginItemsNeedConsent = true;
    return in;
}

// A search text passes when it is a part of the name, the publisher or the label, whatever the
// case of the letters. Spaces count as typed: " notes" finds nothing because no field has a space
// before that word, and "sync " finds nothing because "Notes Sync" ends there. Trimming happens
// earlier, in the page controller, before the text gets this far.
TEST(StartupPageModelTest, searchMatchesNamePublisherOrLabelWithoutTrimming)
{
    StartupItem notes = startupItem("notes", "Notes Sync");
    // The name has no "e", so the query "e" has to find this item through its publisher, "Acme
    // Backup Ltd."
    StartupItem backup = startupItem("backup", "Nightly");
    backup.publisher = "Acme Backup Ltd.";
    StartupItem labelled = startupItem("agent", "Helper");
    labelled.label = "org.example.Indexer.service";
    const std::vector<StartupItem> items{notes, backup, labelled};

    const struct {
        const char *query;
        std::vector<const char *> passing;
    } cases[] = {
        {"", {"notes", "backup", "agent"}},  {"notes", {"notes"}}, {"ACME", {"backup"}}, {"indexer", {"agent"}},
        {"e", {"notes", "backup", "agent"}}, {" notes", {}},       {"sync ", {}},        {"zzz", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<QString> passing;
        // Items are visited in list order, so the expected ids in the table must be in that order
        // too.
        for (const StartupItem &item : items) {
            if (StartupPageModel::passes(item, c.query))
                passing.push_back(item.id);
        }
        EXPECT_EQ(passing, std::vector<QString>(c.passing.begin(), c.passing.end()));
    }
}

TEST(StartupPageModelTest, searchFindsAnItemByTheDetailInItsName)
{
    // As completion leaves it: the name is the display name with the detail after it (the Startup Apps table page
    // matches the display name alone, and does not find this item by its detail).
    StartupItem helper = startupItem("helper", "Acme Helper (updater)");
    // The display name lacks "updater", so a search that looked at it in place of the name would
    // miss this item.
    helper.displayName = "Acme Helper";
    helper.detail = "updater";

    EXPECT_TRUE(StartupPageModel::passes(helper, "updater"));
    EXPECT_TRUE(StartupPageModel::passes(helper, "helper"));
    // Searching through make() must agree with passes(): the item that matched alone also has to
    // keep its group on the page.
    const StartupPageModel shown = StartupPageModel::make({helper}, "updater", loaded());
    // This has to be an ASSERT, since the next line calls front(), which is undefined on an empty
    // vector.
    ASSERT_EQ(shown.login.size(), 1u);
    EXPECT_EQ(shown.login.front().items.front().id, "helper");
}

// The section is chosen from the items that pass the search, in this order: leftovers if all of
// them are missing, everyone if all are daemons, login otherwise. Missing daemons therefore go to
// leftovers, not everyone. The search can move a group: Acme with an agent and a daemon sits in
// login, but under "service" just the daemon is left and the group moves to everyone. Items in one
// case share a vendor, so they form a single group.
TEST(StartupPageModelTest, everyGroupLandsInOneSection)
{
    const struct {
        const char *name;
        std::vector<StartupItem> items;
        const char *query;
        const char *section;
    } cases[] = {
        {"every item missing", {missingItem(vendorItem("a", "Old Agent", "Gone"))}, "", "leftovers"},
        {"missing daemons",
         {missingItem(vendorItem("a", "Old Daemon", "Gone", Kind::daemon)),
          missingItem(vendorItem("b", "Old Helper", "Gone", Kind::daemon))},
         "",
         "leftovers"},
        {"one missing, one present",
         {missingItem(vendorItem("a", "Old Agent", "Acme")), vendorItem("b", "Agent", "Acme")},
         "",
         "login"},
        {"an agent and a daemon",
         {vendorItem("a", "Agent", "Acme"), vendorItem("b", "Daemon", "Acme", Kind::daemon)},
         "",
         "login"},
        {"a login app", {startupItem("a", "Editor", Kind::loginApp)}, "", "login"},
        {"daemons only",
         {vendorItem("a", "Daemon", "Acme", Kind::daemon), vendorItem("b", "Other", "Acme", Kind::daemon)},
         "",
         "everyone"},
        {"only the daemon matches the search",
         {vendorItem("a", "Acme Updater", "Acme"), vendorItem("b", "Acme Service", "Acme", Kind::daemon)},
         "service",
         "everyone"},
        {"only the present item matches the search",
         {missingItem(vendorItem("a", "Old Agent", "Acme")), vendorItem("b", "New Agent", "Acme")},
         "new",
         "login"},
        {"only the missing item matches the search",
         {missingItem(vendorItem("a", "Old Agent", "Acme")), vendorItem("b", "New Agent", "Acme")},
         "old",
         "leftovers"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StartupPageModel page = StartupPageModel::make(c.items, c.query, loaded());
        // Adds up the groups of the three sections: a group shown twice would give 2 and a dropped
        // one 0.
        const std::size_t total = page.login.size() + page.leftovers.size() + page.everyone.size();
        ASSERT_EQ(total, 1u);
        // The chain ends in "everyone" without checking that section, so the name is right only
        // because the total was asserted to be 1 just before.
        const std::string section = !page.login.empty() ? "login" : !page.leftovers.empty() ? "leftovers" : "everyone";
        EXPECT_EQ(section, c.section);
    }
}

TEST(StartupPageModelTest, sectionsKeepTheGroupsOrderAndHoldOnlyMatchingItems)
{
    // The vendors are given as Zeta, Alpha, Delta, Beta. The expected ids are alphabetical within
    // their sections, so a page that kept the input order would fail.
    const std::vector<StartupItem> items{
        vendorItem("z1", "Zeta Agent", "Zeta"),         vendorItem("a1", "Alpha Agent", "Alpha"),
        vendorItem("a2", "Alpha Tool", "Alpha"),        vendorItem("d1", "Delta", "Delta", Kind::daemon),
        vendorItem("b1", "Beta", "Beta", Kind::daemon),
    };
    const StartupPageModel all = StartupPageModel::make(items, "", loaded());
    EXPECT_EQ(ids(all.login), (std::vector<QString>{"vendor:alpha", "vendor:zeta"}));
    EXPECT_EQ(ids(all.everyone), (std::vector<QString>{"vendor:beta", "vendor:delta"}));

    // "tool" is in the name "Alpha Tool" alone. The Alpha group stays but loses a1, and the
    // everyone section empties because neither daemon matches.
    const StartupPageModel searched = StartupPageModel::make(items, "tool", loaded());
    ASSERT_EQ(searched.login.size(), 1u);
    ASSERT_EQ(searched.login.front().items.size(), 1u);
    EXPECT_EQ(searched.login.front().items.front().id, "a2");
    EXPECT_TRUE(searched.everyone.empty());
}

// The summary describes the whole list, so a search must not change its numbers. Two items count
// as enabled, on and shared; the one that is off and the one whose program is missing are left
// out. The running pids are {10, 11}, {11} and {12}, which makes three distinct processes.
TEST(StartupPageModelTest, summaryCountsTheWholeListWhateverTheSearch)
{
    StartupItem on = startupItem("on", "On");
    on.runningPids = {10, 11};
    StartupItem shared = startupItem("shared", "Shared");
    shared.runningPids = {11};
    StartupItem off = startupItem("off", "Off");
    // Switching an item off doesn't end its process, so pid 12 still counts as running although
    // the item is not among the enabled ones.
    off.enabled = false;
    off.runningPids = {12};
    StartupItem gone = missingItem(startupItem("gone", "Gone"));
    const std::vector<StartupItem> items{on, shared, off, gone};

    // The last query matches no item at all, and the counts and both lines must still be the same.
    for (const char *query : {"", "on", "nothing at all"}) {
        SCOPED_TRACE(query);
        const StartupPageModel page = StartupPageModel::make(items, query, loaded());
        EXPECT_EQ(page.enabledCount, 2) << "enabled and present";
        EXPECT_EQ(page.runningCount, 3) << "pid 11 once";
        EXPECT_EQ(page.headline, "2 things start on their own");
        EXPECT_EQ(page.runningLine,
                  "3 of them running now. Switch off what you don't need and your computer starts faster.");
    }

    // With no items the headline falls back to the page's title, and the running line is a single
    // space, not an empty string.
    const StartupPageModel empty = StartupPageModel::make({}, "", loaded());
    EXPECT_EQ(empty.headline, "Startup");
    EXPECT_EQ(empty.runningLine, " ");
}

// The label counts items, not groups: with no search there are three leftovers in two groups. The
// title names the vendor when one group is left and stays general when there are more. It is
// worded to fit into the question the dialog asks, as in "Remove Gone's leftovers?". When nothing
// missing matches, as with "gamma", the label, the title and the list are all empty.
TEST(StartupPageModelTest, cleanUpCountsAndTitlesTheMatchingLeftoverItems)
{
    const std::vector<StartupItem> items{
        missingItem(vendorItem("a1", "Alpha Agent", "Alpha")),
        missingItem(vendorItem("a2", "Alpha Daemon", "Alpha", Kind::daemon)),
        missingItem(vendorItem("b1", "Beta Agent", "Beta")),
        vendorItem("c1", "Gamma Agent", "Gamma"),
    };
    const struct {
        const char *query;
        const char *label;
        const char *title;
        std::vector<const char *> removed;
    } cases[] = {
        {"", "Clean Up 3 Leftovers", "the leftovers", {"a1", "a2", "b1"}},
        {"alpha", "Clean Up 2 Leftovers", "Alpha's leftovers", {"a1", "a2"}},
        {"daemon", "Clean Up 1 Leftover", "Alpha's leftovers", {"a2"}},
        {"gamma", "", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const StartupPageModel page = StartupPageModel::make(items, c.query, loaded());
        std::vector<QString> removed;
        for (const StartupItem &item : page.cleanUpItems)
            removed.push_back(item.id);
        EXPECT_EQ(removed, std::vector<QString>(c.removed.begin(), c.removed.end()));
        EXPECT_EQ(page.cleanUpLabel, c.label);
        EXPECT_EQ(page.cleanUpTitle, c.title);
    }
}

// Where the system has both features, the access note simply follows "not readable". The
// permission card depends on whether reading login items was allowed: if not, it asks as soon as
// the list is unreadable or access was denied; if so, it shows the denied state when access was
// denied and nothing otherwise. For example, not allowed, readable and denied gives asking, while
// allowed, readable and denied gives denied.
TEST(StartupPageModelTest, permissionCardAndAccessNoteFollowTheFlags)
{
    const std::vector<StartupItem> items{startupItem("a", "Agent")};
    const struct {
        bool allowed, readable, denied;
        Permission permission;
        bool accessNote;
    } cases[] = {
        {false, true, false, Permission::none, false},  {false, false, false, Permission::asking, true},
        {false, true, true, Permission::asking, false}, {false, false, true, Permission::asking, true},
        {true, true, false, Permission::none, false},   {true, false, false, Permission::none, true},
        {true, true, true, Permission::denied, false},  {true, false, true, Permission::denied, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "allowed " << c.allowed << " readable " << c.readable << " denied "
                                        << c.denied);
        StartupPageModel::Inputs in = loaded();
        in.loginItemsAllowed = c.allowed;
        in.fullyReadable = c.readable;
        in.loginItemsDenied = c.denied;

        const StartupPageModel design = StartupPageModel::make(items, "", designCapabilities(in));
        EXPECT_EQ(design.permission, c.permission);
        EXPECT_EQ(design.accessNote, c.accessNote);

        // The same flags without the capabilities must show neither card, which proves that the
        // capabilities are checked and not just the flags.
        const StartupPageModel here = StartupPageModel::make(items, "", in);
        EXPECT_EQ(here.permission, Permission::none) << "login items need no consent here";
        EXPECT_FALSE(here.accessNote) << "there is no background-task database to read";
    }

    // Two more conditions hide the note even when the list is unreadable: an empty list and an
    // earlier dismissal. The second check passes real items, so the dismissal alone explains its
    // result.
    StartupPageModel::Inputs unreadable = designCapabilities(loaded());
    unreadable.fullyReadable = false;
    EXPECT_FALSE(StartupPageModel::make({}, "", unreadable).accessNote) << "nothing listed yet";
    unreadable.hideAccessNote = true;
    EXPECT_FALSE(StartupPageModel::make(items, "", unreadable).accessNote) << "dismissed";
}

// An empty list reads as loading until a load has ended and none is running. After that it says
// that nothing starts, even with a search text, because there was nothing to search. A list that
// has items keeps showing them during a reload, without a footer.
TEST(StartupPageModelTest, footerTellsLoadingFromNothingFoundAndNoMatch)
{
    StartupPageModel::Inputs never;
    StartupPageModel::Inputs loading = loaded();
    loading.loading = true;
    // The query "%1 <b>%@" has to reach the footer unchanged. Text put in through QString::arg is
    // at risk here, since a later arg call would replace a %1 that came in with the query.
    const struct {
        const char *name;
        std::vector<StartupItem> items;
        QString query;
        StartupPageModel::Inputs inputs;
        Footer footer;
        QString text;
    } cases[] = {
        {"before the first load", {}, "", never, Footer::loading, "Reading what starts when you log in\u2026"},
        {"a load running", {}, "", loading, Footer::loading, "Reading what starts when you log in\u2026"},
        {"a load found nothing", {}, "", loaded(), Footer::nothingStarts, "Nothing starts on its own."},
        {"a search on an empty list", {}, "x", loaded(), Footer::nothingStarts, "Nothing starts on its own."},
        {"no match",
         {startupItem("a", "Agent")},
         "%1 <b>%@",
         loaded(),
         Footer::noMatch,
         "Nothing matches \u201c%1 <b>%@\u201d."},
        {"a match", {startupItem("a", "Agent")}, "agent", loaded(), Footer::none, ""},
        {"a reload of a list", {startupItem("a", "Agent")}, "", loading, Footer::none, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StartupPageModel page = StartupPageModel::make(c.items, c.query, c.inputs);
        EXPECT_EQ(page.footer, c.footer);
        EXPECT_EQ(page.footerText, c.text);
    }
}

} // namespace
