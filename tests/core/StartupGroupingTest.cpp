/*
 * Checks how a flat list of startup items becomes the groups shown to the user, and what a group
 * reports about itself. Items with an owning app form app groups, items with only a vendor key
 * join a matching app or share a vendor group, and the rest stand alone. Small helpers build items
 * in layers and reduce results to lists of ids, so one comparison covers both membership and
 * order. The later tests check the publisher vote and the flags derived from a group's items.
 */
#include "core/StartupGrouping.h"
#include "core/StartupList.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

using Kind = StartupItem::Kind;

StartupItem item(const QString &id, Kind kind, const QString &displayName, std::optional<QString> detail = {})
{
    StartupItem i;
    i.id = id;
    i.kind = kind;
    i.displayName = displayName;
    i.detail = std::move(detail);
    i.publisher = "Acme Inc";
    return i;
}

// Takes the item by value and returns it, as vendored does, so calls can be nested around item
// without changing a shared original.
StartupItem owned(StartupItem i, const QString &appName, const QString &appPath)
{
    i.ownerAppName = appName;
    i.ownerAppPath = appPath;
    return i;
}

StartupItem vendored(StartupItem i, const QString &key, std::optional<QString> name = {})
{
    i.vendorKey = key;
    i.vendorName = std::move(name);
    return i;
}

QStringList ids(const std::vector<StartupGroup> &groups)
{
    QStringList out;
    for (const auto &g : groups)
        out << g.id;
    return out;
}

QStringList itemIds(const StartupGroup &group)
{
    QStringList out;
    for (const auto &i : group.items)
        out << i.id;
    return out;
}

} // namespace

TEST(StartupGrouping, appGroupOrdersItemsByKindThenNaturalName)
{
    // The input is out of order on purpose. Kind sorts first, login before agent before daemon, so
    // "Zed" leads despite its name. Within a kind, case is ignored and numbers compare by value,
    // putting "agent 2" before "Agent 10". The group id is the app name in lower case without its
    // space.
    const std::vector<StartupItem> items{
        owned(item("a10", Kind::agent, "Agent 10"), "Acme Sync", "/apps/acme"),
        owned(item("d", Kind::daemon, "Acme Sync", "Daemon"), "Acme Sync", "/apps/acme"),
        owned(item("a2", Kind::agent, "agent 2"), "Acme Sync", "/apps/acme"),
        owned(item("login", Kind::loginApp, "Zed"), "Acme Sync", "/apps/acme"),
    };
    const auto groups = StartupGrouping::grouped(items);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "app:acmesync");
    EXPECT_EQ(groups[0].displayName, "Acme Sync");
    EXPECT_EQ(groups[0].appPath, "/apps/acme");
    EXPECT_EQ(itemIds(groups[0]), (QStringList{"login", "a2", "a10", "d"}));
    EXPECT_TRUE(StartupGrouping::grouped({}).empty());
}

TEST(StartupGrouping, vendorItemsJoinTheirAppOrStandAlone)
{
    auto acme = owned(item("acme-login", Kind::loginApp, "Acme"), "Acme", "/apps/Acme");
    auto acmeco = owned(item("co-login", Kind::loginApp, "AcmeCo"), "AcmeCo", "/apps/AcmeCo");
    // Has an owner path but no owner name, which is still enough to form an app group.
    auto nameless = item("nameless", Kind::agent, "Nameless");
    nameless.ownerAppPath = "/apps/Nameless";
    nameless.iconPath = "/icons/n";
    // The key "acmecorp" begins with both "acme" and "acmeco", and the longer app key takes it. An
    // empty vendor key groups nothing, so that item stands alone, though its vendor name still
    // becomes the title. Only one of the two "other" items carries a name, and the group uses it.
    const std::vector<StartupItem> items{
        vendored(item("v-acme", Kind::agent, "Helper"), "acme", "Acme"),
        vendored(item("v-acmecorp", Kind::agent, "Corp Agent"), "acmecorp", "AcmeCorp"),
        vendored(item("v-other1", Kind::daemon, "Other Daemon"), "other"),
        vendored(item("v-other2", Kind::agent, "Other Agent"), "other", "Other Ltd"),
        vendored(item("empty-vendor", Kind::agent, "Lonely"), "", "Lonely Vendor"),
        item("plain", Kind::agent, "Plain"),
        acme,
        acmeco,
        nameless,
    };
    const auto groups = StartupGrouping::grouped(items);
    // Groups are sorted by display name whatever their sort, so app, vendor and single-item groups
    // are mixed: Acme, AcmeCo, Lonely Vendor, Nameless, Other Ltd, Plain.
    EXPECT_EQ(ids(groups), (QStringList{"app:acme", "app:acmeco", "item:empty-vendor", "app:nameless", "vendor:other",
                                        "item:plain"}));
    EXPECT_EQ(itemIds(groups[0]), (QStringList{"acme-login", "v-acme"}));
    EXPECT_EQ(itemIds(groups[1]), (QStringList{"co-login", "v-acmecorp"}));
    EXPECT_EQ(groups[2].displayName, "Lonely Vendor");
    EXPECT_EQ(groups[3].displayName, "Nameless");
    EXPECT_EQ(groups[3].iconPath, "/icons/n");
    EXPECT_EQ(groups[4].displayName, "Other Ltd");
    EXPECT_EQ(itemIds(groups[4]), (QStringList{"v-other2", "v-other1"}));
    EXPECT_EQ(groups[4].appPath, std::nullopt);
    EXPECT_EQ(groups[5].displayName, "Plain");

    const StartupList list{items, false, true};
    EXPECT_EQ(list.groups(), groups);
}

TEST(StartupGrouping, theLongestQualifyingAppKeyWins)
{
    // Both "acmec" and "acmecorp" are prefixes of "acmecorpx", so the item goes to the longer one.
    const std::vector<StartupItem> items{
        owned(item("a", Kind::agent, "A"), "Acmecorp", "/a"),
        owned(item("b", Kind::agent, "B"), "Acmec", "/b"),
        vendored(item("v", Kind::agent, "V"), "acmecorpx"),
    };
    const auto groups = StartupGrouping::grouped(items);
    EXPECT_EQ(ids(groups), (QStringList{"app:acmec", "app:acmecorp"}));
    EXPECT_EQ(itemIds(groups[1]), (QStringList{"a", "v"}));
}

TEST(StartupGrouping, publisherVotesAmongPresentItems)
{
    const auto withPublishers = [](std::initializer_list<std::pair<const char *, bool>> list) {
        std::vector<StartupItem> items;
        for (const auto &[publisher, missing] : list) {
            StartupItem i;
            i.publisher = publisher;
            i.missing = missing;
            items.push_back(i);
        }
        return items;
    };
    // Two unchecked items do not outvote one known publisher. That wording is used only when
    // nothing better is present, as in the next check.
    EXPECT_EQ(StartupGrouping::publisher(
                  withPublishers({{"Debian", false}, {"Can't be checked", false}, {"Can't be checked", false}})),
              "Debian");
    EXPECT_EQ(StartupGrouping::publisher(withPublishers({{"Can't be checked", false}})), "Can't be checked");
    EXPECT_EQ(
        StartupGrouping::publisher(withPublishers({{"Acme Inc", false}, {"Other Ltd", false}, {"Other Ltd", false}})),
        "Other Ltd");
    EXPECT_EQ(StartupGrouping::publisher(withPublishers({{"Acme Inc", false}, {"Other Ltd", false}})), "Acme Inc");
    // Missing items have no vote, so this is not a tie between two publishers.
    EXPECT_EQ(StartupGrouping::publisher(withPublishers({{"Program missing", true}, {"Acme Inc", false}})), "Acme Inc");
    EXPECT_EQ(StartupGrouping::publisher(withPublishers({{"X", true}})), "Program missing");
    auto missing = withPublishers({{"X", true}, {"Y", true}});
    // With every item missing, a vendor name on any of them is preferred to the general wording,
    // even when the first item has none.
    missing[1].vendorName = "Acme";
    EXPECT_EQ(StartupGrouping::publisher(missing), "Acme");
    EXPECT_EQ(StartupGrouping::publisher({}), "Program missing");
}

TEST(StartupGrouping, derivedFlagsOfAGroup)
{
    StartupItem present;
    present.kind = Kind::agent;
    present.enabled = true;
    present.plistPath = "/etc/systemd/user/a.service";
    // Each item is a copy of the one before, so missingMine is also missing and disabled and
    // differs from missingSystem only in its path.
    StartupItem missingSystem = present;
    missingSystem.missing = true;
    missingSystem.enabled = false;
    StartupItem missingMine = missingSystem;
    missingMine.plistPath = "/home/ann/.config/systemd/user/a.service";

    // An empty group must be handled apart, since a plain "all items are missing" test is true for
    // an empty list.
    EXPECT_FALSE(StartupGroup{}.allMissing());
    EXPECT_FALSE((StartupGroup{"g", "G", "", {}, {}, {present, missingSystem}}).allMissing());
    EXPECT_TRUE((StartupGroup{"g", "G", "", {}, {}, {missingMine, missingSystem}}).allMissing());
    // Counts items, not distinct ones: the same enabled item listed twice gives 2.
    EXPECT_EQ((StartupGroup{"g", "G", "", {}, {}, {present, missingSystem, present}}).enabledCount(), 2);
    EXPECT_TRUE((StartupGroup{"g", "G", "", {}, {}, {present}}).anyEnabled());
    EXPECT_TRUE((StartupGroup{"g", "G", "", {}, {}, {missingSystem}}).removeNeedsAdministrator("/home/ann"));
    // The present item lies outside the home folder but does not count, because only missing items
    // decide whether removal needs an administrator.
    EXPECT_FALSE((StartupGroup{"g", "G", "", {}, {}, {missingMine, present}}).removeNeedsAdministrator("/home/ann"));
}
