#include "launchctl/LaunchctlCommand.h"

#include "support/FakeTool.h"
#include "support/Patience.h"
#include "support/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvint;

namespace {

// Reads one recorded systemd answer from the fixtures folder. A file that can't be opened marks
// the test as failed but still returns an empty array, so the checks that follow will usually fail
// as well; the first message is the one that names the cause.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(CORVINT_FIXTURES "/systemd/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// GoogleTest builds a new one of these for each test, so the list of systemctl calls starts empty
// and a setting changed in one test doesn't reach the next.
class LaunchctlCommandTest : public ::testing::Test {
protected:
    LaunchctlCommandTest() : systemctl(QStringLiteral("systemctl"))
    {
        // Makes gui/1000 the user domain the tests can address; gui/1001, and even gui/01000 with
        // its leading zero, are refused.
        settings.uid = 1000;
        settings.systemctl = systemctl.path().toStdString();
        // Unit files are looked up below this folder, while the paths in arguments and messages
        // stay as they would be on a real system, without the prefix.
        settings.root = QStringLiteral(CORVINT_FIXTURES "/systemd/root").toStdString();
        // Named but not created here: a removal has to make the folder itself, and a test that
        // wants something else in its place finds the name free.
        settings.quarantine = (scratch.path() + QStringLiteral("/removed")).toStdString();
        // A fixed stamp makes the names of moved files predictable: the stamp, a dash, then the
        // unit's file name.
        settings.stamp = [] { return std::string("20261214-131500"); };
    }

    // Passes the settings as they stand now, which is why tests can switch the root, the
    // quarantine or the budget between two calls.
    LaunchctlCommand::Outcome run(const std::vector<std::string> &arguments)
    {
        return LaunchctlCommand::run(arguments, settings);
    }

    FakeTool systemctl;
    QTemporaryDir scratch;
    LaunchctlCommand::Settings settings;
};

} // namespace

TEST_F(LaunchctlCommandTest, refusesEveryArgumentItDoesNotKnowAndRunsNothing)
{
    // Each row breaks a rule of its own: a missing target, another user's domain, a name with
    // shell or control characters, a leading dash that systemctl could read as an option, a path
    // outside the permitted folders. The long name is a boundary: 248 letters and the 8 characters
    // of ".service" make 256, one more than the 255 of the name accepted at the end.
    const std::vector<std::vector<std::string>> refused{
        {},
        {"print"},
        {"print-disabled", "gui/1001"},
        {"print-disabled", "gui/01000"},
        {"print-disabled", "user/1000"},
        {"print-disabled", "system/cron.service"},
        {"enable", "system/it's.service"},
        {"enable", "system/a;b.service"},
        {"enable", "system/$(reboot).service"},
        {"enable", "system/a\nb.service"},
        {"enable", "system/-rf.service"},
        {"enable", "system/.hidden.service"},
        {"enable", "system/with space.service"},
        {"enable", "system/cron.timer"},
        {"enable", "system/" + std::string(248, 'a') + ".service"},
        {"enable", "gui/1001/cron.service"},
        {"enable", "cron.service"},
        {"kickstart", "-x", "system/cron.service"},
        {"kill", "SIGKILL", "system/cron.service"},
        {"kill", "system/cron.service"},
        {"enable", "system/cron.service", "--now"},
        {"remove", "/etc/systemd/system/../passwd.service"},
        {"remove", "/etc/systemd//system/a.service"},
        {"remove", "/home/u/.config/systemd/user/a.service"},
        {"remove", "/etc/systemd/system/sub/a.service"},
        {"remove", "/etc/systemd/system/a.conf"},
        {"remove", "etc/systemd/system/a.service"},
        {"reboot"},
    };
    // A usage status alone would not show that systemctl stayed idle, so the list of calls is
    // checked as well once the loop is over.
    for (const auto &arguments : refused) {
        const auto outcome = run(arguments);
        EXPECT_EQ(outcome.status, LaunchctlCommand::kUsage) << ::testing::PrintToString(arguments);
    }
    // Has to come before the accepted name below, since that one does reach systemctl and would
    // add a call.
    EXPECT_TRUE(systemctl.runs().empty());
    // The longest name systemd takes is still taken.
    EXPECT_EQ(run({"enable", "system/" + std::string(247, 'a') + ".service"}).status, 0);
}

TEST_F(LaunchctlCommandTest, printDisabledListsOnlyUnitsWithASwitchOfTheirOwn)
{
    // The key holds just the first words of the command line; the whole line, with its type and
    // output options, is compared at the end of the test.
    systemctl.answer(QStringLiteral("--user --no-pager list-unit-files"), fixture("list-unit-files.json"));
    const auto outcome = run({"print-disabled", "gui/1000"});
    EXPECT_EQ(outcome.status, 0);
    // Pins the opening line together with the first entry, so a unit listed ahead of
    // console-getty.service would fail here.
    EXPECT_TRUE(outcome.output.starts_with("disabled services = {\n\t\"console-getty.service\" => disabled\n"))
        << outcome.output;
    EXPECT_TRUE(outcome.output.ends_with("}\n"));
    // Both states a switch can have are looked for, one disabled and one enabled unit; the two
    // kinds left out below are neither.
    EXPECT_NE(outcome.output.find("\t\"cryptdisks.service\" => disabled\n"), std::string::npos);
    EXPECT_NE(outcome.output.find("\t\"postgresql.service\" => enabled\n"), std::string::npos);
    EXPECT_EQ(outcome.output.find("apt-daily.service"), std::string::npos); // static
    EXPECT_EQ(outcome.output.find("autovt@.service"), std::string::npos);   // alias
    // One call has to be enough for the whole listing, however many units it names. ASSERT rather
    // than EXPECT, because the next line indexes into the list.
    ASSERT_EQ(systemctl.runs().size(), 1u);
    EXPECT_EQ(systemctl.runs()[0],
              (QStringList{"--user", "--no-pager", "list-unit-files", "--type=service", "--output=json"}));
}

TEST_F(LaunchctlCommandTest, printOfADomainListsLoadedServicesWithTheirFiles)
{
    systemctl.answer(QStringLiteral("--system --no-pager show"), fixture("show-system.txt"));
    const auto outcome = run({"print", "system"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "system = {\n\tservices = {\n"
                              "\t\t612\t-\tcron.service\n"
                              "\t\t0\t3\tfailing.service\n"
                              "\t\t0\t-9\tacme-backup.service\n"
                              "\t\t4410\t-\tstill-running.service\n"
                              "\t}\n\n\tdescriptions = {\n"
                              "\t\t\"cron.service\" => Regular background program processing daemon\n"
                              "\t\t\"failing.service\" => Fails at once\n"
                              "\t\t\"still-running.service\" => Still running \u202Eafter removal\n"
                              "\t}\n}\n");
    // Skips the manager option and --no-pager, then takes the verb and the property list. The
    // property names are compared as one string, so their order counts too.
    EXPECT_EQ(systemctl.runs().at(0).mid(2, 2),
              (QStringList{"show", "--property=Id,Description,MainPID,ExecMainCode,ExecMainStatus,FragmentPath,"
                                   "LoadState,ActiveState"}));
    EXPECT_EQ(systemctl.runs().at(0).last(), "*.service");

    // The same recorded text now answers for the user manager, which is the one a plain "list"
    // asks.
    systemctl.answer(QStringLiteral("--user --no-pager show"), fixture("show-system.txt"));
    const auto listed = run({"list"});
    EXPECT_EQ(listed.status, 0);
    // This form differs from the one above: a service that isn't running has a dash for its
    // process id, where "print" shows 0.
    EXPECT_TRUE(listed.output.starts_with("PID\tStatus\tLabel\n612\t-\tcron.service\n-\t3\tfailing.service\n"))
        << listed.output;
    // Index 1, because the call made for "print system" is still in the list at index 0.
    EXPECT_EQ(systemctl.runs().at(1).at(0), "--user");
}

TEST_F(LaunchctlCommandTest, printOfOneServiceSucceedsOnlyForALoadedUnitWhoseFileExists)
{
    // These keys run on to the unit's name, so that three otherwise equal queries can get three
    // different answers.
    systemctl.answer(QStringLiteral("--system --no-pager show --property=Id,LoadState,FragmentPath,ExecStart -- "
                                    "acme-backup.service"),
                     fixture("show-acme-backup.txt"));
    // systemd still holds this unit as loaded, but the file it names isn't there under the root. A
    // load state alone is therefore not enough for success.
    systemctl.answer(QStringLiteral("--system --no-pager show --property=Id,LoadState,FragmentPath,ExecStart -- "
                                    "gone.service"),
                     "Id=gone.service\nLoadState=loaded\nFragmentPath=/etc/systemd/system/gone.service\n");
    // The other way to be missing: systemd doesn't know the name and gives no file path at all.
    systemctl.answer(QStringLiteral("--system --no-pager show --property=Id,LoadState,FragmentPath,ExecStart -- "
                                    "unknown.service"),
                     "Id=unknown.service\nLoadState=not-found\nFragmentPath=\n");

    const auto found = run({"print", "system/acme-backup.service"});
    EXPECT_EQ(found.status, 0);
    // Just the program's path is printed, taken from the ExecStart property; the state and the
    // unit file's path decide the status but don't appear.
    EXPECT_EQ(found.output, "system/acme-backup.service = {\n\tprogram = /usr/bin/acme-backup\n}\n");
    // Both kinds of missing unit must give the same status, so a caller needn't tell them apart.
    for (const char *label : {"system/gone.service", "system/unknown.service"}) {
        const auto missing = run({"print", label});
        EXPECT_EQ(missing.status, LaunchctlCommand::kNotFound) << label;
        EXPECT_EQ(missing.output.find("submitted by"), std::string::npos);
    }
}

TEST_F(LaunchctlCommandTest, verbsBecomeTheirSystemctlCommands)
{
    // Each row pairs the arguments with the systemctl calls they lead to, in order. "gui/1000"
    // turns into --user and "system" into --system, and "--" stands before the unit so that its
    // name can't be taken for an option. "-k" turns a start into a restart. "bootout" is the one
    // verb here that takes two calls: it stops the service, then disables it so that it doesn't
    // come back at the next start.
    const std::vector<std::pair<std::vector<std::string>, std::vector<QStringList>>> table{
        {{"enable", "gui/1000/a.service"}, {{"--user", "--no-pager", "enable", "--", "a.service"}}},
        {{"disable", "system/b@x.service"}, {{"--system", "--no-pager", "disable", "--", "b@x.service"}}},
        {{"kickstart", "system/c.service"}, {{"--system", "--no-pager", "start", "--", "c.service"}}},
        {{"kickstart", "-k", "system/c.service"}, {{"--system", "--no-pager", "restart", "--", "c.service"}}},
        {{"kill", "SIGTERM", "gui/1000/d.service"},
         {{"--user", "--no-pager", "kill", "--signal=SIGTERM", "--", "d.service"}}},
        {{"bootout", "gui/1000/e.service"},
         {{"--user", "--no-pager", "stop", "--", "e.service"}, {"--user", "--no-pager", "disable", "--", "e.service"}}},
    };
    std::size_t seen = 0;
    for (const auto &[arguments, expected] : table) {
        EXPECT_EQ(run(arguments).status, 0);
        const auto runs = systemctl.runs();
        // Stops the test on a wrong count, since the loop below would otherwise read past the end
        // of the list. It also catches a surplus call that comparing entry by entry would miss.
        ASSERT_EQ(runs.size(), seen + expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(runs[seen + i], expected[i]);
        seen = runs.size();
    }
}

TEST_F(LaunchctlCommandTest, aFailurePrintsSystemdsTextOnOneLine)
{
    // Two lines of error text have to come out as one: the inner line break turns into a space and
    // a single one ends the output.
    systemctl.answer(QStringLiteral("--user --no-pager enable"),
                     "Failed to enable unit: Unit file a.service does not exist.\nSee the log.\n", 1);
    // Blanks and a line break count as no text at all, so the command has to supply a sentence of
    // its own, naming the verb. The 3 is passed through as the status in both the answer and the
    // result.
    systemctl.answer(QStringLiteral("--user --no-pager disable"), "  \n", 3);
    const auto failed = run({"enable", "gui/1000/a.service"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output, "Failed to enable unit: Unit file a.service does not exist. See the log.\n");
    const auto silent = run({"disable", "gui/1000/a.service"});
    EXPECT_EQ(silent.status, 3);
    EXPECT_EQ(silent.output, "systemctl disable failed.\n");
}

TEST_F(LaunchctlCommandTest, aHangingSystemctlIsEndedWithinTheBudget)
{
    systemctl.answer(QString(), "", 0, 30);
    // Applies to the run below because the settings are read when it starts.
    settings.budget = std::chrono::milliseconds(300);
    // The steady clock can't be set back or forward, so a change of the system time during the
    // test doesn't distort the measurement.
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run({"print-disabled", "system"});
    // A loose ceiling, more than sixteen times the budget of 300 ms, so that starting and ending a
    // process on a busy machine doesn't fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(outcome.status, 0);
    EXPECT_EQ(outcome.output, "systemd didn't answer in time.\n");
}

TEST_F(LaunchctlCommandTest, asRootUserDomainsAndTestSettingsAreRefused)
{
    // Paths that no elevated run may pick up. Each is recognisable, so a value that slips through
    // shows in the comparison below.
    const std::map<std::string, const char *> environment{{"CORVINT_SYSTEMCTL", "/tmp/evil-systemctl"},
                                                          {"CORVINT_LAUNCHCTL_ROOT", "/tmp/evil-root"},
                                                          {"CORVINT_REMOVED_FOLDER", "/tmp/evil-folder"}};
    // The real and effective user ids are kept apart because they differ in a set-user-id run. A
    // null pkexecUid stands for a variable that isn't set.
    struct Case {
        const char *what;
        unsigned uid, euid;
        const char *pkexecUid;
        bool elevated;
    };
    // An effective id of 0 or the mere presence of PKEXEC_UID is enough to count as elevated, even
    // for user 1000 as in the last row. Leaning this way costs an ordinary user just the test
    // settings; the opposite mistake would let a caller choose which program root runs.
    const Case cases[] = {
        {"an ordinary user", 1000, 1000, nullptr, false},
        {"pkexec", 0, 0, "1000", true},
        {"root without pkexec (sudo -E, a root script)", 0, 0, nullptr, true},
        {"a set-user-id root run", 1000, 0, nullptr, true},
        {"a stray PKEXEC_UID", 1000, 1000, "1000", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // This local hides the fixture's member of the same name inside the loop; the member is
        // untouched until it is changed at the end of the test.
        const auto settings = LaunchctlCommand::Settings::fromProcess(c.uid, c.euid, [&](const char *name) {
            // Compared as a string_view, because comparing the two char pointers would compare
            // addresses instead of text.
            if (std::string_view(name) == "PKEXEC_UID")
                return c.pkexecUid;
            const auto found = environment.find(name);
            // Null for an unknown name, as getenv does, so the lookup can take the place of the
            // real environment.
            return found == environment.end() ? nullptr : found->second;
        });
        EXPECT_EQ(settings.uid, c.uid);
        EXPECT_EQ(settings.elevated, c.elevated);
        // An elevated run falls back to fixed system paths here and for the quarantine, and to an
        // empty root, which means the real file system.
        EXPECT_EQ(settings.systemctl, c.elevated ? "/usr/bin/systemctl" : "/tmp/evil-systemctl");
        EXPECT_EQ(settings.root, c.elevated ? "" : "/tmp/evil-root");
        EXPECT_EQ(settings.quarantine, c.elevated ? "/var/lib/corvint/removed" : "/tmp/evil-folder");
        // Only elevated runs come with an environment prepared for the child.
        EXPECT_EQ(settings.childEnvironment.empty(), !c.elevated);
    }

    // The process's own ids and variables are the ones read.
    qputenv("CORVINT_SYSTEMCTL", "/tmp/evil-systemctl");
    // The two calls below differ in this one variable, so in a test run by an ordinary user it
    // alone accounts for the first result being elevated and the second not.
    qputenv("PKEXEC_UID", "1000");
    const auto elevated = LaunchctlCommand::Settings::fromEnvironment();
    qunsetenv("PKEXEC_UID");
    const auto plain = LaunchctlCommand::Settings::fromEnvironment();
    // Cleared before the checks, so nothing later in this process, or started by it, finds the
    // variable.
    qunsetenv("CORVINT_SYSTEMCTL");
    EXPECT_TRUE(elevated.elevated);
    EXPECT_EQ(elevated.systemctl, "/usr/bin/systemctl");
    EXPECT_EQ(plain.uid, getuid());
    // Compared with the actual id, so the line holds both for a developer's account and for a
    // build that runs as root.
    EXPECT_EQ(plain.elevated, geteuid() == 0);

    // With uid 0 the domain gui/0 names the caller's own user, so a refusal below can't come from
    // a mismatched id: it has to come from being elevated. Reading is refused as well as changing,
    // while the system domain still works.
    settings.elevated = true;
    settings.uid = 0;
    EXPECT_EQ(run({"enable", "gui/0/a.service"}).status, LaunchctlCommand::kUsage);
    EXPECT_EQ(run({"print", "gui/0"}).status, LaunchctlCommand::kUsage);
    EXPECT_EQ(run({"enable", "system/a.service"}).status, 0);
}

namespace {

// A copy of the unit folders the removal may change, and a package database in which dbus ships a unit of its own
// (listed under the folder's other merged-/usr spelling) and one in /etc.
class RemoveTest : public LaunchctlCommandTest {
protected:
    // The base constructor has already run, so the root set here replaces the read-only fixtures.
    // The quarantine keeps its place in the other temporary folder.
    RemoveTest()
    {
        // No leading slash: QDir would take such a path as absolute and create it outside the
        // temporary root.
        for (const char *folder : {"etc/systemd/system", "etc/systemd/user", "usr/lib/systemd/system"})
            QDir(root.path()).mkpath(QLatin1String(folder));
        settings.root = root.path().toStdString();
        QDir(root.path()).mkpath(QStringLiteral("var/lib/dpkg/info"));
        // A blank line separates the packages. "gone" has no list file at all, and removals still
        // succeed with this database: a package of which only the configuration is left needs no
        // list, while an installed one does.
        write(QStringLiteral("/var/lib/dpkg/status"), "Package: dbus\nStatus: install ok installed\n"
                                                      "Architecture: amd64\n\n"
                                                      "Package: gone\nStatus: deinstall ok config-files\n");
        write(QStringLiteral("/var/lib/dpkg/info/dbus.list"),
              "/.\n/lib/systemd/system/dbus.service\n/etc/systemd/system/dbus-extra.service\n");
    }

    // Joins the two strings as they are, so the path has to begin with a slash.
    QString unitPath(const QString &relative) const { return root.path() + relative; }

    // Replaces a file that already exists, which later tests use to swap the package status. The
    // folder must exist. A failed ASSERT leaves just this method: the test is marked as failed but
    // carries on after the call.
    void write(const QString &relative, const QByteArray &text) const
    {
        QFile file(unitPath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Lists the quarantine sorted by name. QDir::System is needed because Qt leaves out dangling
    // links and pipes without it, and a link moved here may well dangle. A folder that doesn't
    // exist gives an empty list.
    QStringList removed() const
    {
        return QDir(QString::fromStdString(settings.quarantine))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(RemoveTest, movesFilesAndDanglingLinksIntoAPrivateFolderAndReplacesNothing)
{
    write(QStringLiteral("/etc/systemd/system/acme.service"), "[Service]\nExecStart=/opt/acme/run\n");
    write(QStringLiteral("/etc/systemd/user/acme-agent.service"), "agent");
    // The target doesn't exist, so a check that follows links would report this entry as missing.
    // The removal has to look at the link itself.
    ASSERT_EQ(
        symlink("/opt/gone/gone.service", qPrintable(unitPath(QStringLiteral("/etc/systemd/system/gone.service")))), 0);
    // Something of that name is already in the folder from an earlier removal.
    QDir().mkpath(QString::fromStdString(settings.quarantine));
    // Takes the very name the first removal would use, so that acme.service has to move to the
    // next free one, with a 2 after the stamp.
    QFile earlier(QString::fromStdString(settings.quarantine) + QStringLiteral("/20261214-131500-acme.service"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    // Opens the folder to other users, so the mode checked further down shows that the run
    // tightens a folder it finds and doesn't just create new ones properly.
    chmod(settings.quarantine.c_str(), 0755);

    // One run takes several removals as repeated pairs of verb and path, and covers both the
    // system and the user folder.
    const auto outcome = run({"remove", "/etc/systemd/system/acme.service", "remove",
                              "/etc/systemd/system/gone.service", "remove", "/etc/systemd/user/acme-agent.service"});
    EXPECT_EQ(outcome.status, 0) << outcome.output;

    EXPECT_EQ(removed(), (QStringList{"20261214-131500-2-acme.service", "20261214-131500-acme-agent.service",
                                      "20261214-131500-acme.service", "20261214-131500-gone.service"}));
    // The list of names can't show an overwrite, so the earlier file's text is read back too.
    QFile kept(earlier.fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "earlier");
    // The link must arrive as a link with its target unchanged; following it would have failed or
    // moved something else.
    const QFileInfo link(QString::fromStdString(settings.quarantine) + QStringLiteral("/20261214-131500-gone.service"));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), QStringLiteral("/opt/gone/gone.service"));
    EXPECT_FALSE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/acme.service"))));
    struct stat folder {};
    ASSERT_EQ(stat(settings.quarantine.c_str(), &folder), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may enter.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // System units were stopped and disabled first, then systemd re-read its units once.
    QStringList verbs;
    // Cutting the first two words leaves verb and unit. No entry for acme-agent.service may turn
    // up, since a unit from the user folder is moved without a stop or disable.
    for (const QStringList &run : systemctl.runs())
        verbs << run.mid(2).join(u' ');
    EXPECT_EQ(verbs, (QStringList{"stop -- acme.service", "disable -- acme.service", "stop -- gone.service",
                                  "disable -- gone.service", "daemon-reload"}));
}

TEST_F(RemoveTest, everyRemovalIsTriedAndEachFailureGetsALine)
{
    // The only one of the three that exists, placed in the middle of the run so that there is a
    // failure on either side of it.
    write(QStringLiteral("/etc/systemd/system/b.service"), "b");
    // A file that is missing fails on its own and lets the others go on, unlike the refusals in
    // the tests further down, which hold back the whole run.
    const auto outcome = run({"remove", "/etc/systemd/system/a.service", "remove", "/etc/systemd/system/b.service",
                              "remove", "/etc/systemd/user/c.service"});
    EXPECT_NE(outcome.status, 0);
    // Two failures, two lines: the removal that worked adds none.
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 2) << outcome.output;
    EXPECT_NE(outcome.output.find("a.service"), std::string::npos);
    EXPECT_NE(outcome.output.find("c.service"), std::string::npos);
    EXPECT_EQ(removed(), QStringList{"20261214-131500-b.service"});
    // Nothing is stopped or disabled under the name of a file that isn't there to move.
    QStringList verbs;
    for (const QStringList &run : systemctl.runs())
        verbs << run.mid(2).join(u' ');
    // The reload still follows when part of the run failed, because one unit file did move.
    EXPECT_EQ(verbs, (QStringList{"stop -- b.service", "disable -- b.service", "daemon-reload"}));
}

TEST_F(RemoveTest, aQuarantineFolderThatIsALinkIsRefused)
{
    write(QStringLiteral("/etc/systemd/system/a.service"), "a");
    QDir().mkpath(scratch.path() + QStringLiteral("/elsewhere"));
    // The quarantine's name now leads to an existing, writable folder, so a run that simply opened
    // it would succeed.
    ASSERT_EQ(symlink(qPrintable(scratch.path() + QStringLiteral("/elsewhere")), settings.quarantine.c_str()), 0);
    const auto outcome = run({"remove", "/etc/systemd/system/a.service"});
    EXPECT_NE(outcome.status, 0);
    // Looks at the link's target directly: neither the unit nor anything else may have been put
    // there.
    EXPECT_TRUE(QDir(scratch.path() + QStringLiteral("/elsewhere")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/a.service"))));
}

// What root refuses to remove is refused before systemctl runs at all: nothing is stopped, disabled or moved, and
// the other removals of the run wait too.
TEST_F(RemoveTest, aRemovalThatMayNotGoAheadStopsTheRunBeforeAnythingChanges)
{
    // The same paths serve to create the files, to name them in the arguments and to check that
    // they are still there. The first belongs to no package, the other two to dbus.
    const QStringList units{"/etc/systemd/system/acme.service", "/etc/systemd/system/dbus-extra.service",
                            "/usr/lib/systemd/system/dbus.service"};
    for (const QString &unit : units)
        write(unit, "[Service]\n");
    // The last case points the setting elsewhere, so the original is kept to be put back after
    // each round.
    const std::string quarantine = settings.quarantine;
    const QString status = unitPath(QStringLiteral("/var/lib/dpkg/status"));
    const QString list = unitPath(QStringLiteral("/var/lib/dpkg/info/dbus.list"));
    // "arrange" breaks one thing just before the run, and "says" is the part of the output that
    // must name it.
    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::function<void()> arrange;
        const char *says;
    };
    // The first unit is asked for under /usr/lib but listed under /lib, so a plain comparison of
    // paths would miss it. In the second case acme.service could go if it stood alone. A database
    // that can't be read, whole or in part, refuses the removal, since nobody could then say
    // whether a package owns the file.
    const Case cases[] = {
        {"a unit a package ships",
         {"remove", "/usr/lib/systemd/system/dbus.service"},
         [] {},
         "/usr/lib/systemd/system/dbus.service belongs to the package dbus, so it stays in place."},
        {"a package's unit beside one of the user's",
         {"remove", "/etc/systemd/system/acme.service", "remove", "/etc/systemd/system/dbus-extra.service"},
         [] {},
         "/etc/systemd/system/dbus-extra.service belongs to the package dbus"},
        {"no package database",
         {"remove", "/etc/systemd/system/acme.service"},
         [&] { QFile::rename(status, status + ".away"); },
         "Couldn't read the package database"},
        {"a package whose list is missing",
         {"remove", "/etc/systemd/system/acme.service"},
         [&] { QFile::rename(list, list + ".away"); },
         "Couldn't read the package database"},
        {"a quarantine that can't be made",
         {"remove", "/etc/systemd/system/acme.service"},
         [&] {
             // A plain file where a parent folder would have to be stops root as well, which
             // permissions would not.
             write(QStringLiteral("/file"), "not a folder");
             settings.quarantine = unitPath(QStringLiteral("/file/removed")).toStdString();
         },
         "Couldn't make "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const auto outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
        EXPECT_TRUE(outcome.output.ends_with("Nothing was changed.\n")) << outcome.output;
        // Calls add up over the cases, so this also holds for the rounds before.
        EXPECT_TRUE(systemctl.runs().empty());
        for (const QString &unit : units)
            EXPECT_TRUE(QFileInfo::exists(unitPath(unit))) << unit.toStdString();
        // Runs after every case. Where nothing was renamed the source doesn't exist, and the call
        // fails without changing anything.
        QFile::rename(status + ".away", status);
        QFile::rename(list + ".away", list);
        settings.quarantine = quarantine;
    }
    // With the database back, the user's own unit goes.
    EXPECT_EQ(run({"remove", "/etc/systemd/system/acme.service"}).status, 0);
    // Shows that the refusals came from what each case had arranged and that acme.service was
    // removable all along.
    EXPECT_FALSE(QFileInfo::exists(unitPath(units[0])));
}

// A package stopped mid-upgrade (or mid-install, mid-removal) still ships its unit: root leaves it running, enabled
// and in place.
TEST_F(RemoveTest, aPackageInAnyStateButNotInstalledKeepsItsUnit)
{
    write(QStringLiteral("/etc/systemd/system/acme.service"), "[Service]\n");
    // Makes acme the owner of a unit in /etc, a folder that also holds the user's own units, so
    // the folder can't decide the matter.
    write(QStringLiteral("/var/lib/dpkg/info/acme.list"), "/etc/systemd/system/acme.service\n");
    // The third word of the Status line is what varies; in each of these states the package still
    // counts as the owner.
    for (const char *state :
         {"triggers-pending", "triggers-awaited", "half-configured", "unpacked", "half-installed", "installed"}) {
        SCOPED_TRACE(state);
        // Replaces the whole database in each round. The first piece has to be a QByteArray,
        // because two char pointers can't be added.
        write(QStringLiteral("/var/lib/dpkg/status"),
              QByteArray("Package: acme\nStatus: install ok ") + state + "\nArchitecture: amd64\n");
        const auto outcome = run({"remove", "/etc/systemd/system/acme.service"});
        EXPECT_EQ(outcome.status, 1);
        // Compared in full, so the wording can't depend on the state.
        EXPECT_EQ(outcome.output,
                  "/etc/systemd/system/acme.service belongs to the package acme, so it stays in place.\n"
                  "Nothing was changed.\n");
        EXPECT_TRUE(systemctl.runs().empty());
        EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/acme.service"))));
    }
    // Gone but for its configuration, and the unit was none of it: the file is nobody's.
    write(QStringLiteral("/var/lib/dpkg/status"), "Package: acme\nStatus: deinstall ok config-files\n");
    // The list file still names the unit; the changed status entry alone turns the refusal into a
    // removal.
    EXPECT_EQ(run({"remove", "/etc/systemd/system/acme.service"}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/acme.service"))));
}

// systemctl stops and disables by name. An entry whose name is also a package's unit (an override, a mask, an alias,
// an instance of a package's template, a link to the package's file) or that the move can't take (a pipe, a folder)
// is refused before anything runs, so the package's service is never stopped or disabled; the user's own unit
// beside it waits too.
TEST_F(RemoveTest, anEntryThatIsNotTheUnitItNamesRunsNothing)
{
    // Replaces the constructor's database, while the list it wrote for dbus stays in use.
    write(QStringLiteral("/var/lib/dpkg/status"), "Package: dbus\nStatus: install ok installed\n\n"
                                                  "Package: util\nStatus: install ok installed\n");
    // Gives util a template and a unit file outside the unit folders, for the instance and the
    // link below.
    write(QStringLiteral("/var/lib/dpkg/info/util.list"),
          "/lib/systemd/system/getty@.service\n/opt/util/util.service\n");
    write(QStringLiteral("/usr/lib/systemd/system/dbus.service"), "[Service]\n");
    write(QStringLiteral("/usr/lib/systemd/system/vendor.service"), "[Service]\n"); // no package's
    write(QStringLiteral("/etc/systemd/system/acme.service"), "[Service]\n");
    // "make" creates the entry at the real path under the root and tells whether it could; "says"
    // is the reason expected in the output.
    struct Case {
        const char *what;
        std::string path;
        std::function<bool(const char *)> make;
        const char *says;
    };
    // Opening for writing creates an empty file, which is enough: the entry is judged by its name
    // and kind.
    auto file = [](const char *at) { return QFile(QString::fromUtf8(at)).open(QIODevice::WriteOnly); };
    // Returns a function that makes a link to the given target. It keeps just the pointer, which
    // holds because the targets are string literals.
    auto linkTo = [](const char *target) { return [target](const char *at) { return symlink(target, at) == 0; }; };
    const Case cases[] = {
        {"an override", "/etc/systemd/system/dbus.service", file,
         "stands in for /lib/systemd/system/dbus.service of the package dbus"},
        {"an override of an unpackaged unit", "/etc/systemd/system/vendor.service", file,
         "stands in for /usr/lib/systemd/system/vendor.service, so"},
        {"an instance of a package's template", "/etc/systemd/system/getty@tty1.service", file,
         "stands in for /lib/systemd/system/getty@.service of the package util"},
        {"a mask", "/etc/systemd/system/dbus.service", linkTo("/dev/null"), "masks the unit dbus.service"},
        {"a mask of the user's own unit", "/etc/systemd/system/mine.service", linkTo("../../../dev/./null"),
         "masks the unit mine.service"},
        {"an alias", "/etc/systemd/system/messagebus.service", linkTo("/usr/lib/systemd/system/dbus.service"),
         "is another name for dbus.service"},
        {"an alias in the same folder", "/etc/systemd/system/bus.service", linkTo("./acme.service"),
         "is another name for acme.service"},
        {"a link to a package's file", "/etc/systemd/system/util.service", linkTo("/opt/util/util.service"),
         "leads to /opt/util/util.service of the package util"},
        {"a link loop", "/etc/systemd/system/loop.service", linkTo("loop.service"), "Couldn't tell which unit"},
        {"a named pipe", "/etc/systemd/system/pipe.service", [](const char *at) { return mkfifo(at, 0644) == 0; },
         "is neither a file nor a link"},
        {"a folder", "/etc/systemd/system/folder.service", [](const char *at) { return mkdir(at, 0755) == 0; },
         "is neither a file nor a link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString at = unitPath(QString::fromStdString(c.path));
        // A case that can't be set up ends the test, since the run would then refuse for another
        // reason or not at all.
        ASSERT_TRUE(c.make(qPrintable(at)));
        // acme.service comes first, so a command that handled the removals one by one would
        // already have stopped and moved it by the time it reached the bad entry.
        const auto outcome = run({"remove", "/etc/systemd/system/acme.service", "remove", c.path});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.output.find(c.path + " "), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
        EXPECT_TRUE(systemctl.runs().empty());
        EXPECT_TRUE(removed().isEmpty());
        // QFileInfo::exists follows links and is false for a dangling or looping one, so the link
        // itself is accepted too.
        EXPECT_TRUE(QFileInfo(at).isSymLink() || QFileInfo::exists(at));
        EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/acme.service"))));
        // The first call clears the folder, the second a file, link or pipe; the one that doesn't
        // apply does nothing. Without this the mask of dbus.service couldn't be made, as the
        // override would still hold that name.
        QDir(at).removeRecursively();
        QFile::remove(at);
    }
}

// The move never follows a link in place of the unit folder, so nothing runs when the folder is one.
TEST_F(RemoveTest, aUnitFolderThatIsALinkRunsNothing)
{
    ASSERT_TRUE(QDir().rename(unitPath(QStringLiteral("/etc/systemd/system")),
                              unitPath(QStringLiteral("/etc/systemd/elsewhere"))));
    // A relative target, resolved from /etc/systemd, so the usual path still leads to a working
    // folder.
    ASSERT_EQ(symlink("elsewhere", qPrintable(unitPath(QStringLiteral("/etc/systemd/system")))), 0);
    // Goes through the link and lands in the renamed folder, so the file can be reached by the
    // path given and only the link in its place explains the refusal.
    write(QStringLiteral("/etc/systemd/system/acme.service"), "[Service]\n");
    const auto outcome = run({"remove", "/etc/systemd/system/acme.service"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.output.starts_with("Couldn't remove /etc/systemd/system/acme.service: ")) << outcome.output;
    EXPECT_TRUE(systemctl.runs().empty());
    // Checked under the real folder's name, to be sure that nothing was moved through the link.
    EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/elsewhere/acme.service"))));
}

// Root may write almost anywhere; an ordinary user shows the checks that a read-only file system would trip: a
// quarantine, or a folder the unit file would leave, that can't be written refuses the run before anything runs.
TEST_F(RemoveTest, aFolderThatCantBeWrittenStopsTheRunBeforeAnythingChanges)
{
    write(QStringLiteral("/etc/systemd/system/acme.service"), "[Service]\n");
    write(QStringLiteral("/etc/systemd/user/agent.service"), "[Service]\n");
    // QTemporaryDir gives its folder to the owner alone, so another user couldn't even reach the
    // units. With that opened up, the modes set next decide the outcome.
    for (const QString &folder : {root.path(), root.path() + "/etc", root.path() + "/etc/systemd"})
        chmod(qPrintable(folder), 0755);
    // Anyone may take files out of this folder, which leaves the quarantine as the one obstacle in
    // the first run.
    chmod(qPrintable(unitPath(QStringLiteral("/etc/systemd/system"))), 0777);
    // Nobody but root can take a file out of this one, which is the obstacle in the second run.
    chmod(qPrintable(unitPath(QStringLiteral("/etc/systemd/user"))), 0555);
    for (const QString &folder : {scratch.path(), systemctl.folder(), systemctl.folder() + "/runs"})
        chmod(qPrintable(folder), 0777);

    // The callback hands back one string that describes both runs, and the comparison is made
    // outside it.
    const std::string result = test::runUnprivileged([this] {
        // Made inside the callback, so it belongs to the unprivileged user, who as its owner still
        // has no right to write in it.
        const std::string readOnly = scratch.path().toStdString() + "/read-only";
        if (mkdir(readOnly.c_str(), 0500) != 0)
            return std::string("(no folder)");
        // Shortens the expected refusal to a few words and otherwise keeps the full output, so a
        // failing comparison shows what was really said.
        auto said = [](const LaunchctlCommand::Outcome &outcome, const std::string &start) {
            return std::to_string(outcome.status) + (outcome.output.starts_with(start) ? " refused; " : outcome.output);
        };
        settings.quarantine = readOnly;
        std::string seen = said(run({"remove", "/etc/systemd/system/acme.service"}), "Couldn't write to " + readOnly);
        // A quarantine that can be made, so the second refusal has to come from the unit's own
        // folder.
        settings.quarantine = scratch.path().toStdString() + "/removed";
        seen += said(run({"remove", "/etc/systemd/user/agent.service"}),
                     "Couldn't remove /etc/systemd/user/agent.service: ");
        return seen + std::to_string(systemctl.runs().size()) + " runs";
    });
    // Status 1 and the expected opening give "1 refused; " for each of the two runs, followed by
    // the number of systemctl calls.
    EXPECT_EQ(result, "1 refused; 1 refused; 0 runs");
    // Gives the owner the right to write again, which an ordinary user needs to delete the
    // folder's contents at the end.
    chmod(qPrintable(unitPath(QStringLiteral("/etc/systemd/user"))), 0755);
    EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/acme.service"))));
    EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/user/agent.service"))));
}

// The program reads its test settings only when it isn't root, so as root (as in CI) it runs as nobody: a copy of it
// and the stand-in where that user can reach them, whatever the folders above the build allow.
TEST_F(LaunchctlCommandTest, theProgramPrintsTheOutcomeAndExitsWithItsStatus)
{
    const QString program = scratch.filePath(QStringLiteral("corvint-launchctl"));
    // QFile::copy keeps the permissions, so the copy can be run.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-launchctl"), program));
    for (const QString &folder : {scratch.path(), systemctl.folder(), systemctl.folder() + "/runs"})
        chmod(qPrintable(folder), 0777);
    // Starts the copy directly for an ordinary user and through setpriv for root. Clearing the
    // groups keeps root's extra groups from going along, and "--" ends setpriv's own options so
    // that the rest reaches the program.
    auto start = [&](QProcess &tool, const QStringList &arguments) {
        if (geteuid() == 0)
            tool.start(QStringLiteral("setpriv"),
                       QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} + arguments);
        else
            tool.start(program, arguments);
    };
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVINT_SYSTEMCTL"), systemctl.path());
    environment.remove(QStringLiteral("PKEXEC_UID"));
    tool.setProcessEnvironment(environment);
    systemctl.answer(QStringLiteral("--system --no-pager list-unit-files"), fixture("list-unit-files.json"));
    start(tool, {"print-disabled", "system"});
    ASSERT_TRUE(tool.waitForFinished(test::patienceMs));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(tool.readAllStandardOutput().startsWith("disabled services = {\n"));
    EXPECT_EQ(systemctl.runs().size(), 1u);

    // The same QProcess can start again once it has finished, and it keeps its environment. The
    // quote in the name brings a refusal, which must come out as the exit code.
    start(tool, {"enable", "system/x'.service"});
    ASSERT_TRUE(tool.waitForFinished(test::patienceMs));
    EXPECT_EQ(tool.exitCode(), LaunchctlCommand::kUsage);
}
