#include "launchctl/LaunchctlCommand.h"

#include "support/FakeTool.h"
#include "support/Patience.h"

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
                              "\t}\n}\n");
    EXPECT_EQ(systemctl.runs().at(0).mid(2, 1), QStringList{"show"});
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

// A copy of the unit folders the removal may change.
class RemoveTest : public LaunchctlCommandTest {
protected:
    RemoveTest()
    {
        for (const char *folder : {"etc/systemd/system", "etc/systemd/user"})
            QDir(root.path()).mkpath(QLatin1String(folder));
        settings.root = root.path().toStdString();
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
