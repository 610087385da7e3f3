/*
 * Checks the reader of the background items database, a keyed archive that lists records per user
 * identifier. One archive built in memory holds the normal, odd and damaged records, and most
 * tests parse it and ask the snapshot about jobs, containers and login items. The others cover
 * label rules, broken archives and the choice of the newest file in a folder. Adding a record to
 * the shared archive changes the expected lists, the index of the damaged record and the count of
 * 13 in the load test.
 */
#include "core/BackgroundItemsDB.h"

#include "support/FixtureTree.h"
#include "support/HostileFiles.h"
#include "support/KeyedArchiveWriter.h"

#include <gtest/gtest.h>

using namespace corvint;
using Writer = test::KeyedArchiveWriter;
using T = BackgroundItemRecord::ItemType;

namespace {

// The user's identifier is passed to parse(). Records under the two below are looked up whoever
// the user is; here one of them has an empty list.
const QString kUser = "11111111-2222-3333-4444-555555555555";
const QString kNobody = "FFFFEEEE-DDDD-CCCC-BBBB-AAAAFFFFFFFE";
const QString kRoot = "FFFFEEEE-DDDD-CCCC-BBBB-AAAA00000000";

QStringList identifiers(const std::vector<BackgroundItemRecord> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r.identifier;
    return out;
}

// A database of every shape the reader meets.
QByteArray database(const char *topKey = "store")
{
    Writer w;
    // Disposition 3 makes this record both enabled and due to run, while the agent below with
    // disposition 1 is enabled but will not run.
    const auto app = w.record({.identifier = "app.acme",
                               .type = T::app,
                               .disposition = 3,
                               .name = "Acme",
                               .url = w.url("file:///Applications/Acme.app/")});
    // A url with a base keeps only its own part: the path reads "Rel.app" and is marked relative,
    // not joined to /Applications/.
    const auto relApp = w.record({.identifier = "app.rel",
                                  .type = T::app,
                                  .disposition = 3,
                                  .url = w.url("Rel.app", w.url("file:///Applications/"))});
    const auto agent = w.record({.identifier = "16.com.acme.job",
                                 .type = T::agent,
                                 .disposition = 1,
                                 .developerName = "Acme Inc",
                                 .container = "app.acme",
                                 .associatedBundleIdentifiers = QStringList{"com.acme.app", "com.acme.other"}});
    // Shares the label com.acme.job with the agent above, so only the daemon flag of job() tells
    // them apart. Its container is the app with the relative path.
    const auto daemon = w.record({.identifier = "17.com.acme.job", .type = T::daemon, .container = "app.rel"});
    const auto loginOnly = w.record({.identifier = "com.acme.login", .type = T::loginItem});
    const auto appOnly = w.record({.identifier = "com.acme.apponly", .type = T::app, .disposition = 1});
    // The type is a set of bits. The agent bit alone does not make a registered job: this one,
    // with the app and developer bits, and the legacy agent below are both left out.
    const auto appDev = w.record(
        {.identifier = "dev", .type = T::app | T::developer | T::agent, .disposition = 1, .url = w.url("file:///x")});
    const auto legacy = w.record({.identifier = "legacy", .type = T::agent | T::legacy});
    const auto userRel = w.record({.identifier = "user.rel",
                                   .type = T::userItem,
                                   .disposition = 1,
                                   .url = w.url("x.app", w.url("file:///base/"))});
    const auto userOff = w.record({.identifier = "user.off", .type = T::userItem, .url = w.url("file:///Off.app")});
    // This record has no identifier and the next item is a bare string; both are skipped without
    // failing the rest of the archive.
    const auto noIdentifier = w.record({.type = T::agent, .name = "no id"});
    const auto notARecord = w.string("stray");
    // A plain agent record with no name, url or disposition. It is read back and counts as a
    // registered job.
    const auto wrongClass = w.record({.identifier = "badfield", .type = T::agent});
    // A text field holding a number, and a url of the wrong class.
    const auto badFields =
        w.object("ItemRecord", {{"identifier", Writer::uid(w.string("badfields"))},
                                {"name", Writer::uid(w.add(plist_new_uint(5)))},
                                {"url", Writer::uid(w.string("file:///not-a-url-object"))},
                                {"associatedBundleIdentifiers", Writer::uid(w.array({w.add(plist_new_uint(1))}))},
                                {"type", plist_new_string("8")}});
    const auto rootItem = w.record({.identifier = "root.item", .type = T::daemon});
    // The list under "someone-else" must not show up in a snapshot for kUser.
    const auto storage = w.storage({
        {kUser,
         {app, relApp, agent, daemon, loginOnly, appOnly, appDev, legacy, userRel, userOff, noIdentifier, notARecord,
          wrongClass, badFields}},
        {kRoot, {rootItem}},
        {kNobody, {}},
        {"someone-else", {w.record({.identifier = "other.user", .type = T::agent})}},
    });
    return w.finish(storage, topKey);
}

} // namespace

TEST(BackgroundItemsDB, readsTheUsersRecordsThenTheFixedOnes)
{
    const auto snapshot = BackgroundItemsDB::parse(database(), kUser);
    ASSERT_TRUE(snapshot);
    // The user's 14 items lose the record without an identifier and the stray string, which leaves
    // 12 in stored order; root.item follows as the 13th.
    EXPECT_EQ(
        identifiers(snapshot->records),
        (QStringList{"app.acme", "app.rel", "16.com.acme.job", "17.com.acme.job", "com.acme.login", "com.acme.apponly",
                     "dev", "legacy", "user.rel", "user.off", "badfield", "badfields", "root.item"}));

    const BackgroundItemRecord &agent = snapshot->records[2];
    EXPECT_EQ(agent.label(), "com.acme.job");
    EXPECT_EQ(agent.developerName, "Acme Inc");
    EXPECT_EQ(agent.associatedBundleIdentifiers, (QStringList{"com.acme.app", "com.acme.other"}));
    EXPECT_TRUE(agent.isEnabled());
    EXPECT_FALSE(agent.willRun());
    EXPECT_EQ(snapshot->records[0].path, "/Applications/Acme.app");
    EXPECT_FALSE(snapshot->records[0].pathIsRelative);
    EXPECT_TRUE(snapshot->records[0].willRun());
    EXPECT_EQ(snapshot->records[1].path, "Rel.app");
    EXPECT_TRUE(snapshot->records[1].pathIsRelative);

    // A field of the wrong kind counts as missing and the record stays. The type was written as
    // the string "8", so it reads as 0.
    const BackgroundItemRecord &bad = snapshot->records[11];
    EXPECT_EQ(bad.name, std::nullopt);
    EXPECT_EQ(bad.path, std::nullopt);
    EXPECT_TRUE(bad.associatedBundleIdentifiers.isEmpty());
    EXPECT_EQ(bad.type, 0u);

    // Without the user's identifier only the fixed identifiers' records remain.
    EXPECT_EQ(identifiers(BackgroundItemsDB::parse(database(), std::nullopt)->records), QStringList{"root.item"});
    // Rooted under the archive's standard key.
    EXPECT_EQ(BackgroundItemsDB::parse(database("root"), kUser), snapshot);
}

TEST(BackgroundItemsDB, answersTheLoadersQuestions)
{
    const auto snapshot = BackgroundItemsDB::parse(database(), kUser);
    ASSERT_TRUE(snapshot);
    // The flag picks the daemon when true and the agent when false. A login item answers to both,
    // and an app record to neither.
    EXPECT_EQ(snapshot->job("com.acme.job", true)->identifier, "17.com.acme.job");
    EXPECT_EQ(snapshot->job("com.acme.job", false)->identifier, "16.com.acme.job");
    EXPECT_EQ(snapshot->job("com.acme.login", true)->identifier, "com.acme.login");
    EXPECT_EQ(snapshot->job("com.acme.login", false)->identifier, "com.acme.login");
    EXPECT_EQ(snapshot->job("com.acme.apponly", false), std::nullopt);
    EXPECT_EQ(BackgroundItemsSnapshot{}.job("x", false), std::nullopt);

    EXPECT_EQ(snapshot->record("app.rel")->path, "Rel.app");
    // The identifier has to match in full, so the shared start of app.acme and app.rel finds
    // nothing.
    EXPECT_EQ(snapshot->record("app"), std::nullopt);
    EXPECT_EQ(snapshot->containerAppPath(*snapshot->record("16.com.acme.job")), "/Applications/Acme.app");
    // The container app.rel exists but has only a relative path, which gives no place on disk. The
    // next record names no container.
    EXPECT_EQ(snapshot->containerAppPath(*snapshot->record("17.com.acme.job")), std::nullopt);
    EXPECT_EQ(snapshot->containerAppPath(*snapshot->record("app.acme")), std::nullopt);

    EXPECT_EQ(identifiers(snapshot->appRegisteredJobs()),
              (QStringList{"16.com.acme.job", "17.com.acme.job", "com.acme.login", "badfield", "root.item"}));
    // app.rel has the same type and disposition as app.acme, but its relative path names no app to
    // open.
    EXPECT_EQ(identifiers(snapshot->openAtLogin()), QStringList{"app.acme"});
}

TEST(BackgroundItemsDB, labelsOfIdentifiers)
{
    // A label is the identifier without leading digits and the dot right after them. "12a." is not
    // all digits, ".com" has none and "42" has no dot, so these stay whole, while "7." leaves an
    // empty label.
    const std::pair<const char *, const char *> cases[] = {
        {"16.com.example.agent", "com.example.agent"},
        {"com.example.agent", "com.example.agent"},
        {"12a.com.example", "12a.com.example"},
        {".com.example", ".com.example"},
        {"42", "42"},
        {"7.", ""},
    };
    for (const auto &[identifier, label] : cases) {
        BackgroundItemRecord r;
        r.identifier = identifier;
        EXPECT_EQ(r.label(), label) << identifier;
    }
}

TEST(BackgroundItemsDB, malformedArchivesGiveNoSnapshot)
{
    // Half an archive, then a bare header with nothing behind it.
    EXPECT_FALSE(BackgroundItemsDB::parse(database().left(database().size() / 2), kUser));
    EXPECT_FALSE(BackgroundItemsDB::parse("bplist00", kUser));
    {
        Writer w;
        // The place of the map from user to records holds an array.
        const auto notAMap = w.object("Storage", {{"itemsByUserIdentifier", Writer::uid(w.array({}))}});
        EXPECT_FALSE(BackgroundItemsDB::parse(w.finish(notAMap), kUser));
    }
    {
        Writer w;
        // A well-formed archive whose top object is a record instead of the storage.
        const auto record = w.record({.identifier = "x"});
        EXPECT_FALSE(BackgroundItemsDB::parse(w.finish(record), kUser));
    }
    {
        // References out of range and a reference cycle.
        Writer w;
        // The class is added before next() is asked, so that dictionary() has nothing else to add
        // and its object gets the promised index. The check below confirms it, since the cycle
        // exists only if the two agree.
        w.classRef("NSDictionary");
        const auto key = w.string(kUser);
        const auto self = w.next();
        EXPECT_EQ(w.dictionary({{key, self}}), self);
        const auto storage = w.object("Storage", {{"itemsByUserIdentifier", Writer::uid(self)}});
        EXPECT_FALSE(BackgroundItemsDB::parse(w.finish(storage), kUser));
        Writer v;
        // The archive has no object with this index.
        const auto outOfRange = v.object("Storage", {{"itemsByUserIdentifier", Writer::uid(9999)}});
        EXPECT_FALSE(BackgroundItemsDB::parse(v.finish(outOfRange), kUser));
    }
    {
        // A database that lists nothing for the three identifiers is an empty snapshot, not none.
        Writer w;
        const auto storage = w.storage({{"someone-else", {}}});
        const auto snapshot = BackgroundItemsDB::parse(w.finish(storage), kUser);
        ASSERT_TRUE(snapshot);
        EXPECT_TRUE(snapshot->records.empty());
    }
}

TEST(BackgroundItemsDB, newestDatabaseAndLoad)
{
    test::FixtureTree tree;
    const QString folder = "/db";
    EXPECT_EQ(BackgroundItemsDB::newestDatabase(tree.root(), folder), std::nullopt);
    tree.write("/db/BackgroundItems-v.btm", "x");
    // A file without a number after the "v" is not a database.
    EXPECT_EQ(BackgroundItemsDB::newestDatabase(tree.root(), folder), std::nullopt);
    tree.write("/db/BackgroundItems-v4.btm", database().toStdString());
    tree.write("/db/BackgroundItems-vX.btm", "x");
    tree.write("/db/BackgroundItems-v12.btm", "not an archive");
    tree.write("/db/BackgroundItems-v12.btm.bak", "x");
    // Versions compare as numbers: 12 beats 4, though "v4" sorts after "v12" as text. The names
    // ending in "vX.btm" and ".bak" do not count.
    EXPECT_EQ(BackgroundItemsDB::newestDatabase(tree.root(), folder), "/db/BackgroundItems-v12.btm");

    BackgroundItemsDB::Options options{tree.root(), folder, [] { return std::optional<QString>(kUser); }};
    // Only the newest file is tried. Version 12 cannot be parsed, and load() does not fall back to
    // version 4 until 12 is removed.
    EXPECT_FALSE(BackgroundItemsDB::load(options));
    tree.remove("/db/BackgroundItems-v12.btm");
    const auto snapshot = BackgroundItemsDB::load(options);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->records.size(), 13u);

    // An archive written by another writer than the tests' own.
    const auto written = BackgroundItemsDB::load({FsRoot(CORVINT_FIXTURES), "/btm", {}});
    ASSERT_TRUE(written);
    // The options hold no lookup for the user's identifier, so both records come from the fixed
    // identifiers.
    ASSERT_EQ(written->records.size(), 2u);
    EXPECT_EQ(written->containerAppPath(*written->job("com.acme.agent", false)), "/Applications/Acme.app");
    EXPECT_EQ(identifiers(written->openAtLogin()), QStringList{"app.acme"});

    // This platform has no such database of its own, so the defaults report nothing to read and no
    // user identifier.
    EXPECT_FALSE(BackgroundItemsDB::hasBackgroundTaskDatabase);
    EXPECT_FALSE(BackgroundItemsDB::isReadable());
    EXPECT_EQ(BackgroundItemsDB::currentUserIdentifier(), std::nullopt);
}

// Puts each kind of hostile file where the newest database would be. The load has to come back at
// once with no snapshot, not wait on the file.
TEST(BackgroundItemsDB, aHostileNewestArchiveGivesNoSnapshotAtOnce)
{
    test::FixtureTree tree;
    BackgroundItemsDB::Options options{tree.root(), "/db", {}};
    for (const test::HostileKind &kind : test::hostileKinds()) {
        SCOPED_TRACE(kind.what);
        test::makeHostile(tree.path() + "/db/BackgroundItems-v9.btm", kind.kind);
        test::expectReturnsAtOnce([&] { EXPECT_EQ(BackgroundItemsDB::load(options), std::nullopt); }, tree.path());
    }
}
