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
#include <sys/stat.h>
#include <unistd.h>

using namespace corvint;

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(CORVINT_FIXTURES "/systemd/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class LaunchctlCommandTest : public ::testing::Test {
protected:
    LaunchctlCommandTest() : systemctl(QStringLiteral("systemctl"))
    {
        settings.uid = 1000;
        settings.systemctl = systemctl.path().toStdString();
        settings.root = QStringLiteral(CORVINT_FIXTURES "/systemd/root").toStdString();
        settings.quarantine = (scratch.path() + QStringLiteral("/removed")).toStdString();
        settings.stamp = [] { return std::string("20261214-131500"); };
    }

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
    for (const auto &arguments : refused) {
        const auto outcome = run(arguments);
        EXPECT_EQ(outcome.status, LaunchctlCommand::kUsage) << ::testing::PrintToString(arguments);
    }
    EXPECT_TRUE(systemctl.runs().empty());
    // The longest name systemd takes is still taken.
    EXPECT_EQ(run({"enable", "system/" + std::string(247, 'a') + ".service"}).status, 0);
}

TEST_F(LaunchctlCommandTest, printDisabledListsOnlyUnitsWithASwitchOfTheirOwn)
{
    systemctl.answer(QStringLiteral("--user --no-pager list-unit-files"), fixture("list-unit-files.json"));
    const auto outcome = run({"print-disabled", "gui/1000"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.output.starts_with("disabled services = {\n\t\"console-getty.service\" => disabled\n"))
        << outcome.output;
    EXPECT_TRUE(outcome.output.ends_with("}\n"));
    EXPECT_NE(outcome.output.find("\t\"cryptdisks.service\" => disabled\n"), std::string::npos);
    EXPECT_NE(outcome.output.find("\t\"postgresql.service\" => enabled\n"), std::string::npos);
    EXPECT_EQ(outcome.output.find("apt-daily.service"), std::string::npos); // static
    EXPECT_EQ(outcome.output.find("autovt@.service"), std::string::npos);   // alias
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
    EXPECT_EQ(systemctl.runs().at(0).mid(2, 2),
              (QStringList{"show", "--property=Id,Description,MainPID,ExecMainCode,ExecMainStatus,FragmentPath,"
                                   "LoadState,ActiveState"}));
    EXPECT_EQ(systemctl.runs().at(0).last(), "*.service");

    systemctl.answer(QStringLiteral("--user --no-pager show"), fixture("show-system.txt"));
    const auto listed = run({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.output.starts_with("PID\tStatus\tLabel\n612\t-\tcron.service\n-\t3\tfailing.service\n"))
        << listed.output;
    EXPECT_EQ(systemctl.runs().at(1).at(0), "--user");
}

TEST_F(LaunchctlCommandTest, printOfOneServiceSucceedsOnlyForALoadedUnitWhoseFileExists)
{
    systemctl.answer(QStringLiteral("--system --no-pager show --property=Id,LoadState,FragmentPath,ExecStart -- "
                                    "acme-backup.service"),
                     fixture("show-acme-backup.txt"));
    systemctl.answer(QStringLiteral("--system --no-pager show --property=Id,LoadState,FragmentPath,ExecStart -- "
                                    "gone.service"),
                     "Id=gone.service\nLoadState=loaded\nFragmentPath=/etc/systemd/system/gone.service\n");
    systemctl.answer(QStringLiteral("--system --no-pager show --property=Id,LoadState,FragmentPath,ExecStart -- "
                                    "unknown.service"),
                     "Id=unknown.service\nLoadState=not-found\nFragmentPath=\n");

    const auto found = run({"print", "system/acme-backup.service"});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.output, "system/acme-backup.service = {\n\tprogram = /usr/bin/acme-backup\n}\n");
    for (const char *label : {"system/gone.service", "system/unknown.service"}) {
        const auto missing = run({"print", label});
        EXPECT_EQ(missing.status, LaunchctlCommand::kNotFound) << label;
        EXPECT_EQ(missing.output.find("submitted by"), std::string::npos);
    }
}

TEST_F(LaunchctlCommandTest, verbsBecomeTheirSystemctlCommands)
{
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
        ASSERT_EQ(runs.size(), seen + expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(runs[seen + i], expected[i]);
        seen = runs.size();
    }
}

TEST_F(LaunchctlCommandTest, aFailurePrintsSystemdsTextOnOneLine)
{
    systemctl.answer(QStringLiteral("--user --no-pager enable"),
                     "Failed to enable unit: Unit file a.service does not exist.\nSee the log.\n", 1);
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
    settings.budget = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run({"print-disabled", "system"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(outcome.status, 0);
    EXPECT_EQ(outcome.output, "systemd didn't answer in time.\n");
}

TEST_F(LaunchctlCommandTest, underPkexecUserDomainsAndTestSettingsAreRefused)
{
    qputenv("CORVINT_SYSTEMCTL", "/tmp/evil-systemctl");
    qputenv("CORVINT_LAUNCHCTL_ROOT", "/tmp/evil-root");
    qputenv("CORVINT_REMOVED_FOLDER", "/tmp/evil-folder");
    const auto plain = LaunchctlCommand::Settings::fromEnvironment();
    EXPECT_EQ(plain.systemctl, "/tmp/evil-systemctl");
    EXPECT_EQ(plain.root, "/tmp/evil-root");
    qputenv("PKEXEC_UID", "1000");
    const auto elevated = LaunchctlCommand::Settings::fromEnvironment();
    qunsetenv("PKEXEC_UID");
    qunsetenv("CORVINT_SYSTEMCTL");
    qunsetenv("CORVINT_LAUNCHCTL_ROOT");
    qunsetenv("CORVINT_REMOVED_FOLDER");
    EXPECT_TRUE(elevated.elevated);
    EXPECT_EQ(elevated.systemctl, "/usr/bin/systemctl");
    EXPECT_EQ(elevated.root, "");
    EXPECT_EQ(elevated.quarantine, "/var/lib/corvint/removed");
    EXPECT_FALSE(elevated.childEnvironment.empty());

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
    RemoveTest()
    {
        for (const char *folder : {"etc/systemd/system", "etc/systemd/user", "usr/lib/systemd/system"})
            QDir(root.path()).mkpath(QLatin1String(folder));
        settings.root = root.path().toStdString();
        QDir(root.path()).mkpath(QStringLiteral("var/lib/dpkg/info"));
        write(QStringLiteral("/var/lib/dpkg/status"), "Package: dbus\nStatus: install ok installed\n"
                                                      "Architecture: amd64\n\n"
                                                      "Package: gone\nStatus: deinstall ok config-files\n");
        write(QStringLiteral("/var/lib/dpkg/info/dbus.list"),
              "/.\n/lib/systemd/system/dbus.service\n/etc/systemd/system/dbus-extra.service\n");
    }

    QString unitPath(const QString &relative) const { return root.path() + relative; }

    void write(const QString &relative, const QByteArray &text) const
    {
        QFile file(unitPath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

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
    ASSERT_EQ(
        symlink("/opt/gone/gone.service", qPrintable(unitPath(QStringLiteral("/etc/systemd/system/gone.service")))), 0);
    // Something of that name is already in the folder from an earlier removal.
    QDir().mkpath(QString::fromStdString(settings.quarantine));
    QFile earlier(QString::fromStdString(settings.quarantine) + QStringLiteral("/20261214-131500-acme.service"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    chmod(settings.quarantine.c_str(), 0755);

    const auto outcome = run({"remove", "/etc/systemd/system/acme.service", "remove",
                              "/etc/systemd/system/gone.service", "remove", "/etc/systemd/user/acme-agent.service"});
    EXPECT_EQ(outcome.status, 0) << outcome.output;

    EXPECT_EQ(removed(), (QStringList{"20261214-131500-2-acme.service", "20261214-131500-acme-agent.service",
                                      "20261214-131500-acme.service", "20261214-131500-gone.service"}));
    QFile kept(earlier.fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "earlier");
    const QFileInfo link(QString::fromStdString(settings.quarantine) + QStringLiteral("/20261214-131500-gone.service"));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), QStringLiteral("/opt/gone/gone.service"));
    EXPECT_FALSE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/acme.service"))));
    struct stat folder {};
    ASSERT_EQ(stat(settings.quarantine.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // System units were stopped and disabled first, then systemd re-read its units once.
    QStringList verbs;
    for (const QStringList &run : systemctl.runs())
        verbs << run.mid(2).join(u' ');
    EXPECT_EQ(verbs, (QStringList{"stop -- acme.service", "disable -- acme.service", "stop -- gone.service",
                                  "disable -- gone.service", "daemon-reload"}));
}

TEST_F(RemoveTest, everyRemovalIsTriedAndEachFailureGetsALine)
{
    write(QStringLiteral("/etc/systemd/system/b.service"), "b");
    const auto outcome = run({"remove", "/etc/systemd/system/a.service", "remove", "/etc/systemd/system/b.service",
                              "remove", "/etc/systemd/user/c.service"});
    EXPECT_NE(outcome.status, 0);
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 2) << outcome.output;
    EXPECT_NE(outcome.output.find("a.service"), std::string::npos);
    EXPECT_NE(outcome.output.find("c.service"), std::string::npos);
    EXPECT_EQ(removed(), QStringList{"20261214-131500-b.service"});
}

TEST_F(RemoveTest, aQuarantineFolderThatIsALinkIsRefused)
{
    write(QStringLiteral("/etc/systemd/system/a.service"), "a");
    QDir().mkpath(scratch.path() + QStringLiteral("/elsewhere"));
    ASSERT_EQ(symlink(qPrintable(scratch.path() + QStringLiteral("/elsewhere")), settings.quarantine.c_str()), 0);
    const auto outcome = run({"remove", "/etc/systemd/system/a.service"});
    EXPECT_NE(outcome.status, 0);
    EXPECT_TRUE(QDir(scratch.path() + QStringLiteral("/elsewhere")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/a.service"))));
}

// What root refuses to remove is refused before systemctl runs at all: nothing is stopped, disabled or moved, and
// the other removals of the run wait too.
TEST_F(RemoveTest, aRemovalThatMayNotGoAheadStopsTheRunBeforeAnythingChanges)
{
    const QStringList units{"/etc/systemd/system/acme.service", "/etc/systemd/system/dbus-extra.service",
                            "/usr/lib/systemd/system/dbus.service"};
    for (const QString &unit : units)
        write(unit, "[Service]\n");
    const std::string quarantine = settings.quarantine;
    const QString status = unitPath(QStringLiteral("/var/lib/dpkg/status"));
    const QString list = unitPath(QStringLiteral("/var/lib/dpkg/info/dbus.list"));
    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::function<void()> arrange;
        const char *says;
    };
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
        EXPECT_TRUE(systemctl.runs().empty());
        for (const QString &unit : units)
            EXPECT_TRUE(QFileInfo::exists(unitPath(unit))) << unit.toStdString();
        QFile::rename(status + ".away", status);
        QFile::rename(list + ".away", list);
        settings.quarantine = quarantine;
    }
    // With the database back, the user's own unit goes.
    EXPECT_EQ(run({"remove", "/etc/systemd/system/acme.service"}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(unitPath(units[0])));
}

// Root may write almost anywhere; an ordinary user shows the checks that a read-only file system would trip: a
// quarantine, or a folder the unit file would leave, that can't be written refuses the run before anything runs.
TEST_F(RemoveTest, aFolderThatCantBeWrittenStopsTheRunBeforeAnythingChanges)
{
    write(QStringLiteral("/etc/systemd/system/acme.service"), "[Service]\n");
    write(QStringLiteral("/etc/systemd/user/agent.service"), "[Service]\n");
    for (const QString &folder : {root.path(), root.path() + "/etc", root.path() + "/etc/systemd"})
        chmod(qPrintable(folder), 0755);
    chmod(qPrintable(unitPath(QStringLiteral("/etc/systemd/system"))), 0777);
    chmod(qPrintable(unitPath(QStringLiteral("/etc/systemd/user"))), 0555);
    for (const QString &folder : {scratch.path(), systemctl.folder(), systemctl.folder() + "/runs"})
        chmod(qPrintable(folder), 0777);

    const std::string result = test::runUnprivileged([this] {
        const std::string readOnly = scratch.path().toStdString() + "/read-only";
        if (mkdir(readOnly.c_str(), 0500) != 0)
            return std::string("(no folder)");
        auto said = [](const LaunchctlCommand::Outcome &outcome, const std::string &start) {
            return std::to_string(outcome.status) + (outcome.output.starts_with(start) ? " refused; " : outcome.output);
        };
        settings.quarantine = readOnly;
        std::string seen = said(run({"remove", "/etc/systemd/system/acme.service"}), "Couldn't write to " + readOnly);
        settings.quarantine = scratch.path().toStdString() + "/removed";
        seen += said(run({"remove", "/etc/systemd/user/agent.service"}),
                     "Couldn't remove /etc/systemd/user/agent.service: ");
        return seen + std::to_string(systemctl.runs().size()) + " runs";
    });
    EXPECT_EQ(result, "1 refused; 1 refused; 0 runs");
    chmod(qPrintable(unitPath(QStringLiteral("/etc/systemd/user"))), 0755);
    EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/system/acme.service"))));
    EXPECT_TRUE(QFileInfo::exists(unitPath(QStringLiteral("/etc/systemd/user/agent.service"))));
}

TEST_F(LaunchctlCommandTest, theProgramPrintsTheOutcomeAndExitsWithItsStatus)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVINT_SYSTEMCTL"), systemctl.path());
    environment.remove(QStringLiteral("PKEXEC_UID"));
    tool.setProcessEnvironment(environment);
    systemctl.answer(QStringLiteral("--system --no-pager list-unit-files"), fixture("list-unit-files.json"));
    tool.start(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-launchctl"), {"print-disabled", "system"});
    ASSERT_TRUE(tool.waitForFinished(test::patienceMs));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().startsWith("disabled services = {\n"));

    tool.start(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-launchctl"), {"enable", "system/x'.service"});
    ASSERT_TRUE(tool.waitForFinished(test::patienceMs));
    EXPECT_EQ(tool.exitCode(), LaunchctlCommand::kUsage);
}
