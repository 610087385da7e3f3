/*
 * Checks how services are listed and acted on through a launchctl-like tool, with scripts standing
 * in for the tool and for pkexec. A listing asks the tool to print the user's domain and then the
 * system's, and fills in each label from an index of unit files kept in a temporary tree. Verbs on
 * the user's domain run the tool directly, while those on the system domain go through the
 * administrator runner to pkexec. The fakes record the arguments they were given, so the tests
 * compare both the results and the exact command lines.
 */
#include "core/ServicesLoader.h"

#include "core/StartupLoader.h"

#include "support/FakePkexec.h"
#include "support/FakeTool.h"
#include "support/ServiceUnits.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvint;
using Domain = ServiceItem::Domain;
using Verb = ServicesLoader::Verb;

namespace {

// The user's domain is addressed as gui/ followed by this number, so the prepared answers have to
// be built from the uid the tests really run under.
const QString kUid = QString::number(::getuid());

// Gives each test its own unit tree and its own fake tool, so prepared answers and recorded runs
// do not carry over from one test to the next.
class ServicesLoaderTest : public ::testing::Test {
protected:
    // Starts from the live settings and replaces the tool, the unit index and the administrator
    // runner; whatever else the environment holds stays as in the application. Each call builds a
    // new copy, so a test can change one without touching the next.
    ServicesLoader::Environment environment()
    {
        ServicesLoader::Environment env = ServicesLoader::Environment::live();
        env.tool = tool.path();
        // Captures the fixture, so an environment must not be used after the test that made it.
        // The units are read when the callback runs, which lets a test write unit files first.
        env.index = [this] { return LaunchdIndex::loadUnits(units.options()); };
        // The stand-in belongs to whoever runs the tests, not to root.
        env.runAsAdministrator = StartupLoader::administratorRunner(::getuid(), Elevation());
        return env;
    }

    // Fills in only the label and the domain, which is enough for the target word of a verb:
    // "gui/<uid>/<label>" or "system/<label>".
    static ServiceItem service(const QString &label, Domain domain)
    {
        ServiceItem item;
        item.label = label;
        item.domain = domain;
        return item;
    }

    test::ServiceUnits units;
    FakeTool tool{QStringLiteral("corvint-launchctl")};
};

// Sets CORVINT_PKEXEC for one test and puts back what was there.
class PkexecOverride {
public:
    // Both members are read before the body sets the variable, so they hold the earlier state. An
    // override reaches only environments built while it lives, so it is declared before the call
    // under test.
    explicit PkexecOverride(const QString &path)
        : m_saved(qgetenv("CORVINT_PKEXEC")), m_had(qEnvironmentVariableIsSet("CORVINT_PKEXEC"))
    {
        qputenv("CORVINT_PKEXEC", path.toUtf8());
    }
    ~PkexecOverride()
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so the
        // flag decides between setting it back and removing it.
        if (m_had)
            qputenv("CORVINT_PKEXEC", m_saved);
        else
            qunsetenv("CORVINT_PKEXEC");
    }

private:
    QByteArray m_saved;
    bool m_had;
};

} // namespace

TEST_F(ServicesLoaderTest, listsBothDomainsWithWhatTheUnitFilesSay)
{
    tool.answer("print gui/" + kUid, test::ServiceUnits::userListing());
    tool.answer("print system", test::ServiceUnits::systemListing());

    const std::vector<ServiceItem> services = ServicesLoader::load(environment()).services;

    struct Expected {
        // The domain goes in front of the label, which keeps shared.service apart in the two
        // domains.
        QString id;
        std::optional<std::int32_t> pid;
        // Text as the listing prints it, signs included: "-9" for acme-backup. Units with a pid in
        // this table have none.
        std::optional<QString> lastExit;
        std::optional<QString> plistPath;
        std::optional<QString> program;
        // True for a com.apple label and for cron and getty, yet false for acme-backup, whose file
        // lies in the same directory as cron's; the directory alone does not decide it.
        bool isApple;
        QString description;
    };
    const Expected expected[] = {
        {"User:pipewire.service", 2211, std::nullopt, std::nullopt, std::nullopt, false, "PipeWire Multimedia Service"},
        {"User:com.apple.cfprefsd.xpc.agent", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, ""},
        {"User:acme-sync.service", std::nullopt, "1", "/home/ann/.config/systemd/user/acme-sync.service",
         "/home/ann/.local/share/acme/bin/acme-sync", false, "Acme file sync"},
        {"User:shared.service", 3301, std::nullopt, "/usr/lib/systemd/user/shared.service", "/usr/bin/shared-agent",
         false, ""},
        {"System:cron.service", 612, std::nullopt, "/usr/lib/systemd/system/cron.service", "/usr/sbin/cron", true,
         "Regular background program processing daemon"},
        {"System:acme-backup.service", std::nullopt, "-9", "/usr/lib/systemd/system/acme-backup.service",
         "/opt/acme/bin/acme-backup", false, ""},
        {"System:getty@tty1.service", 733, std::nullopt, "/usr/lib/systemd/system/getty@.service", "/sbin/agetty", true,
         "Getty on tty1"},
        // A transient unit has no file, only what the service manager says of it.
        {"System:run-u12.service", std::nullopt, "0", std::nullopt, std::nullopt, false, "/usr/bin/true"},
        {"System:shared.service", 4410, std::nullopt, "/usr/lib/systemd/user/shared.service", "/usr/bin/shared-agent",
         false, ""},
    };
    // Has to stop the test on a mismatch, since the loop below uses the index into services for
    // the expected table too.
    ASSERT_EQ(services.size(), std::size(expected));
    for (std::size_t i = 0; i < services.size(); ++i) {
        const ServiceItem &s = services[i];
        const Expected &e = expected[i];
        SCOPED_TRACE(e.id.toStdString());
        EXPECT_EQ(s.id(), e.id);
        EXPECT_EQ(s.pid, e.pid);
        EXPECT_EQ(s.lastExit, e.lastExit);
        EXPECT_EQ(s.plistPath, e.plistPath);
        EXPECT_EQ(s.program, e.program);
        EXPECT_EQ(s.isApple, e.isApple);
        EXPECT_EQ(s.description, e.description);
    }
    // One run for each domain, the user's first; details of single services must not cost further
    // runs of the tool.
    EXPECT_EQ(tool.runs(), (std::vector<QStringList>{{"print", "gui/" + kUid}, {"print", "system"}}));
}

TEST_F(ServicesLoaderTest, aLabelOfTheOtherSystemsNamingIsItsOwnEvenWithAFileOfAnotherVendor)
{
    units.tree.write("/etc/systemd/system/com.apple.tool.service", "[Service]\nExecStart=/usr/local/bin/tool\n");
    // No answer is prepared for the user's domain, so the single service counted below is the
    // system's.
    tool.answer("print system", "system = {\n\tservices = {\n\t\t0\t-\tcom.apple.tool.service\n\t}\n}\n");
    const auto services = ServicesLoader::load(environment()).services;
    ASSERT_EQ(services.size(), 1u);
    EXPECT_TRUE(services[0].isApple);
    EXPECT_EQ(services[0].plistPath, "/etc/systemd/system/com.apple.tool.service");
    EXPECT_EQ(services[0].program, "/usr/local/bin/tool");
}

TEST_F(ServicesLoaderTest, aDomainTheToolCannotListContributesNothing)
{
    struct Case {
        const char *what;
        QByteArray output;
        int status;
    };
    // The last two cases exit with 0, so the status alone cannot tell a usable listing; the text
    // has to be a complete one as well. A listing cut off in the middle of a label must not yield
    // a service named "cron".
    const Case cases[] = {
        {"refused", "Could not print domain: not privileged\n", 1},
        {"something else", "<html>hello</html>\n", 0},
        {"cut short", "system = {\n\tservices = {\n\t\t612\t-\tcron", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeTool fake;
        fake.answer("print gui/" + kUid, test::ServiceUnits::userListing());
        fake.answer("print system", c.output, c.status);
        auto env = environment();
        env.tool = fake.path();
        const auto listing = ServicesLoader::load(env);
        EXPECT_TRUE(listing.managerRunning) << "the user's manager answered";
        // The four entries of the user's listing. One domain's failure neither empties the other
        // nor adds half-read entries to it.
        ASSERT_EQ(listing.services.size(), 4u);
        for (const ServiceItem &s : listing.services)
            EXPECT_EQ(s.domain, Domain::user);
    }

    // Neither manager answers: there is none to ask, which is not the same as an empty list.
    FakeTool none;
    const QByteArray down = "System has not been booted with systemd as init system (PID 1). Can't operate.\n"
                            "Failed to connect to bus: Host is down\n";
    none.answer("print gui/" + kUid, "Failed to connect to bus: No medium found\n", 1);
    none.answer("print system", down, 1);
    auto env = environment();
    env.tool = none.path();
    EXPECT_EQ(ServicesLoader::load(env), (ServicesLoader::Listing{{}, false}));
    FakeTool empty;
    // A well-formed listing without entries still proves that a manager answered. Together with a
    // system domain that is down it gives no services but managerRunning true, unlike the case
    // above.
    empty.answer("print gui/" + kUid, "gui/1000 = {\n\tservices = {\n\t}\n}\n");
    empty.answer("print system", down, 1);
    env.tool = empty.path();
    EXPECT_EQ(ServicesLoader::load(env), (ServicesLoader::Listing{{}, true}));

    auto missing = environment();
    // A tool that cannot be launched ends up like managers that do not answer when listing. For a
    // verb it becomes an error that carries the status -1.
    missing.tool = QStringLiteral("/nonexistent/corvint-launchctl");
    EXPECT_EQ(ServicesLoader::load(missing), (ServicesLoader::Listing{{}, false}));
    EXPECT_EQ(ServicesLoader::perform(Verb::start, service("a.service", Domain::user), missing),
              ActionError::failed("launchctl failed (-1)."));
}

TEST_F(ServicesLoaderTest, aHangingToolIsEndedAndItsDomainListsWhatItPrintedInFull)
{
    // The tool prints the user domain, then never ends; the system domain answers at once.
    FakeTool fake;
    // Exit status 0, then 30 seconds of hanging: the run has to be ended by its time limit.
    fake.answer("print gui/" + kUid, test::ServiceUnits::userListing(), 0, 30);
    fake.answer("print system", test::ServiceUnits::systemListing());
    auto env = environment();
    env.tool = fake.path();
    std::vector<double> timeouts;
    // Stands in for the plain runner: it notes the limit the loader asked for before changing it,
    // then really runs the script.
    env.run = [&timeouts](const QString &program, const QStringList &arguments, double timeout, bool merge) {
        timeouts.push_back(timeout);
        // The hanging run's limit shortened so the test doesn't wait for it; the other keeps its own, since a
        // loaded machine can take longer than a shortened one to start a script.
        const bool hangs = arguments.value(0) == u"print" && arguments.value(1).startsWith(u"gui/");
        // 10 / 20 makes half a second for the hanging run, while the system's run keeps its 10.
        return Shell::run(program, arguments, hangs ? timeout / 20 : timeout, merge);
    };
    const auto services = ServicesLoader::load(env).services;
    EXPECT_EQ(timeouts, (std::vector<double>{10, 10}));
    // Just the five system services remain: the run that was ended adds nothing, and it does not
    // keep the other domain from being listed.
    ASSERT_EQ(services.size(), 5u);
    for (const ServiceItem &s : services)
        EXPECT_EQ(s.domain, Domain::system);
}

TEST_F(ServicesLoaderTest, verbsReachTheToolAsOneArgumentPerWordWhateverTheLabelHolds)
{
    // Prepared for the first word alone, so it serves any label, and kickstart with and without
    // -k.
    tool.answer("kickstart", "corvint-launchctl: not a service name\n", 64);
    tool.answer("kill", "corvint-launchctl: not a service name\n", 64);
    const FakePkexec pkexec("exit 0");
    const PkexecOverride over(pkexec.path());

    struct Case {
        Verb verb;
        QStringList words;
    };
    const Case verbs[] = {
        {Verb::start, {"kickstart"}},
        {Verb::stop, {"kill", "SIGTERM"}},
        {Verb::restart, {"kickstart", "-k"}},
    };
    // Each label holds something a shell would act on: a quote, a separator with a glob,
    // substitutions. Should a shell ever parse the command line, the recorded words would differ
    // from the label.
    for (const QString &label : {QStringLiteral("o'brien.service"), QStringLiteral("a;rm -rf ~.service"),
                                 QStringLiteral("$(touch x)`id`.service")}) {
        for (const Case &c : verbs) {
            SCOPED_TRACE((label + " " + c.words.join(' ')).toStdString());
            // Runs pile up over the whole test, so the count is taken anew to prove that the verb
            // ran the tool exactly once.
            const std::size_t before = tool.runs().size();
            EXPECT_EQ(ServicesLoader::perform(c.verb, service(label, Domain::user), environment()),
                      ActionError::failed("corvint-launchctl: not a service name"));
            ASSERT_EQ(tool.runs().size(), before + 1);
            // The domain, the uid and the label form one last argument, for example "kill",
            // "SIGTERM", "gui/1000/o'brien.service" for a stop under uid 1000.
            EXPECT_EQ(tool.runs().back(), c.words + QStringList{"gui/" + kUid + "/" + label});

            EXPECT_EQ(ServicesLoader::perform(c.verb, service(label, Domain::system), environment()), std::nullopt);
            // pkexec receives the tool's full path as the program to run, then the same words,
            // with the target in the system domain.
            EXPECT_EQ(pkexec.recordedArguments(), QStringList{tool.path()} + c.words + QStringList{"system/" + label});
        }
    }
}

// The other tests use a fake tool that accepts any label, so this one runs the built
// corvint-launchctl to see its own check at work. The user's domain is used because it needs no
// pkexec.
TEST_F(ServicesLoaderTest, theRealToolRefusesALabelThatIsNoUnitName)
{
    auto env = environment();
    env.tool = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-launchctl");
    const ActionResult result = ServicesLoader::perform(Verb::stop, service("a';reboot;'.service", Domain::user), env);
    // An ActionResult is empty on success, so a set one means failure. It also has to be checked
    // before it is dereferenced below.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, ActionError::Kind::failed);
    // The tool's own prefix shows that it ran and refused; had it failed to start, the text would
    // be "launchctl failed (-1).".
    EXPECT_TRUE(result->text.startsWith("corvint-launchctl:")) << result->text.toStdString();
    EXPECT_TRUE(result->text.contains("a';reboot;'.service")) << result->text.toStdString();
}

TEST_F(ServicesLoaderTest, userDomainOutcomes)
{
    // A failure without output is reported by its status. With output, the trimmed text is the
    // message, and with status 0 the output is ignored.
    tool.answer("kickstart gui/" + kUid + "/quiet.service", "", 113);
    tool.answer("kickstart gui/" + kUid + "/talks.service", "\n  Unit talks.service failed to start.\n\n", 1);
    tool.answer("kickstart gui/" + kUid + "/fine.service", "ignored output\n", 0);
    const auto env = environment();
    EXPECT_EQ(ServicesLoader::perform(Verb::start, service("quiet.service", Domain::user), env),
              ActionError::failed("launchctl failed (113)."));
    EXPECT_EQ(ServicesLoader::perform(Verb::start, service("talks.service", Domain::user), env),
              ActionError::failed("Unit talks.service failed to start."));
    EXPECT_EQ(ServicesLoader::perform(Verb::start, service("fine.service", Domain::user), env), std::nullopt);
}

TEST_F(ServicesLoaderTest, systemDomainOutcomesAreTheAdministratorRunsOwn)
{
    // `body` is the script that the fake pkexec runs in place of the prompt and the command.
    struct Case {
        QByteArray body;
        ActionResult expected;
    };
    // Status 126 is pkexec's answer when the prompt was dismissed, which counts as cancelled and
    // not as a failure. A failure takes its text from the error output, or a general sentence when
    // that is empty.
    const Case cases[] = {
        {"exit 0", std::nullopt},
        {"exit 126", ActionError::cancelled()},
        {"echo 'Failed to start cron.service: Access denied' >&2; exit 1",
         ActionError::failed("Failed to start cron.service: Access denied")},
        {"exit 1", ActionError::failed("The command failed.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const FakePkexec pkexec(c.body);
        const PkexecOverride over(pkexec.path());
        EXPECT_EQ(ServicesLoader::perform(Verb::restart, service("cron.service", Domain::system), environment()),
                  c.expected);
    }
    // Declared after the loop, where each pass has already put the variable back, so here it names
    // a program that does not exist.
    const PkexecOverride none(QStringLiteral("/nonexistent/pkexec"));
    EXPECT_EQ(ServicesLoader::perform(Verb::stop, service("cron.service", Domain::system), environment()),
              ActionError::failedPrompt("Couldn't ask for an administrator password. pkexec, which asks for it, is not "
                                        "installed (the Debian package pkexec)."));
    EXPECT_TRUE(tool.runs().empty()) << "the system domain never runs the tool without the prompt";
}
