/*
 * Runs the startup loader against fixture trees and fake command-line tools, once as a system of
 * units and autostart folders and once as one of property lists. Each fixture's environment()
 * hands load() the hooks it reads through, and load() merges files, tool output, the given
 * processes and the record of removed login items into one list. The record is a string in the
 * fixture that load() may rewrite, so it carries over from one load to the next within a test.
 * Fake answers have to be registered before the load that asks for them. Further tests cover
 * switching items, time budgets and the texts shown to the user.
 */
#include "core/StartupLoader.h"

#include "core/AutostartLoginItems.h"
#include "core/BackgroundItemsDB.h"
#include "core/ScriptLoginItems.h"
#include "platform/PropertyList.h"
#include "support/KeyedArchiveWriter.h"

#include "support/FakeTool.h"
#include "support/FixtureTree.h"
#include "support/HostileFiles.h"
#include "support/UnitStartupEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace corvint;
using namespace corvint::StartupLoader;
using Kind = StartupItem::Kind;
using When = StartupItem::When;
using Off = StartupItem::OffReason;

namespace {

// With mine set to false the sample belongs to another user, whose processes must not count as a
// login item's.
ProcSample process(std::int32_t pid, const QString &path, bool mine = true)
{
    ProcSample sample;
    sample.pid = pid;
    sample.path = path;
    sample.isCurrentUser = mine;
    return sample;
}

// The Linux configuration: units under a root, the autostart folders, a fake service-manager tool, no background
// task database.
class UnitLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string root = tree.path();
        tree.write("/opt/acme/bin/sync", "");
        tree.write("/opt/backup/backupd", "");
        tree.write("/opt/editor/editor", "");
        // owner_all includes the execute bit, so the empty files pass as programs that can be run.
        for (const char *program : {"/opt/acme/bin/sync", "/opt/backup/backupd", "/opt/editor/editor"})
            std::filesystem::permissions(root + program, std::filesystem::perms::owner_all);
        const std::string user = "/home/ann/.config/systemd/user";
        // When a unit starts is read from its files. WantedBy=default.target here and
        // Restart=always in backupd both count as login, a timer of the same name makes nightly
        // scheduled, and notes, with none of these, starts on demand.
        tree.write(user + "/acme-sync.service",
                   "[Service]\nExecStart=" + root + "/opt/acme/bin/sync --watch\n[Install]\nWantedBy=default.target\n");
        tree.write("/etc/systemd/user/notes.service", "[Service]\nExecStart=/nonexistent/notes\n");
        tree.write("/etc/systemd/system/backupd.service",
                   "[Service]\nExecStart=" + root + "/opt/backup/backupd\nRestart=always\n");
        tree.write("/etc/systemd/system/nightly.service",
                   "[Service]\nExecStart=" + root + "/opt/backup/backupd --now\n");
        tree.write("/etc/systemd/system/nightly.timer", "[Timer]\nOnCalendar=daily\n");
        // A template has no instance to start by itself, so it must not become a row.
        tree.write("/etc/systemd/system/worker@.service", "[Service]\nExecStart=/usr/bin/worker %i\n");
        // A link to nowhere still makes a row, marked as missing, because the unit is installed
        // even though its file is gone.
        tree.link("/etc/systemd/system/gone.service", "/nonexistent/gone.service");
        tree.write("/usr/lib/systemd/system/osown.service", "[Service]\nExecStart=/usr/lib/osown\n");

        const std::string head = "[Desktop Entry]\nType=Application\n";
        tree.write("/home/ann/.config/autostart/editor.desktop",
                   head + "Name=Editor\nExec=" + root + "/opt/editor/editor --hidden\n");
        tree.write("/etc/xdg/autostart/tray.desktop", head + "Name=Tray\nExec=/nonexistent/tray\n");
        // The same file name in both folders is one entry, and the user's copy decides. Its
        // Hidden=true takes the system's entry off the list as well.
        tree.write("/etc/xdg/autostart/hidden.desktop", head + "Name=Hidden\nExec=/bin/sh\n");
        tree.write("/home/ann/.config/autostart/hidden.desktop", head + "Name=Hidden\nHidden=true\nExec=/bin/sh\n");

        // The two domains disagree about backupd on purpose: enabled for the user, disabled for
        // the system. A loader that mixed them up would report the daemon as on.
        launchctl.answer(
            "print-disabled gui/1000",
            "disabled services = {\n\t\"acme-sync.service\" => enabled\n\t\"backupd.service\" => enabled\n}\n");
        launchctl.answer("print-disabled system", "disabled services = {\n\t\"backupd.service\" => disabled\n}\n");
        launchctl.answer("print gui/1000", "gui/1000 = {\n\tservices = {\n\t\t4100\t-\tacme-sync.service\n\t}\n}\n");
        // acme-sync runs in both domains, as 4100 for the user and 4200 here, which shows whether
        // a user unit takes the process of its own domain. A pid of 0 means loaded but not
        // running.
        launchctl.answer("print system",
                         "system = {\n\tservices = {\n\t\t4200\t-\tacme-sync.service\n\t\t0\t-\tbackupd.service\n"
                         "\t\t4300\t-\tnightly.service\n\t}\n}\n");
        // Old App has no entry on disk, while Editor has one again. A load keeps the first as a
        // switched-off row and drops the second from the record.
        record = QStringLiteral(R"([{"name":"Old App","path":"/opt/old/old.desktop"},)"
                                R"({"name":"Editor","path":")") +
                 p("/home/ann/.config/autostart/editor.desktop") + QStringLiteral("\"}]");
    }

    // Gives the path on the host, fixture root included. Login item ids and the programs in Exec
    // lines use this form, whereas unit ids are written without the root, so the expected ids
    // below mix the two.
    QString p(const char *path) const { return QString::fromStdString(tree.path()) + path; }

    // The hooks capture this fixture, so an Environment must not be used after the test ends.
    // Reading and writing the record stay in memory, and prefetched keeps only the latest batch of
    // paths.
    Environment environment()
    {
        Environment e = test::unitStartupEnvironment(tree.path(), launchctl.path(), &signing);
        e.readRecord = [this] { return std::optional(record); };
        e.writeRecord = [this](const QString &text) { record = text; };
        e.prefetchSignatures = [this](const QStringList &paths) { prefetched = paths; };
        return e;
    }

    test::FixtureTree tree;
    FakeTool launchctl{QStringLiteral("corvint-launchctl")};
    QString record;
    QStringList prefetched;
    // Answers in the order of the paths asked for, one signature each, so no result depends on
    // what is signed on the host.
    CodeSigning::Cache signing{[](const QStringList &paths) {
        std::vector<CodeSigning::Signature> out;
        for (const QString &path : paths)
            out.push_back(path.contains(QStringLiteral("osown"))
                              ? CodeSigning::Signature::of(CodeSigning::Signature::Kind::apple)
                              : CodeSigning::Signature::developer(QStringLiteral("Acme Corp")));
        return out;
    }};
};

} // namespace

TEST_F(UnitLoaderTest, loadsUnitsAndAutostartEntriesEndToEnd)
{
    // 4401 runs the editor for another user, and 4402 is a different program beside the one
    // acme-sync starts. Neither pid may turn up on an item.
    const StartupList list =
        load({process(4400, p("/opt/editor/editor")), process(4401, p("/opt/editor/editor"), false),
              process(4402, p("/opt/acme/bin/helper"))},
             true, environment());
    QStringList ids;
    for (const StartupItem &item : list.items)
        ids << item.id;
    // Template units and the system's own are left out; the rest sort by display name.
    EXPECT_EQ(ids, (QStringList{
                       "/home/ann/.config/systemd/user/acme-sync.service", "/etc/systemd/system/backupd.service",
                       "login:" + p("/home/ann/.config/autostart/editor.desktop"), "/etc/systemd/system/gone.service",
                       "/etc/systemd/system/nightly.service", "/etc/systemd/user/notes.service",
                       "login:/opt/old/old.desktop", "login:" + p("/etc/xdg/autostart/tray.desktop")}))
        << ids.join(u'\n').toStdString();
    EXPECT_FALSE(list.loginItemsDenied);
    // This configuration has no background task database to read.
    EXPECT_FALSE(list.systemSettingsReadable);

    // Falls back to a default item when the id isn't there, so the checks that follow fail with a
    // message instead of reading past the end of the list.
    auto item = [&](const QString &id) {
        const auto found =
            std::find_if(list.items.begin(), list.items.end(), [&](const auto &i) { return i.id == id; });
        EXPECT_NE(found, list.items.end()) << qPrintable(id);
        return found == list.items.end() ? StartupItem() : *found;
    };
    const StartupItem sync = item("/home/ann/.config/systemd/user/acme-sync.service");
    EXPECT_EQ(sync.kind, Kind::agent);
    EXPECT_EQ(sync.when, When::login);
    EXPECT_TRUE(sync.enabled);
    EXPECT_TRUE(sync.canToggleHere);
    EXPECT_EQ(sync.runningPids, std::vector<std::int32_t>{4100}); // the user's instance first

    const StartupItem backupd = item("/etc/systemd/system/backupd.service");
    EXPECT_EQ(backupd.kind, Kind::daemon);
    // The unit has no [Install] section; Restart=always alone makes it count as starting at login.
    EXPECT_EQ(backupd.when, When::login);
    EXPECT_FALSE(backupd.enabled); // the system's override, not the user's
    EXPECT_EQ(backupd.offReason, Off::switchedOff);
    EXPECT_TRUE(backupd.runningPids.empty());

    // nightly.service itself says nothing about time. The schedule comes from nightly.timer beside
    // it.
    EXPECT_EQ(item("/etc/systemd/system/nightly.service").when, When::scheduled);
    EXPECT_EQ(item("/etc/systemd/system/nightly.service").runningPids, std::vector<std::int32_t>{4300});
    EXPECT_EQ(item("/etc/systemd/user/notes.service").when, When::onDemand);
    // The folder sets the scope: units in /etc/systemd/user run as agents, but for all users.
    EXPECT_EQ(item("/etc/systemd/user/notes.service").scope, LaunchdPlist::Scope::allUsers);

    const StartupItem gone = item("/etc/systemd/system/gone.service");
    EXPECT_TRUE(gone.missing);
    // With no program to take a publisher from, the status text fills that place.
    EXPECT_EQ(gone.publisher, "Program missing");
    EXPECT_EQ(gone.when, When::login);

    const StartupItem editor = item("login:" + p("/home/ann/.config/autostart/editor.desktop"));
    EXPECT_EQ(editor.kind, Kind::loginApp);
    EXPECT_TRUE(editor.enabled);
    EXPECT_TRUE(editor.canToggleHere);
    EXPECT_EQ(editor.runningPids, std::vector<std::int32_t>{4400}); // not the other user's
    const StartupItem old = item("login:/opt/old/old.desktop");
    EXPECT_FALSE(old.enabled);
    EXPECT_EQ(old.offReason, Off::removedFromLogin);
    // A removed login item can be switched on again from the record, although no file of it is
    // left.
    EXPECT_TRUE(old.canToggleHere);

    // The record loses the entry that is a login item again.
    EXPECT_EQ(record, R"([{"name":"Old App","path":"/opt/old/old.desktop"}])");
    // The exact list matters: two questions for each domain and none per unit, so the number of
    // tool runs doesn't grow with the number of units.
    QStringList runs;
    for (const QStringList &run : launchctl.runs())
        runs << run.join(u' ');
    EXPECT_EQ(runs,
              (QStringList{"print-disabled gui/1000", "print-disabled system", "print gui/1000", "print system"}));
    // The signature lookup gets the bare program path, with the --watch argument of ExecStart cut
    // off.
    EXPECT_TRUE(prefetched.contains(p("/opt/acme/bin/sync")));
}

TEST_F(UnitLoaderTest, whatCannotBeReadLeavesItemsOutAndTheRecordAlone)
{
    // A tool that is missing, and a record that is damaged.
    Environment e = environment();
    e.tool = p("/nonexistent/tool");
    // The array is cut off in the middle, so it can't be parsed. Writing a fresh record over it
    // would lose whatever the user had in there, which is why the text must come back unchanged
    // below.
    record = QStringLiteral("[{\"name\":\"Old\"");
    const StartupList list = load({}, true, e);
    EXPECT_FALSE(list.items.empty());
    // Units learn their pids from the tool alone, so without it they have none. Login items are
    // matched with the process list instead.
    for (const StartupItem &item : list.items)
        EXPECT_TRUE(item.runningPids.empty() || item.kind == Kind::loginApp);
    EXPECT_EQ(record, QStringLiteral("[{\"name\":\"Old\""));

    // A tool that prints something else.
    launchctl.answer(QString(), "Usage: something else entirely\n", 0);
    // Built anew so that the tool path points at the fake again, not at the missing file set
    // above.
    e = environment();
    // With no source of login items and the flag for asking it off, not one login row may appear.
    e.loginItems = nullptr;
    const StartupList bare = load({}, false, e);
    EXPECT_TRUE(std::none_of(bare.items.begin(), bare.items.end(),
                             [](const StartupItem &item) { return item.kind == Kind::loginApp; }));
}

TEST_F(UnitLoaderTest, aHangingToolCostsItsTimeOutAndNothingElse)
{
    FakeTool hanging(QStringLiteral("corvint-launchctl"));
    // Each run takes 5 s, far longer than the 0.3 s the hook below allows, so every call ends in a
    // time-out.
    hanging.answer(QString(), "", 0, 5);
    Environment e = environment();
    e.tool = hanging.path();
    QList<double> timeouts;
    // Notes the time-out the loader asks for before shortening it, which keeps the test quick and
    // still checks the real figure.
    e.run = [&](const QString &program, const QStringList &arguments, double timeout, bool merge) {
        timeouts << timeout;
        return Shell::run(program, arguments, 0.3, merge); // stands in for the 10 s it asks for
    };
    const StartupList list = load({process(4400, p("/opt/editor/editor"))}, true, e);
    // Each of the four questions gets its full 10 s. One that times out neither skips the next nor
    // takes from its time.
    EXPECT_EQ(timeouts, (QList<double>{10, 10, 10, 10}));

    QStringList ids;
    for (const StartupItem &item : list.items) {
        ids << item.id;
        // Login items are exempt because the editor's pid comes from the process passed to load(),
        // which a hanging tool can't affect.
        if (item.kind != Kind::loginApp) {
            EXPECT_TRUE(item.runningPids.empty()) << qPrintable(item.id);
        }
    }
    // Units are still listed from their files, login items from the autostart folders.
    EXPECT_TRUE(ids.contains("/home/ann/.config/systemd/user/acme-sync.service"));
    EXPECT_TRUE(ids.contains("/etc/systemd/system/backupd.service"));
    EXPECT_TRUE(ids.contains("login:" + p("/home/ann/.config/autostart/editor.desktop")));
    // The autostart folders were readable, so the record is still tidied: Editor is dropped
    // because its entry exists, just as when the tool answers.
    EXPECT_EQ(record, R"([{"name":"Old App","path":"/opt/old/old.desktop"}])");
}

TEST_F(UnitLoaderTest, anUnreadableAutostartFolderLosesNoEntryOfTheRecord)
{
    const std::string folder = "/home/ann/.config/autostart";
    const QString editor = p("/home/ann/.config/autostart/editor.desktop");
    // The user's folder as a file, and as a link to nowhere; root reads a folder whatever its mode, so these stand
    // for a folder the user can't read.
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "link" : "file");
        // Clears the folder written by SetUp in the first pass and the plain file left by the
        // first pass in the second, since neither a file nor a link can be made where something
        // already stands.
        std::filesystem::remove_all(tree.path() + folder);
        if (asLink)
            tree.link(folder, "/nonexistent/autostart");
        else
            tree.write(folder, "not a folder\n");
        const StartupList list = load({}, true, environment());

        QStringList logins;
        for (const StartupItem &item : list.items)
            if (item.kind == Kind::loginApp)
                logins << item.id;
        logins.sort();
        // The system's entries stay, the one the user's copy hid included (the session can't read that copy either,
        // so it starts); what the record holds shows as switched off rather than vanishing.
        QStringList expected{"login:" + editor, "login:/opt/old/old.desktop",
                             "login:" + p("/etc/xdg/autostart/hidden.desktop"),
                             "login:" + p("/etc/xdg/autostart/tray.desktop")};
        expected.sort();
        EXPECT_EQ(logins, expected) << logins.join(u'\n').toStdString();
        const auto kept = std::find_if(list.items.begin(), list.items.end(),
                                       [&](const StartupItem &item) { return item.id == "login:" + editor; });
        // The iterator is read right below, so the test has to stop here if the entry is gone.
        ASSERT_NE(kept, list.items.end());
        EXPECT_FALSE(kept->enabled);
        EXPECT_EQ(kept->offReason, Off::removedFromLogin);
        // With a readable folder Editor would leave the record as a login item that is back. Here
        // its file can't be seen, so dropping it would lose the only trace of it. The second pass
        // relies on this too, as it starts from the record the first one left.
        EXPECT_TRUE(record.contains(QStringLiteral("Old App")));
        EXPECT_TRUE(record.contains(editor)) << qPrintable(record);
    }
}

TEST_F(UnitLoaderTest, hostileUnitFilesAndEntriesAreSkippedAndEveryGoodItemLoads)
{
    // nightly.service belongs here although its timer is replaced below: a broken timer may change
    // when the unit starts, but must not cost the unit its row.
    const QStringList good{"/home/ann/.config/systemd/user/acme-sync.service",
                           "/etc/systemd/system/backupd.service",
                           "login:" + p("/home/ann/.config/autostart/editor.desktop"),
                           "/etc/systemd/system/nightly.service",
                           "/etc/systemd/user/notes.service",
                           "login:" + p("/etc/xdg/autostart/tray.desktop")};
    // Puts the bad files into the same folders as the good ones, so a scan that gave up at the
    // first of them would lose good items too.
    test::makeEveryHostile(tree.path() + "/home/ann/.config/systemd/user", ".service");
    test::makeEveryHostile(tree.path() + "/home/ann/.config/autostart", ".desktop");
    // A unit linked to a pipe of its own name, and a timer that is a pipe.
    tree.makeDir("/srv");
    // Opening a pipe for reading waits until someone writes to it. A loader that opened this one
    // without checking its type would hang for good.
    ASSERT_EQ(::mkfifo((tree.path() + "/srv/piped.service").c_str(), 0600), 0);
    tree.link("/etc/systemd/user/piped.service", "/srv/piped.service");
    // A pipe can't be made at a path that is taken, so the real timer goes first.
    tree.remove("/etc/systemd/system/nightly.timer");
    test::makeHostile(tree.path() + "/etc/systemd/system/nightly.timer", test::Hostile::pipe);

    // A read that blocks never returns by itself, so the whole load runs inside a helper with a
    // limit of 120 s.
    test::expectReturnsAtOnce(
        [&] {
            const StartupList list = load({}, true, environment());
            QStringList ids;
            for (const StartupItem &item : list.items)
                ids << item.id;
            for (const QString &id : good)
                EXPECT_TRUE(ids.contains(id)) << qPrintable(id);
            // Only links show, as units whose program is missing: their targets lie outside the fixture root, where
            // nothing is. Whatever is at the path itself (a pipe, a folder, a huge file) is left out unread.
            QStringList hostile;
            for (const StartupItem &item : list.items) {
                if (item.id.contains(QStringLiteral("hostile")) || item.id.contains(QStringLiteral("piped"))) {
                    hostile << QFileInfo(item.id).fileName();
                    EXPECT_TRUE(item.missing) << qPrintable(item.id);
                }
            }
            // The list is ordered by display name, so the file names are sorted before they are
            // compared.
            hostile.sort();
            // piped.service must not be here: its link leads to the pipe made in /srv, so it is
            // left out like a pipe found directly. No .desktop name may show up either.
            EXPECT_EQ(hostile, (QStringList{"hostile0.service", "hostile2.service", "hostile3.service",
                                            "hostile4.service", "hostile7.service"}));
            // The timer can't be read, so the unit counts as one that starts on demand.
            const auto nightly = std::find_if(list.items.begin(), list.items.end(), [](const StartupItem &item) {
                return item.id == QStringLiteral("/etc/systemd/system/nightly.service");
            });
            ASSERT_NE(nightly, list.items.end());
            EXPECT_EQ(nightly->when, When::onDemand);
        },
        tree.path(), "the startup load", std::chrono::seconds(120));
}

TEST_F(UnitLoaderTest, aLoginItemThatCantBeWrittenSaysWhyInTheMessage)
{
    // Root passes every permission check: the user's folder is a file instead.
    tree.remove("/home/ann/.config/autostart");
    // A plain file where the folder should be makes any write below it fail with "Not a
    // directory", the system's reason that the message has to pass on.
    tree.write("/home/ann/.config/autostart", "");
    Environment e = environment();
    // Waiting is replaced by nothing, so a switch that waits for its result doesn't slow the test.
    e.sleep = [](double) {};
    const StartupList list = load({}, true, e);
    const auto tray = std::find_if(list.items.begin(), list.items.end(), [&](const StartupItem &item) {
        return item.id == "login:" + p("/etc/xdg/autostart/tray.desktop");
    });
    ASSERT_NE(tray, list.items.end());
    // The entry lives in /etc/xdg, yet the message names a path in the user's folder, because
    // switching off a system entry means writing a copy there. The text gives the item, the path,
    // the reason and another way to do it.
    EXPECT_EQ(setEnabled(*tray, false, e),
              ActionError::failed("Linux didn't let Corvint change Tray. Couldn't write " +
                                  p("/home/ann/.config/autostart/tray.desktop") +
                                  ": Not a directory. Switch it in your desktop's startup settings."));
}

// A package update changes the system's entry while it is switched off. Switching it on leaves no copy of Corvint's
// behind: the new entry starts at login, the switch is confirmed by the entry's name, and one row stands for it. A
// copy the user changed meanwhile stays, and is still the same entry.
TEST_F(UnitLoaderTest, anEntryWhoseSystemFileChangedWhileOffSwitchesOnAsOneRow)
{
    Environment e = environment();
    e.sleep = [](double) {};
    const QString userCopy = p("/home/ann/.config/autostart/tray.desktop");
    // Loads afresh on each call and matches by the end of the id, so a row for the system's file
    // and one for the user's copy would both be counted.
    auto trayRows = [&] {
        std::vector<StartupItem> rows;
        for (const StartupItem &item : load({}, true, e).items) {
            if (item.id.endsWith(QStringLiteral("tray.desktop")))
                rows.push_back(item);
        }
        return rows;
    };
    for (const bool userChanged : {false, true}) {
        SCOPED_TRACE(userChanged ? "the user changed the copy" : "Corvint's copy");
        // Restores the first version of the entry, since the previous pass left the one with
        // --new.
        tree.write("/etc/xdg/autostart/tray.desktop",
                   "[Desktop Entry]\nType=Application\nName=Tray\nExec=/nonexistent/tray\n");
        auto rows = trayRows();
        ASSERT_EQ(rows.size(), 1u);
        // Switching off puts a copy into the user's folder, which overrides the system's file of
        // the same name.
        ASSERT_EQ(setEnabled(rows[0], false, e), std::nullopt);
        // The added line makes the copy differ from what was written at the switch. From then on
        // it holds something of the user's and must not be deleted.
        if (userChanged) {
            QFile copy(userCopy);
            ASSERT_TRUE(copy.open(QIODevice::Append));
            copy.write("Comment=Mine\n");
        }
        // Now the copy no longer matches the system's entry either. The loader has to tell this
        // change from one made by the user.
        tree.write("/etc/xdg/autostart/tray.desktop",
                   "[Desktop Entry]\nType=Application\nName=Tray\nExec=/nonexistent/tray --new\n");
        rows = trayRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0].enabled);

        EXPECT_EQ(setEnabled(rows[0], true, e), std::nullopt) << "no failure";
        // An untouched copy is removed so that the updated system entry takes effect; a changed
        // one is kept and switched on in place.
        EXPECT_EQ(QFileInfo::exists(userCopy), userChanged);
        rows = trayRows();
        ASSERT_EQ(rows.size(), 1u) << "one row";
        EXPECT_TRUE(rows[0].enabled);
        // The id names the file in effect, so it can change with a switch. Code that looks for the
        // item afterwards can't rely on the old id alone.
        EXPECT_EQ(rows[0].id, "login:" + (userChanged ? userCopy : p("/etc/xdg/autostart/tray.desktop")));
        // An entry that is on has no place among the removed ones, whichever of the two files now
        // stands for it.
        EXPECT_FALSE(record.contains(QStringLiteral("tray.desktop"))) << record.toStdString();
        tree.remove("/home/ann/.config/autostart/tray.desktop");
    }
}

TEST(SubmittedJobs, shareOneBudgetPerLoad)
{
    FakeTool launchctl(QStringLiteral("launchctl"));
    // Three jobs are loaded, but only com.acme.a has details to give. The others serve to use up
    // the time.
    launchctl.answer("print gui/501", "services = {\n\t0\t-\tcom.acme.a\n\t0\t-\tcom.acme.b\n\t0\t-\tcom.acme.c\n}\n");
    launchctl.answer(
        "print gui/501/com.acme.a",
        "gui/501/com.acme.a = {\n\tsubmitted by smd\n\tprogram identifier = Contents/MacOS/Helper (mode: 2)\n"
        "\tparent bundle identifier = com.acme.app\n}\n");
    double clock = 0;
    QStringList asked;
    Environment e;
    e.tool = launchctl.path();
    e.uid = QStringLiteral("501");
    // This Environment has no database, so the app's own jobs are found by one print per label.
    // The load with a database further down needs no such prints.
    e.capabilities.submittedJobs = true;
    // The clock moves only when the run hook moves it, so the time left can be checked to the
    // second.
    e.monotonic = [&] { return clock; };
    e.appPathForBundleID = [](const QString &id) -> std::optional<QString> {
        return id == u"com.acme.app" ? std::optional<QString>("/Applications/Acme.app") : std::nullopt;
    };
    e.run = [&](const QString &program, const QStringList &arguments, double timeout, bool merge) {
        // Tells a question about one job from one about a domain by its slashes:
        // gui/501/com.acme.a has two, gui/501 has one and system none.
        if (arguments.value(1).count(u'/') > 1) {
            asked << arguments.value(1) + QStringLiteral(" ") + QString::number(timeout);
            clock += 6; // each of these hangs for 6 s
        }
        return Shell::run(program, arguments, timeout, merge);
    };
    const StartupList list = load({}, false, e);
    // The jobs share 10 s. The first is offered all of it and takes 6, the second is offered the
    // remaining 4 and also takes 6, so at 12 s nothing is left and com.acme.c is never asked.
    EXPECT_EQ(asked, (QStringList{"gui/501/com.acme.a 10", "gui/501/com.acme.b 4"}));
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].id, "gui/501/com.acme.a");
    // The tool gives a path relative to the app, so it is joined to the folder found for the
    // parent bundle identifier, and "(mode: 2)" is cut off.
    EXPECT_EQ(list.items[0].executablePath, "/Applications/Acme.app/Contents/MacOS/Helper");
    EXPECT_EQ(list.items[0].appPath, "/Applications/Acme.app");
    EXPECT_EQ(list.items[0].kind, Kind::appAgent);
}

TEST(StartupLoaderTexts, fieldsAndProgramsOfAJobPrint)
{
    // The line with two tabs belongs to a nested block and has to be passed over; only keys one
    // tab deep describe the job itself.
    const QString output = QStringLiteral("gui/501/x = {\n\tprogram = relative/path\n\t\tprogram identifier = /deep\n"
                                          "\tprogram identifier = Contents/MacOS/Helper (mode: 2)\n}\n");
    // The key has to match whole: "program" must not pick up the "program identifier" line.
    EXPECT_EQ(field("program", output), "relative/path");
    EXPECT_EQ(field("missing", output), std::nullopt);
    // The identifier is used because the app's folder makes it a full path, while the relative
    // value of "program" leads nowhere.
    EXPECT_EQ(submittedProgram(output, QStringLiteral("/Applications/A.app")),
              "/Applications/A.app/Contents/MacOS/Helper");
    // Without an app neither relative path can be completed, so there is no answer rather than
    // half a path.
    EXPECT_EQ(submittedProgram(output, std::nullopt), std::nullopt);
    // A bare name without a slash isn't a path inside the app, so it isn't joined to it.
    EXPECT_EQ(submittedProgram("\tprogram identifier = helper\n", QStringLiteral("/A.app")), std::nullopt);
    EXPECT_EQ(submittedProgram("\tprogram = /usr/bin/x\n", std::nullopt), "/usr/bin/x");

    // RunAtLoad has to be a real boolean, so the text "true" doesn't count. KeepAlive false is
    // ignored and leaves the interval to decide, but a dictionary of conditions counts as login
    // even when empty. For StartCalendarInterval it is enough that the key is present.
    const std::vector<std::pair<QVariantMap, When>> table{
        {{{"RunAtLoad", true}}, When::login},
        {{{"RunAtLoad", "true"}}, When::onDemand},
        {{{"KeepAlive", false}, {"StartInterval", 60}}, When::scheduled},
        {{{"KeepAlive", QVariantMap{}}}, When::login},
        {{{"StartCalendarInterval", QVariantList{}}}, When::scheduled},
        {{}, When::onDemand},
    };
    for (const auto &[keys, expected] : table)
        EXPECT_EQ(when(keys), expected);

    Environment e;
    EXPECT_EQ(systemSettingsNote(e),
              "It's switched off in System Settings, which Corvint can't change. Turn it back on "
              "in General > Login Items, under Allow in the Background.");
    // With no app name the text speaks of "its app", and with no off reason it points to System
    // Settings.
    EXPECT_EQ(appItemNote(std::nullopt, std::nullopt, e),
              "Its app registered this with Linux, so only System Settings can switch it. Use General > Login Items, "
              "under Allow in the Background.");
    // An item its own app switched off can't be brought back in System Settings, so the advice
    // changes with the reason.
    EXPECT_EQ(appItemNote(QStringLiteral("Acme"), Off::byApp, e),
              "Acme switched this off itself. To turn it back on, use Acme's own settings.");
}

namespace {

// The body goes in as it is, without escaping, so callers have to pass well-formed keys and
// values.
QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// A system of property lists, a launchctl-style tool, a background-task database and a scripting service that
// keeps the login items.
class PlistLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.write("/Users/ann/Library/LaunchAgents/com.acme.sync.plist",
                   plist("<key>Label</key><string>com.acme.sync</string><key>Program</key>"
                         "<string>/Applications/Acme.app/Contents/MacOS/sync</string><key>RunAtLoad</key><true/>")
                       .toStdString());
        // KeepAlive makes this a login item. No answer is registered for the system's disabled
        // list, so the Disabled key in the file is what switches it off.
        tree.write("/Library/LaunchDaemons/com.acme.helperd.plist",
                   plist("<key>Label</key><string>com.acme.helperd</string><key>ProgramArguments</key><array>"
                         "<string>/Library/PrivilegedHelperTools/com.acme.helperd</string></array>"
                         "<key>KeepAlive</key><true/><key>Disabled</key><true/>")
                       .toStdString());
        // Neither this agent nor the one under /System may be listed: one has a com.apple label,
        // the other lies in the system's folder.
        tree.write(
            "/Library/LaunchAgents/com.apple.x.plist",
            plist("<key>Label</key><string>com.apple.x</string><key>Program</key><string>/x</string>").toStdString());
        tree.write(
            "/System/Library/LaunchAgents/com.os.y.plist",
            plist("<key>Label</key><string>com.os.y</string><key>Program</key><string>/y</string>").toStdString());

        using T = BackgroundItemRecord::ItemType;
        // The writer builds a keyed archive from the bottom up: records first, then the storage
        // that groups them under a user's id, then finish, which yields the bytes to parse.
        test::KeyedArchiveWriter w;
        const auto app = w.record({.identifier = "app.acme",
                                   .type = T::app,
                                   .disposition = 3,
                                   .name = "Acme",
                                   .url = w.url("file:///Applications/Acme.app/")});
        // This record and the agent's property list above describe the same job and must end up as
        // one row. Records with disposition 1 load as off in System Settings, those with 3 as on.
        const auto sync =
            w.record({.identifier = "16.com.acme.sync", .type = T::agent, .disposition = 1, .container = "app.acme"});
        // The path is relative to the app named as container. No property list exists for this
        // job, so the database is its only source, and its label is the identifier without the
        // leading "16.".
        const auto bg = w.record({.identifier = "16.com.acme.bg",
                                  .type = T::agent,
                                  .disposition = 3,
                                  .executablePath = "Contents/Library/LoginItems/bg",
                                  .container = "app.acme"});
        const auto chat = w.record({.identifier = "chat",
                                    .type = T::userItem,
                                    .disposition = 1,
                                    .name = "Chat",
                                    .url = w.url("file:///Applications/Chat.app/")});
        // "ann-id" has to be the id that the database hook passes to parse, or the records
        // wouldn't be found.
        archive = w.finish(w.storage({{"ann-id", {app, sync, bg, chat}}}));

        // This override says the agent isn't disabled, against the database. The two differ so
        // that the test can show which one wins.
        launchctl.answer("print-disabled gui/501", "disabled services = {\n\t\"com.acme.sync\" => false\n}\n");
        launchctl.answer("print gui/501", "gui/501 = {\n\tservices = {\n\t\t812\t-\tcom.acme.bg\n\t}\n}\n");
        launchctl.answer("print system", "system = {\n\tservices = {\n\t\t0\t-\tcom.acme.helperd\n\t}\n}\n");
    }

    // Without the database the hook stays unset, and login items then have to come from the
    // scripting service.
    Environment environment(bool withDatabase)
    {
        Environment e;
        e.tool = launchctl.path();
        e.uid = QStringLiteral("501");
        e.home = QStringLiteral("/Users/ann");
        e.capabilities = {true, true, true};
        e.index = [this] { return LaunchdIndex::loadPlists(tree.root(), QStringLiteral("/Users/ann")); };
        e.readKeys = [this](const LaunchdPlist &plist) {
            return PropertyList::readDictionary(tree.root(), plist.path.toStdString()).value_or(QVariantMap());
        };
        if (withDatabase)
            e.database = [this] { return BackgroundItemsDB::parse(archive, QStringLiteral("ann-id")); };
        // Finds no app anywhere, so names and paths come from the fixture and not from what is
        // installed on the host.
        e.catalog = [] { return std::vector<InstalledApp>{}; };
        e.appAt = [](const QString &) { return std::optional<InstalledApp>(); };
        e.run = [](const QString &program, const QStringList &arguments, double timeout, bool merge) {
            return Shell::run(program, arguments, timeout, merge);
        };
        // Time stands still, so no time budget can run out in these tests.
        e.monotonic = [] { return 0.0; };
        // Takes e.run as it is at this point, so the hook has to be set before this line.
        e.loginItems = std::make_shared<ScriptLoginItems>(osascript.path(), e.run);
        e.readRecord = [this] { return std::optional(record); };
        e.writeRecord = [this](const QString &text) { record = text; };
        e.completion.appAt = [](const QString &) { return std::optional<InstalledApp>(); };
        e.completion.signing = &signing;
        e.completion.home = QStringLiteral("/Users/ann");
        // A folder that doesn't exist, so a bare program name is never found among the host's own
        // programs.
        e.completion.searchPath = {QStringLiteral("/nonexistent")};
        return e;
    }

    test::FixtureTree tree;
    QByteArray archive;
    FakeTool launchctl{QStringLiteral("launchctl")};
    FakeTool osascript{QStringLiteral("osascript")};
    QString record = QStringLiteral(R"([{"name":"Old","path":"/Applications/Old.app"}])");
    CodeSigning::Cache signing{[](const QStringList &paths) {
        return std::vector<CodeSigning::Signature>(std::size_t(paths.size()),
                                                   CodeSigning::Signature::developer(QStringLiteral("Acme Inc")));
    }};
};

// Chat runs once for this user and once for another, while Acme runs once. Each login item should
// end up with this user's pid alone.
const std::vector<ProcSample> kProcesses{process(900, "/Applications/Chat.app/Contents/MacOS/Chat"),
                                         process(901, "/Applications/Chat.app/Contents/MacOS/Chat", false),
                                         process(902, "/Applications/Acme.app/Contents/MacOS/Acme")};

} // namespace

TEST_F(PlistLoaderTest, loadsEverySourceOfAPropertyListSystem)
{
    // The flag for asking about login items is off, yet they are listed: with a database they come
    // from there, and the scripting service is never run.
    const StartupList list = load(kProcesses, false, environment(true));
    QStringList ids;
    for (const StartupItem &item : list.items)
        ids << item.id;
    EXPECT_EQ(ids, (QStringList{"login:/Applications/Acme.app", "gui/501/com.acme.bg",
                                "/Users/ann/Library/LaunchAgents/com.acme.sync.plist", "login:/Applications/Chat.app",
                                "/Library/LaunchDaemons/com.acme.helperd.plist", "login:/Applications/Old.app"}))
        << ids.join(u'\n').toStdString();
    EXPECT_FALSE(list.loginItemsDenied);
    EXPECT_TRUE(list.systemSettingsReadable);
    EXPECT_TRUE(osascript.runs().empty());

    auto item = [&](const QString &id) {
        const auto found =
            std::find_if(list.items.begin(), list.items.end(), [&](const auto &i) { return i.id == id; });
        EXPECT_NE(found, list.items.end()) << qPrintable(id);
        return found == list.items.end() ? StartupItem() : *found;
    };
    const Environment e = environment(true);
    const StartupItem helperd = item("/Library/LaunchDaemons/com.acme.helperd.plist");
    EXPECT_EQ(helperd.kind, Kind::daemon);
    EXPECT_EQ(helperd.when, When::login);
    // The row is off but can be switched here, unlike the agent below, since only its own launch
    // settings hold it back.
    EXPECT_FALSE(helperd.enabled);
    EXPECT_EQ(helperd.offReason, Off::switchedOff);
    EXPECT_TRUE(helperd.canToggleHere);

    const StartupItem sync = item("/Users/ann/Library/LaunchAgents/com.acme.sync.plist");
    EXPECT_FALSE(sync.enabled); // not allowed in the database, whatever the override says
    EXPECT_EQ(sync.offReason, Off::systemSettings);
    EXPECT_FALSE(sync.canToggleHere);
    EXPECT_EQ(sync.toggleNote, systemSettingsNote(e));

    const StartupItem bg = item("gui/501/com.acme.bg");
    EXPECT_EQ(bg.kind, Kind::appAgent);
    EXPECT_TRUE(bg.enabled);
    EXPECT_EQ(bg.executablePath, "/Applications/Acme.app/Contents/Library/LoginItems/bg");
    // The pid comes from the user's domain, where the tool lists the label with 812.
    EXPECT_EQ(bg.runningPids, std::vector<std::int32_t>{812});
    EXPECT_EQ(bg.toggleNote, appItemNote(QStringLiteral("Acme"), std::nullopt, e));

    const StartupItem chat = item("login:/Applications/Chat.app");
    EXPECT_FALSE(chat.enabled);
    EXPECT_EQ(chat.offReason, Off::systemSettings);
    // Being switched off says nothing about now: Chat doesn't start at login but is running, so
    // its pid is still shown.
    EXPECT_EQ(chat.runningPids, std::vector<std::int32_t>{900});
    EXPECT_TRUE(item("login:/Applications/Acme.app").enabled);
    EXPECT_EQ(item("login:/Applications/Acme.app").runningPids, std::vector<std::int32_t>{902});
    // Old is in the record but not in the database, which marks it as removed rather than blocked.
    EXPECT_EQ(item("login:/Applications/Old.app").offReason, Off::removedFromLogin);

    QStringList runs;
    for (const QStringList &run : launchctl.runs())
        runs << run.join(u' ');
    // com.acme.bg is loaded, but the database already describes it, so no fifth question is asked
    // about it.
    EXPECT_EQ(runs, (QStringList{"print-disabled gui/501", "print-disabled system", "print gui/501", "print system"}));
}

TEST_F(PlistLoaderTest, withoutTheDatabaseLoginItemsComeFromTheScriptingService)
{
    // Each line is a name, a tab and a path. A line without a tab, name or path is skipped, and
    // the slash at the end of Chat's path is dropped so that it matches other sources. Only the
    // first tab splits, so /Apps/A<tab>B.app keeps the one in its path.
    osascript.answer(QStringLiteral("-e ") + ScriptLoginItems::listScript(),
                     "Chat\t/Applications/Chat.app/\n\nno tab\nName only\t\n\t/no/name\nTabbed\t/Apps/A\tB.app\n");
    // With the flag off the script isn't run even though there is no database. Access therefore
    // counts as not denied, because nobody asked.
    StartupList list = load(kProcesses, false, environment(false));
    EXPECT_TRUE(osascript.runs().empty());
    EXPECT_FALSE(list.loginItemsDenied);
    EXPECT_FALSE(list.systemSettingsReadable);

    list = load(kProcesses, true, environment(false));
    QStringList logins;
    for (const StartupItem &item : list.items) {
        if (item.kind == Kind::loginApp)
            logins << item.id + (item.enabled ? " on" : " off");
    }
    logins.sort();
    // Old comes from the record and is off; the two the service named are on.
    EXPECT_EQ(logins, (QStringList{"login:/Applications/Chat.app on", "login:/Applications/Old.app off",
                                   "login:/Apps/A\tB.app on"}));

    // Stands for a user who refused permission to control System Events: an error text and exit
    // code 1 instead of a list.
    FakeTool refusing(QStringLiteral("osascript"));
    refusing.answer(QString(), "execution error: Not authorized to send Apple events to System Events. (-1743)\n", 1);
    Environment e = environment(false);
    e.loginItems = std::make_shared<ScriptLoginItems>(refusing.path(), e.run);
    record = QStringLiteral(R"([{"name":"Chat","path":"/Applications/Chat.app"}])");
    list = load(kProcesses, true, e);
    EXPECT_TRUE(list.loginItemsDenied);
    // Even Chat from the record isn't shown. While the service refuses, nobody can tell whether it
    // is on, and calling it removed could be wrong.
    EXPECT_TRUE(std::none_of(list.items.begin(), list.items.end(),
                             [](const StartupItem &item) { return item.kind == Kind::loginApp; }));
    // The record stays as it was for the same reason, ready for a load that gets an answer.
    EXPECT_EQ(record, R"([{"name":"Chat","path":"/Applications/Chat.app"}])");
}

TEST(ScriptLoginItems, scriptsNameExactlyThePath)
{
    // Inside an AppleScript string a quote and a backslash each need a backslash before them. Left
    // as it is, the quote before Hi would end the string early and the rest of the path would be
    // read as script. Matching by path rather than name leaves other items with the same name
    // alone.
    EXPECT_EQ(ScriptLoginItems::changeScript(QStringLiteral("/Apps/Say \"Hi\"\\.app"), false),
              "tell application \"System Events\" to delete (every login item whose path is \"/Apps/Say "
              "\\\"Hi\\\"\\\\.app\")");
    EXPECT_EQ(ScriptLoginItems::changeScript(QStringLiteral("/Apps/A.app"), true),
              "tell application \"System Events\" to make login item at end with properties {path:\"/Apps/A.app\", "
              "hidden:false}");
}
