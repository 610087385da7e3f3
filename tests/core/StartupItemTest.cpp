/*
 * Checks the rules of a single startup item in memory, with no file or tool involved. One test
 * builds items through make, another converts enum values to and from their exact texts. The rest
 * set the few fields that matter on a default item or launch file and ask what follows: the status
 * text, whether it can be removed, whether that needs an administrator and whether it belongs to
 * the system.
 */
#include "core/StartupList.h"

#include <gtest/gtest.h>

using namespace corvint;

using Kind = StartupItem::Kind;
using When = StartupItem::When;
using OffReason = StartupItem::OffReason;
using Scope = LaunchdPlist::Scope;

TEST(StartupItem, makeTakesEveryFieldAndFallsBackToTheName)
{
    const StartupItem item =
        StartupItem::make("id", "Acme (Agent)", "Acme Inc", Kind::agent, When::scheduled, true, "com.acme.agent",
                          "/p.plist", "/bin/a", "/A.app", Scope::allUsers, true, {12, 13}, false, std::nullopt, "Agent",
                          "/A.app", "Acme", "com.acme", "/A.app", "acme", "Acme", OffReason::byApp, "note", "/s.sh");
    // The display name, the fifteenth argument, is nullopt above, so the name in second place is
    // used.
    EXPECT_EQ(item.displayName, "Acme (Agent)");
    EXPECT_EQ(item.when, When::scheduled);
    EXPECT_EQ(item.runningPids, (std::vector<std::int32_t>{12, 13}));
    EXPECT_EQ(item.offReason, OffReason::byApp);
    EXPECT_EQ(item.scriptPath, "/s.sh");
    // Here the fifteenth argument is given, and "Short" wins over the name "N".
    EXPECT_EQ(StartupItem::make("i", "N", "", Kind::loginApp, When::login, false, {}, {}, {}, {}, Scope::user, false,
                                {}, false, "Short", {}, {}, {}, {}, {}, {}, {}, {}, {}, {})
                  .displayName,
              "Short");
}

TEST(StartupItem, rawTextsAreExact)
{
    EXPECT_EQ(fromRawValue<Kind>("System daemon"), Kind::daemon);
    // Matching is case-sensitive: one wrong capital gives nullopt, not the nearest value.
    EXPECT_EQ(fromRawValue<Kind>("system daemon"), std::nullopt);
    EXPECT_EQ(fromRawValue<When>("When needed"), When::onDemand);
    EXPECT_EQ(fromRawValue<OffReason>("Off in System Settings"), OffReason::systemSettings);
    EXPECT_EQ(fromRawValue<Scope>("All users"), Scope::allUsers);
    EXPECT_EQ(fromRawValue<Scope>(""), std::nullopt);
    EXPECT_EQ(rawValue(Kind::appAgent), "App background item");
    EXPECT_EQ(rawValue(When::login), "At login");
    EXPECT_EQ(rawValue(OffReason::removedFromLogin), "Removed from login items");
    EXPECT_EQ(rawValue(Scope::user), "You");
}

TEST(StartupItem, statusAndWhatNeedsAnAdministrator)
{
    struct Case {
        Kind kind;
        bool enabled;
        bool missing;
        std::optional<OffReason> reason;
        std::optional<QString> plist;
        QString status;
        bool toggleAdmin;
        bool canRemove;
        bool removeAdmin;
    };
    // A missing program outranks enabled, and an off reason shows only while the item is disabled.
    // Removal needs no administrator only without a file or with one inside the home folder:
    // /home/ann2 merely starts with the same letters, and /home/ann is the folder itself, so both
    // need one.
    const Case cases[] = {
        {Kind::agent,
         true,
         true,
         {},
         "/home/ann/.config/systemd/user/a.service",
         "Program missing",
         false,
         true,
         false},
        {Kind::agent, true, false, OffReason::switchedOff, "/home/ann2/x.service", "Enabled", false, true, true},
        {Kind::daemon, false, false, OffReason::systemSettings, "/etc/systemd/system/d.service",
         "Off in System Settings", true, true, true},
        {Kind::agent, false, false, {}, "/home/ann", "Disabled", false, true, true},
        {Kind::loginApp, false, false, OffReason::removedFromLogin, {}, "Switched off", false, true, false},
        {Kind::appAgent, false, false, OffReason::byApp, {}, "Switched off by its app", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        StartupItem item;
        item.kind = c.kind;
        item.enabled = c.enabled;
        item.missing = c.missing;
        item.offReason = c.reason;
        item.plistPath = c.plist;
        EXPECT_EQ(item.statusText(), c.status);
        EXPECT_EQ(item.toggleNeedsAdministrator(), c.toggleAdmin);
        EXPECT_EQ(item.canRemove(), c.canRemove);
        // The home folder is passed in, so the answer doesn't depend on who runs the test.
        EXPECT_EQ(item.removeNeedsAdministrator("/home/ann"), c.removeAdmin);
    }
}

TEST(StartupItem, launchFilesOfTheSystemAreTheOperatingSystems)
{
    LaunchdPlist plist;
    plist.path = "/System/Library/LaunchAgents/x.plist";
    EXPECT_TRUE(plist.isApple());
    // A com.apple file name outside /System isn't enough when only the path is set.
    plist.path = "/Library/LaunchAgents/com.apple.x.plist";
    EXPECT_FALSE(plist.isApple());
    // The path stays as it was, so the flag alone turns the answer.
    plist.osOwned = true;
    EXPECT_TRUE(plist.isApple());
}
