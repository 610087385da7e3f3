/*
 * Drives the switching and removing of startup items, the stored record of disabled login items
 * and the administrator runner, with fakes in place of the system. The fixture hands out an
 * Environment whose callbacks write down each prompt and each file sent to the Trash, while a fake
 * tool logs its command lines. A test sets the answers first, makes one call, then compares the
 * returned error with what was recorded. Login items go through an in-memory list and a JSON
 * record instead of the tool. The last tests cover two threads sharing that record and the
 * ownership checks made before a program is elevated.
 */
#include "core/StartupLoader.h"

#include "support/FakePkexec.h"
#include "support/FakeTool.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace corvint;
using namespace corvint::StartupLoader;
using Kind = StartupItem::Kind;

namespace {

// Switching and removing items against a fake service-manager tool and a recorded password prompt.
class StartupActionsTest : public ::testing::Test {
protected:
    // The tool path is copied here, so a test that replaces the tool has to ask for a new
    // environment. The prompt and Trash callbacks hold the fixture itself and read its answers
    // when called, so those may still change after the environment is built.
    Environment environment()
    {
        Environment e;
        e.tool = tool->path();
        e.uid = QStringLiteral("1000");
        e.home = QStringLiteral("/home/ann");
        // The fake tool runs as a real process, so its log shows arguments as they arrive after a
        // launch.
        e.run = [](const QString &program, const QStringList &arguments, double timeout, bool merge) {
            return Shell::run(program, arguments, timeout, merge);
        };
        // Nothing is elevated or run: the request is noted with the program first and the prepared
        // answer is returned.
        e.runAsAdministrator = [this](const QString &program, const QStringList &arguments) -> ActionResult {
            prompts.push_back(QStringList{program} + arguments);
            return promptAnswer;
        };
        // No file is moved. An empty answer means success, and a text is the reason for failure.
        e.moveToTrash = [this](const QString &path) -> std::optional<QString> {
            trashed << path;
            return trashAnswer;
        };
        // Package ownership is decided by the file name alone, so a test opts in by calling its
        // unit "packaged.service".
        e.packageOf = [](const QString &path) -> std::optional<QString> {
            if (path.endsWith(QStringLiteral("/packaged.service")))
                return QStringLiteral("acme-daemon");
            return std::nullopt;
        };
        return e;
    }

    // The display name is the label up to its first dot, "sync" for "sync.service", and that is
    // the name expected in error texts. Without a path plistPath stays unset instead of becoming
    // an empty string.
    static StartupItem job(Kind kind, const QString &label, const QString &plistPath = {})
    {
        StartupItem item;
        item.kind = kind;
        item.label = label;
        item.displayName = label.section(u'.', 0, 0);
        item.name = item.displayName;
        item.canToggleHere = true;
        if (!plistPath.isEmpty())
            item.plistPath = plistPath;
        return item;
    }

    // The tool's runs as "arg arg ...", prompts likewise.
    QStringList toolRuns() const
    {
        // Joining hides where one argument ends: "my agent.service" reads like two. Tests that
        // care about the boundaries compare the prompts, which are kept as lists.
        QStringList out;
        for (const QStringList &run : tool->runs())
            out << run.join(u' ');
        return out;
    }

    // Held by pointer so that a test can swap in a fresh tool with an empty log.
    std::unique_ptr<FakeTool> tool = std::make_unique<FakeTool>(QStringLiteral("corvint-launchctl"));
    std::vector<QStringList> prompts;
    // Empty means that the elevated command succeeded.
    ActionResult promptAnswer;
    QStringList trashed;
    std::optional<QString> trashAnswer;
};

} // namespace

TEST_F(StartupActionsTest, switchingChecksTheOverrideTheToolRecorded)
{
    // overrides holds the lines that print-disabled will report, and runs the exact commands
    // expected, in order.
    struct Case {
        const char *what;
        StartupItem item;
        bool on;
        QByteArray toolOutput;
        int toolStatus;
        QByteArray overrides;
        ActionResult expected;
        QStringList runs;
    };
    const StartupItem agent = job(Kind::agent, QStringLiteral("sync.service"));
    StartupItem labelledLogin = job(Kind::loginApp, QStringLiteral("helper.service"));
    // An exit status of 0 isn't taken as proof. The override list is read back, and it has to hold
    // the label with the requested state, so a missing line fails just like the opposite one. When
    // the command itself fails there is no second run: its trimmed output becomes the message, or
    // a general text naming the verb if only blanks came back. The last case shows that a login
    // item with a label goes through the tool as well.
    const std::vector<Case> cases{
        {"agent on",
         agent,
         true,
         "",
         0,
         "\t\"sync.service\" => enabled\n",
         std::nullopt,
         {"enable gui/1000/sync.service", "print-disabled gui/1000"}},
        {"agent off, recorded with the other polarity",
         agent,
         false,
         "",
         0,
         "\t\"sync.service\" => enabled\n",
         ActionError::failed("Linux didn't record the change for sync, so nothing changed."),
         {"disable gui/1000/sync.service", "print-disabled gui/1000"}},
        {"agent off",
         agent,
         false,
         "",
         0,
         "\t\"sync.service\" => disabled\n",
         std::nullopt,
         {"disable gui/1000/sync.service", "print-disabled gui/1000"}},
        {"accepted but never recorded",
         agent,
         true,
         "",
         0,
         "",
         ActionError::failed("Linux didn't record the change for sync, so nothing changed."),
         {"enable gui/1000/sync.service", "print-disabled gui/1000"}},
        {"a failure with text",
         agent,
         true,
         "\nFailed to enable unit: Access denied\n",
         1,
         "",
         ActionError::failed("Failed to enable unit: Access denied"),
         {"enable gui/1000/sync.service"}},
        {"a failure with only blanks",
         agent,
         false,
         " \n\t\n",
         4,
         "",
         ActionError::failed("launchctl disable failed."),
         {"disable gui/1000/sync.service"}},
        {"a login item without app but with a label",
         labelledLogin,
         false,
         "",
         0,
         "\t\"helper.service\" => disabled\n",
         std::nullopt,
         {"disable gui/1000/helper.service", "print-disabled gui/1000"}},
    };
    for (const Case &c : cases) {
        // A new tool for each case keeps earlier runs out of the comparison, and environment() is
        // called afterwards so that it picks up the new path.
        tool = std::make_unique<FakeTool>(QStringLiteral("corvint-launchctl"));
        tool->answer(QStringLiteral("enable"), c.toolOutput, c.toolStatus);
        tool->answer(QStringLiteral("disable"), c.toolOutput, c.toolStatus);
        tool->answer(QStringLiteral("print-disabled"), "disabled services = {\n" + c.overrides + "}\n");
        EXPECT_EQ(setEnabled(c.item, c.on, environment()), c.expected) << c.what;
        EXPECT_EQ(toolRuns(), c.runs) << c.what;
        EXPECT_TRUE(prompts.empty());
    }
}

TEST_F(StartupActionsTest, daemonsAreSwitchedBehindThePromptWithTheirLabelUnchanged)
{
    tool->answer(QStringLiteral("print-disabled system"),
                 "disabled services = {\n\t\"it's;$(x).service\" => disabled\n}\n");
    // The quote, the semicolon and the "$(x)" would all mean something to a shell. They have to
    // arrive as one untouched argument, which shows that the elevated command is an argument list
    // and not a command line.
    const StartupItem daemon = job(Kind::daemon, QStringLiteral("it's;$(x).service"));
    EXPECT_EQ(setEnabled(daemon, false, environment()), std::nullopt);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], (QStringList{tool->path(), "disable", "system/it's;$(x).service"}));
    // The check afterwards needs no rights, so it runs the tool directly and costs no second
    // prompt.
    EXPECT_EQ(toolRuns(), QStringList{"print-disabled system"});

    // A dismissed prompt is passed on as it is, and nothing is checked afterwards.
    promptAnswer = ActionError::cancelled();
    EXPECT_EQ(setEnabled(daemon, true, environment()), ActionError::cancelled());
    // Still the single run from the first switch.
    EXPECT_EQ(toolRuns().size(), 1);
    promptAnswer = ActionError::failed("Couldn't ask for an administrator password.");
    EXPECT_EQ(setEnabled(daemon, true, environment()), promptAnswer);
}

TEST_F(StartupActionsTest, itemsThatCannotBeSwitchedHereReachNoTool)
{
    // Three refusals that are decided before anything runs: with a note, without one, and without
    // a label to address. The note is shown as it stands; without it a general text with the
    // display name is used.
    StartupItem noted = job(Kind::appAgent, QStringLiteral("a.service"));
    noted.canToggleHere = false;
    noted.toggleNote = QStringLiteral("Use the app.");
    StartupItem plain = noted;
    plain.toggleNote.reset();
    StartupItem unlabelled = job(Kind::agent, QStringLiteral("b.service"));
    unlabelled.label.reset();
    EXPECT_EQ(setEnabled(noted, true, environment()), ActionError::failed("Use the app."));
    EXPECT_EQ(setEnabled(plain, true, environment()),
              ActionError::failed("a was added with Linux's Login Items settings. Switch it in System Settings."));
    // The tool addresses a service by its label, so an item without one is reported as not found.
    EXPECT_EQ(setEnabled(unlabelled, true, environment()), ActionError::notFound());
    EXPECT_TRUE(tool->runs().empty());
    EXPECT_TRUE(prompts.empty());
}

namespace {

// Login items that a test controls: the list it holds, and what happens on each read.
class ListedLoginItems : public LoginItemSource {
public:
    std::optional<std::vector<LoginItem>> list() override
    {
        // The count goes up before the hook runs, so the first read is number 1, and a change made
        // by the hook is already part of what that read returns.
        ++reads;
        if (onRead)
            onRead(reads, items);
        return items;
    }
    // Only notes the request and leaves the list alone. A test that wants the change to take
    // effect has to edit items itself, which keeps "asked" and "happened" apart.
    LoginItemChange set(const QString &path, bool on) override
    {
        changes << (on ? "on " : "off ") + path;
        return {denied, error};
    }
    LoginItemChange remove(const QStringList &paths) override
    {
        removals.push_back(paths);
        // With keep set, the entries survive the request, as if the desktop had ignored it.
        if (!keep)
            std::erase_if(items, [&](const LoginItem &item) { return paths.contains(item.path); });
        return {denied, error};
    }

    std::vector<LoginItem> items;
    std::function<void(int, std::vector<LoginItem> &)> onRead;
    int reads = 0;
    QStringList changes;
    std::vector<QStringList> removals;
    bool denied = false;
    std::optional<QString> error;
    bool keep = false;
};

} // namespace

TEST_F(StartupActionsTest, removingLeftoversTakesEachKindItsOwnWayWithOnePrompt)
{
    auto logins = std::make_shared<ListedLoginItems>();
    logins->items = {{"Chat", "/home/ann/.config/autostart/chat.desktop", std::nullopt, std::nullopt}};
    // The entry is in the record too, so removal has to clear both places or it would come back as
    // a disabled item.
    QString record = QStringLiteral(R"([{"name":"Chat","path":"/home/ann/.config/autostart/chat.desktop"}])");
    Environment e = environment();
    e.loginItems = logins;
    e.readRecord = [&] { return std::optional(record); };
    e.writeRecord = [&](const QString &text) { record = text; };

    StartupItem login = job(Kind::loginApp, QString());
    login.label.reset();
    login.displayName = QStringLiteral("Chat");
    login.appPath = QStringLiteral("/home/ann/.config/autostart/chat.desktop");
    // A unit below the home folder goes to the Trash without a password.
    const StartupItem home = job(Kind::agent, "sync.service", "/home/ann/.config/systemd/user/sync.service");
    const StartupItem daemon = job(Kind::daemon, "it's.service", "/etc/systemd/system/it's.service");
    // An agent like the one at home, but its file lies under /etc. The location decides, so it
    // joins the daemon behind the prompt.
    const StartupItem shared = job(Kind::agent, "my agent.service", "/etc/systemd/user/my agent.service");
    const StartupItem packaged = job(Kind::daemon, "packaged.service", "/etc/systemd/system/packaged.service");
    StartupItem registered = job(Kind::appAgent, "reg.service");
    // This answer to print means that the service is no longer loaded, so the removals count as
    // done.
    tool->answer(QStringLiteral("print"), "Could not find service", 113);

    // The packaged and the registered item are refused with a reason each, and the other four are
    // still removed. The reasons are joined by a space into one failure. For the tool's own runs
    // below, the agents are booted out first, the daemon gets no direct bootout, and the two
    // prompted units are checked together at the end.
    EXPECT_EQ(removeLeftovers({login, home, daemon, shared, packaged, registered}, e),
              ActionError::failed("packaged belongs to the package acme-daemon. Remove that package instead. reg was "
                                  "added through Linux's Login Items settings. Remove it there."));
    EXPECT_EQ(logins->removals, (std::vector<QStringList>{{"/home/ann/.config/autostart/chat.desktop"}}));
    EXPECT_EQ(record, "[]");
    EXPECT_EQ(trashed, QStringList{"/home/ann/.config/systemd/user/sync.service"});
    ASSERT_EQ(prompts.size(), 1u);
    // Both files share one command, each path preceded by its own "remove", so the user is asked
    // once however many units there are.
    EXPECT_EQ(prompts[0], (QStringList{tool->path(), "remove", "/etc/systemd/system/it's.service", "remove",
                                       "/etc/systemd/user/my agent.service"}));
    // Nothing is loaded any more.
    EXPECT_EQ(toolRuns(), (QStringList{"bootout gui/1000/sync.service", "print gui/1000/sync.service",
                                       "bootout gui/1000/my agent.service", "print system/it's.service",
                                       "print gui/1000/my agent.service"}));
}

TEST_F(StartupActionsTest, removalFailuresAreJoinedAndACancelledPromptHidesThem)
{
    auto logins = std::make_shared<ListedLoginItems>();
    logins->items = {{"Chat", "/a/chat.desktop", std::nullopt, std::nullopt}};
    // The login item is still listed after the request, which has to be reported as a failure even
    // though the source gave no error.
    logins->keep = true;
    Environment e = environment();
    e.loginItems = logins;
    StartupItem login = job(Kind::loginApp, QString());
    login.label.reset();
    login.displayName = QStringLiteral("Chat");
    login.appPath = QStringLiteral("/a/chat.desktop");
    const StartupItem home = job(Kind::agent, "sync.service", "/home/ann/.config/systemd/user/sync.service");
    const StartupItem daemon = job(Kind::daemon, "backupd.service", "/etc/systemd/system/backupd.service");
    trashAnswer = QStringLiteral("Couldn't move it to the Trash.");
    promptAnswer = ActionError::failed("Request dismissed by policy.");
    // One item's failure doesn't stop the next. The three texts appear in the order of the login
    // item, the Trash and the prompt.
    EXPECT_EQ(removeLeftovers({login, home, daemon}, e),
              ActionError::failed("Linux didn't let Corvint remove Chat. Remove it in your desktop's startup settings. "
                                  "Couldn't move it to the Trash. Request dismissed by policy."));

    // A cancelled prompt replaces the whole message: the login item and the Trash fail again here,
    // but neither is mentioned.
    promptAnswer = ActionError::cancelled();
    EXPECT_EQ(removeLeftovers({login, home, daemon}, e), ActionError::cancelled());
}

TEST_F(StartupActionsTest, whatIsStillLoadedOrOnDiskCountsAsNotRemoved)
{
    QTemporaryDir folder;
    // A link to a target that doesn't exist. QFile::exists follows links and would call it gone,
    // so the check has to look at the link itself.
    const QString dangling = folder.filePath(QStringLiteral("gone.service"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/target.service"), dangling));
    const StartupItem left = job(Kind::daemon, "gone.service", dangling);
    const StartupItem loaded = job(Kind::daemon, "still.service", "/etc/systemd/system/still.service");
    // This answer applies to still.service alone; the general one for print covers gone.service.
    // One item therefore fails because it is still loaded, the other because its file is still
    // there.
    tool->answer(QStringLiteral("print system/still.service"), "system/still.service = {\n}\n", 0);
    tool->answer(QStringLiteral("print"), "Could not find service", 113);
    EXPECT_EQ(removeLeftovers({left, loaded}, environment()),
              ActionError::failed("Linux still has gone, still. Nothing else was changed."));
    // The prompt reported success, yet both items are named above: the outcome is verified, not
    // taken from the exit status. Both went into one request.
    EXPECT_EQ(prompts.size(), 1u);
}

TEST_F(StartupActionsTest, removingOneItem)
{
    // Without a file there is nothing to delete, so the item's note is given as the reason.
    StartupItem none = job(Kind::appAgent, "reg.service");
    none.toggleNote = QStringLiteral("Its app registered this.");
    EXPECT_EQ(StartupLoader::remove(none, environment()), ActionError::failed("Its app registered this."));
    const StartupItem daemon = job(Kind::daemon, "d.service", "/etc/systemd/system/d.service");
    promptAnswer = ActionError::cancelled();
    EXPECT_EQ(StartupLoader::remove(daemon, environment()), ActionError::cancelled());
    EXPECT_EQ(prompts.back(), (QStringList{tool->path(), "remove", "/etc/systemd/system/d.service"}));
    StartupGroup group;
    StartupItem present = job(Kind::daemon, "p.service", "/etc/systemd/system/p.service");
    StartupItem missing = job(Kind::daemon, "m.service", "/etc/systemd/system/m.service");
    // For a group, just the items marked missing are leftovers. The item beside it has to stay, as
    // the single path in the last prompt shows.
    missing.missing = true;
    group.items = {present, missing};
    tool->answer(QStringLiteral("print"), "Could not find service", 113);
    // Ends the cancelled answer from above; otherwise the group removal would be reported as
    // cancelled too.
    promptAnswer.reset();
    EXPECT_EQ(removeLeftovers(group, environment()), std::nullopt);
    EXPECT_EQ(prompts.back(), (QStringList{tool->path(), "remove", "/etc/systemd/system/m.service"}));
}

TEST_F(StartupActionsTest, loginItemsAreSwitchedAndConfirmedOnAStepppedClock)
{
    auto logins = std::make_shared<ListedLoginItems>();
    const QString path = QStringLiteral("/etc/xdg/autostart/tray.desktop");
    logins->items = {{"Tray", path, std::nullopt, std::nullopt}};
    // The desktop takes the entry out only by the third read.
    logins->onRead = [&](int read, std::vector<LoginItem> &items) {
        if (read == 3)
            items.clear();
    };
    QString record;
    std::vector<double> slept;
    Environment e = environment();
    e.loginItems = logins;
    e.readRecord = [&] { return std::optional(record); };
    e.writeRecord = [&](const QString &text) { record = text; };
    // Waits are collected instead of slept, so the retries take no real time and their lengths can
    // be compared.
    e.sleep = [&](double seconds) { slept.push_back(seconds); };

    StartupItem tray = job(Kind::loginApp, QString());
    tray.label.reset();
    tray.displayName = QStringLiteral("Tray");
    tray.appPath = path;
    EXPECT_EQ(setEnabled(tray, false, e), std::nullopt);
    EXPECT_EQ(slept, (std::vector<double>{0.5, 0.5}));
    // Once switched off, the item is gone from the desktop's list, and this record is what lets it
    // be shown and switched on again.
    EXPECT_EQ(record, R"([{"name":"Tray","path":"/etc/xdg/autostart/tray.desktop"}])");
    // Switching off twice succeeds and must not add a second entry for the same path.
    EXPECT_EQ(setEnabled(tray, false, e), std::nullopt);
    EXPECT_EQ(disabledLoginItems(e).size(), 1u);

    // Never confirmed: six reads, five waits, and the record stays.
    logins->onRead = nullptr;
    // Counts the waits of the next attempt alone.
    slept.clear();
    EXPECT_EQ(
        setEnabled(tray, true, e),
        ActionError::failed("Linux didn't let Corvint change Tray. Switch it in your desktop's startup settings."));
    EXPECT_EQ(slept.size(), 5u);
    EXPECT_EQ(disabledLoginItems(e).size(), 1u);
    // The reason the source gave goes into the message.
    logins->error = QStringLiteral("Couldn't write /home/ann/.config/autostart/tray.desktop: Permission denied");
    // The reason stands between the general text and the advice. It comes without a full stop,
    // which is added in the message.
    EXPECT_EQ(setEnabled(tray, true, e),
              ActionError::failed("Linux didn't let Corvint change Tray. Couldn't write "
                                  "/home/ann/.config/autostart/tray.desktop: Permission denied. Switch it in your "
                                  "desktop's startup settings."));
    logins->error.reset();

    // The fake doesn't act on "on" requests, so the entry is put back by hand. The first read then
    // confirms the switch.
    logins->items = {{"Tray", path, std::nullopt, std::nullopt}};
    EXPECT_EQ(setEnabled(tray, true, e), std::nullopt);
    // A confirmed switch-on takes the entry out of the record; the two failed attempts before left
    // it in.
    EXPECT_EQ(record, "[]");
    // One request per call: while waiting for confirmation the list is read again, but the change
    // isn't sent again.
    EXPECT_EQ(logins->changes, (QStringList{"off " + path, "off " + path, "on " + path, "on " + path, "on " + path}));

    // The list still holds the entry, which was enough for success a moment ago. A denied
    // permission outranks that and gets its own text.
    logins->denied = true;
    EXPECT_EQ(setEnabled(tray, true, e),
              ActionError::failed("Corvint isn't allowed to use System Events. Turn it on in System Settings > Privacy "
                                  "& Security > Automation, or switch Tray in General > Login Items."));
}

TEST(StartupRecord, readsOnlyWholeWellFormedLists)
{
    // No value means the text is unusable as a whole, which is different from an empty list. A
    // single entry without a name or a path discards the good ones beside it, so a half-read
    // record can't pass for a complete one. An empty name is allowed, unknown keys are ignored,
    // and an absent "allowed" stays unset instead of becoming false.
    const std::vector<std::pair<QString, std::optional<std::vector<LoginItem>>>> table{
        {R"([{"name":"A","path":"/a","other":1},{"name":"","path":"/b","allowed":false}])",
         std::vector<LoginItem>{{"A", "/a", std::nullopt, std::nullopt}, {"", "/b", false, std::nullopt}}},
        {R"([{"name":"A"}])", std::nullopt},
        {R"([{"name":"A","path":"/a"},{"path":"/b"}])", std::nullopt},
        {R"({"name":"A","path":"/a"})", std::nullopt},
        {"not json", std::nullopt},
        {"[]", std::vector<LoginItem>{}},
    };
    for (const auto &[text, expected] : table)
        EXPECT_EQ(decodeLoginItems(text), expected) << qPrintable(text);
    // The fourth field is left out of the record, and "allowed" is written only when it is set.
    // The keys come out in alphabetical order, which the exact text relies on.
    EXPECT_EQ(encodeLoginItems({{"A", "/a", std::nullopt, QStringLiteral("/usr/bin/a")}, {"B", "/b", true, {}}}),
              R"([{"name":"A","path":"/a"},{"allowed":true,"name":"B","path":"/b"}])");

    // A damaged record, or one of another type, reads as empty and loses nothing until it is written.
    Environment e;
    e.readRecord = [] { return std::optional<QString>("[{\"name\":1}]"); };
    EXPECT_TRUE(disabledLoginItems(e).empty());
    e.readRecord = [] { return std::optional<QString>(); };
    EXPECT_TRUE(disabledLoginItems(e).empty());
}

namespace {

// No login items at all: every switch-off is confirmed at the first read. Safe from any thread.
class NoLoginItems : public LoginItemSource {
public:
    std::optional<std::vector<LoginItem>> list() override { return std::vector<LoginItem>{}; }
    LoginItemChange set(const QString &, bool) override { return {}; }
    LoginItemChange remove(const QStringList &) override { return {}; }
};

} // namespace

TEST(StartupRecord, concurrentSwitchesKeepEveryEntry)
{
    auto logins = std::make_shared<NoLoginItems>();
    // Protects one read or one write, not the pair. Both threads could still read the same list,
    // and the later write would drop the other's entry, so setLoginItem itself has to keep the
    // whole update together.
    std::mutex storeMutex;
    QString record = QStringLiteral("[]");
    Environment e;
    e.loginItems = logins;
    // A slow store widens the window between reading and writing the record.
    e.readRecord = [&] {
        std::lock_guard lock(storeMutex);
        QThread::msleep(2);
        return std::optional(record);
    };
    e.writeRecord = [&](const QString &text) {
        std::lock_guard lock(storeMutex);
        record = text;
    };
    // The two prefixes keep all paths distinct, so 20 from each thread must add up to 40; any lost
    // update shows as a smaller number.
    auto switchOff = [&](const QString &prefix) {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(setLoginItem(prefix, prefix + QString::number(i), false, e), std::nullopt);
    };
    std::thread first(switchOff, QStringLiteral("/a"));
    std::thread second(switchOff, QStringLiteral("/b"));
    // Both threads use locals of this test by reference, so they have to finish before the record
    // is counted and the locals go away.
    first.join();
    second.join();
    EXPECT_EQ(disabledLoginItems(e).size(), 40u);
}

TEST(AdministratorRunner, runsOnlyAToolNobodyElseCanChange)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("corvint-launchctl"));
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Readable and executable for everyone, writable for the owner alone. The folder gets the same
    // mode, because whoever can write to it could replace the tool.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    FakePkexec pkexec("exit 0");
    // The first argument is the user who must own the tool. The test can't create files of root,
    // so it names itself.
    const auto run = administratorRunner(getuid(), Elevation(pkexec.path()));
    EXPECT_EQ(run(program, {"disable", "system/it's.service"}), std::nullopt);
    EXPECT_EQ(pkexec.recordedArguments(), (QStringList{program, "disable", "system/it's.service"}));

    // A tool that is there but not root's alone is a build's: the user is told that Corvint runs from its build folder.
    const ActionResult notInstalled = ActionError::failed("Corvint can make changes as an administrator only when it "
                                                          "is installed; this copy runs from its build folder.");
    // A program that isn't there gets its own text, distinct from one that exists but has the
    // wrong owner or mode.
    const auto missing = [](const QString &what) -> ActionResult {
        return ActionError::failedPrompt(
            "Couldn't ask for an administrator password. The program that makes the change is missing: " + what + ".");
    };
    // Clears the log of the successful run, so that the check at the end proves that none of the
    // refused calls below reached the prompt.
    QFile::remove(pkexec.path() + ".argv");
    // The same file with the same mode, but the expected owner is someone else.
    EXPECT_EQ(administratorRunner(getuid() + 1, Elevation(pkexec.path()))(program, {"list"}), notInstalled);
    QFile::setPermissions(program, QFile::permissions(program) | QFile::WriteGroup);
    EXPECT_EQ(run(program, {"list"}), notInstalled);
    // Takes the group's right back first, so that the folder's mode is the only remaining reason
    // to refuse.
    QFile::setPermissions(program, QFile::permissions(program) & ~QFile::WriteGroup);
    QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFile::WriteOther);
    EXPECT_EQ(run(program, {"list"}), notInstalled);
    // A bare name isn't looked up anywhere, even though a file of that name exists in the folder.
    EXPECT_EQ(run(QStringLiteral("corvint-launchctl"), {"list"}), missing("corvint-launchctl"));
    EXPECT_EQ(run(folder.filePath(QStringLiteral("missing")), {"list"}), missing(folder.filePath("missing")));
    // With no path to show, the message falls back to a general name for the program.
    EXPECT_EQ(run(QString(), {"list"}), missing("corvint's helper"));
    EXPECT_EQ(pkexec.recordedArguments(), std::nullopt);

    // A dismissed prompt.
    FakePkexec dismissing("exit 126");
    // The folder has to be in order again, or the call would be refused before any prompt could be
    // dismissed.
    QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) & ~QFile::WriteOther);
    EXPECT_EQ(administratorRunner(getuid(), Elevation(dismissing.path()))(program, {"list"}), ActionError::cancelled());
}

TEST_F(StartupActionsTest, aUnitOfTheUsersOwnFolderOutsideTheHomeIsStillTheUsersToTrash)
{
    tool->answer(QStringLiteral("print"), "Could not find service", 113);
    Environment e = environment();
    // Lies outside the fixture's home, so a test of the home folder alone would send the unit to
    // the administrator prompt.
    e.userUnits = QStringLiteral("/srv/ann-config/systemd/user");
    const StartupItem own = job(Kind::agent, "own.service", "/srv/ann-config/systemd/user/own.service");
    // A sibling folder that only shares the prefix is not the user's.
    const StartupItem beside = job(Kind::agent, "b.service", "/srv/ann-config/systemd/user-other/b.service");
    EXPECT_EQ(StartupLoader::remove(own, e), std::nullopt);
    EXPECT_EQ(trashed, QStringList{"/srv/ann-config/systemd/user/own.service"});
    EXPECT_TRUE(prompts.empty());
    // The result doesn't matter here, just the way taken: the Trash still holds one path and a
    // prompt was shown.
    StartupLoader::remove(beside, e);
    EXPECT_EQ(trashed.size(), 1);
    EXPECT_EQ(prompts.size(), 1u);
}
