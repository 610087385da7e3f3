/*
 * Checks the helpers that start programs and send signals. Shell::run is tried with real /bin/sh
 * scripts for its decoding, merging, exit status and time limit. The administrator variants run a
 * fake pkexec, whose exit status and output are turned into an ActionResult and whose recorded
 * arguments show what would have been executed. signalAll is driven first through a function that
 * plays the system's answers, then against real sleeping processes.
 */
#include "core/Shell.h"
#include "platform/ChildProcess.h"
#include "support/FakePkexec.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>

using namespace corvint;
using namespace std::chrono_literals;

namespace {
const QString sh = QStringLiteral("/bin/sh");
}

TEST(ShellRun, decodesOutputAsUtf8WithReplacementAndTrimsNothing)
{
    // printf turns the octal escapes into bytes: \303\251 is the UTF-8 form of é, while \377 can
    // occur nowhere in UTF-8 and becomes U+FFFD. The leading spaces and both newlines have to
    // survive.
    const auto result = Shell::run(sh, {"-c", "printf '  caf\\303\\251 \\377x\\n\\n'; exit 4"}, 10, false);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, QStringLiteral("  caf\u00e9 \ufffdx\n\n"));
}

TEST(ShellRun, mergesErrorsOnlyWhenAsked)
{
    const QStringList script{"-c", "echo out; echo err >&2"};
    // Both streams have to share one pipe for this order to hold; with two, the order in which the
    // script wrote them would be lost.
    EXPECT_EQ(Shell::run(sh, script, 10, true).out, "out\nerr\n");
    EXPECT_EQ(Shell::run(sh, script, 10, false).out, "out\n");
}

TEST(ShellRun, aProgramThatCannotBeLaunchedGivesMinusOneAndNoOutput)
{
    // The first path does not exist, the second exists but is not executable. Both must look the
    // same to the caller, even with errors merged.
    for (const char *path : {"/nonexistent/tool", "/etc/passwd"}) {
        const auto result = Shell::run(QString::fromLatin1(path), {"x"}, 10, true);
        EXPECT_EQ(result.status, -1) << path;
        EXPECT_EQ(result.out, "") << path;
    }
}

TEST(ShellRun, aChildIgnoringSigtermIsKilledASecondLaterWithItsOutputSoFar)
{
    // The time-out must come after the script is ready for it, which a busy machine may take longer than 0.2 s to
    // reach: while the output shows it came earlier, again with twice the time.
    Shell::RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + test::patience;
    // Tries 0.2 s, then 0.4, 0.8 and so on until "partial" was printed. An empty output means the
    // script was ended before its trap was set, which would prove nothing about a child that
    // ignores SIGTERM.
    for (double timeout = 0.2; result.out.isEmpty() && std::chrono::steady_clock::now() < deadline; timeout *= 2)
        result = Shell::run(sh, {"-c", "trap '' TERM; echo partial; sleep 30"}, timeout, false);
    // A child ended by a signal reports the signal's number, here SIGKILL's 9, since SIGTERM had
    // no effect.
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.out, "partial\n");
}

TEST(ShellAdministrator, pkexecOutcomesBecomeActionResults)
{
    struct Case {
        const char *name;
        QByteArray body;
        ActionResult expected;
    };
    // Status 127 is shared: pkexec uses it for its own refusals and for a program it cannot run,
    // so the message decides between failedPrompt and failed. The same "Not authorized" text with
    // status 1 is the command's own failure and is passed on as it is.
    const Case cases[] = {
        {"success", "exit 0", std::nullopt},
        {"prompt dismissed", "exit 126", ActionError::cancelled()},
        // pkexec's own refusals are told in Corvint's words, as failures of the prompt.
        {"not authorised",
         "echo 'Error executing command as another user: Not authorized' >&2; echo >&2; "
         "echo 'This incident has been reported.' >&2; exit 127",
         ActionError::failedPrompt("The administrator password was refused, so nothing was changed.")},
        {"no password prompt",
         "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127",
         ActionError::failedPrompt(
             "Couldn't ask for an administrator password. No password prompt is available in this session.")},
        {"the command's own status 127", "echo 'Error executing command as another user: Not authorized'; exit 1",
         ActionError::failed("Error executing command as another user: Not authorized")},
        {"pkexec can't run the program",
         "echo 'Cannot run program /usr/bin/renice: No such file or directory' >&2; exit 127",
         ActionError::failed("Cannot run program /usr/bin/renice: No such file or directory")},
        {"command failed with a message", "echo '  renice: Permission denied  '; exit 1",
         ActionError::failed("renice: Permission denied")},
        {"command failed silently", "exit 1", ActionError::failed("The command failed.")},
        {"ended by a signal", "kill -TERM $$", ActionError::failed("The command failed.")},
    };
    for (const Case &c : cases) {
        const FakePkexec fake(c.body);
        EXPECT_EQ(Shell::runAsAdministrator("/usr/bin/renice", {"5", "-p", "501"}, Elevation(fake.path())), c.expected)
            << c.name;
        // Checked for the failing cases too: the program and its arguments reach pkexec unchanged
        // whatever the outcome.
        EXPECT_EQ(fake.recordedArguments(), QStringList({"/usr/bin/renice", "5", "-p", "501"})) << c.name;
    }
    EXPECT_EQ(Shell::runAsAdministrator("/bin/true", {}, Elevation("/nonexistent/pkexec")),
              ActionError::failedPrompt("Couldn't ask for an administrator password. pkexec, which asks for it, is not "
                                        "installed (the Debian package pkexec)."));
}

TEST(ShellAdministrator, hostileArgumentsArriveUnchanged)
{
    const FakePkexec fake("exit 0");
    // Quotes, substitutions, separators and a newline would be changed by any shell on the way.
    // "--user" must not be taken for an option of pkexec itself, and the empty string must still
    // arrive as an argument of its own.
    const QStringList hostile{
        "/Users/x/Library/LaunchAgents/a \"quoted\" \\back\\slash.plist",
        "$(touch /tmp/corvint-pwned)",
        "; rm -rf / #",
        "'single' `tick` | & > <",
        "new\nline",
        "--user",
        "",
        QStringLiteral("caf\u00e9"),
    };
    EXPECT_EQ(Shell::runAsAdministrator("/bin/mv", hostile, Elevation(fake.path())), std::nullopt);
    EXPECT_EQ(fake.recordedArguments(), QStringList{"/bin/mv"} + hostile);
    // Would exist if the second argument had been run as a command substitution.
    EXPECT_FALSE(QFile::exists("/tmp/corvint-pwned"));

    EXPECT_NE(Shell::runAsAdministrator("mv", {"a", "b"}, Elevation(fake.path())), std::nullopt)
        << "a program without a full path is refused";
}

TEST(ShellAdministrator, commandLinesOfPlainWordsAreSplitAndEverythingElseIsRefused)
{
    {
        const FakePkexec fake("exit 0");
        EXPECT_EQ(Shell::runAsAdministrator("/bin/kill -9 412 413", Elevation(fake.path())), std::nullopt);
        EXPECT_EQ(fake.recordedArguments(), QStringList({"/bin/kill", "-9", "412", "413"}));
    }
    {
        const FakePkexec fake("exit 0");
        EXPECT_EQ(Shell::runAsAdministrator("/usr/bin/renice -5 -p 501", Elevation(fake.path())), std::nullopt);
        EXPECT_EQ(fake.recordedArguments(), QStringList({"/usr/bin/renice", "-5", "-p", "501"}));
    }
    // Besides shell characters, the refused lines hold a doubled space, a trailing space, a tab, a
    // program without a full path and nothing at all. Splitting is meant only for single spaces
    // between plain words, so none of these is guessed at.
    for (const char *unsafe : {"/bin/kill -9 412; rm -rf /", "/bin/kill $(id)", "/bin/rm '/tmp/a b'", "/bin/kill  -9 1",
                               "/bin/kill -9 1 ", "kill -9 1", "", "/bin/kill\t-9"}) {
        const FakePkexec fake("exit 0");
        EXPECT_EQ(Shell::runAsAdministrator(QString::fromLatin1(unsafe), Elevation(fake.path())),
                  ActionError::failed("The command failed."))
            << unsafe;
        // No value means the fake was never started, which differs from a start with an empty
        // list.
        EXPECT_EQ(fake.recordedArguments(), std::nullopt) << unsafe << ": never handed to pkexec";
    }
}

TEST(ShellSignalAll, everyPidIsTriedAndTheLastErrorWins)
{
    const ActionError notPermitted = ActionError::notPermitted("processes owned by macOS or other users");
    struct Case {
        const char *name;
        std::vector<int> answers; // what the system answers for each pid in turn
        ActionResult expected;
    };
    // ESRCH counts as success, because a process that has ended needs no signal. Of the other
    // errors the later one replaces the earlier: EPERM then EINVAL reports EINVAL, EIO then EPERM
    // reports notPermitted. A later success clears nothing.
    const Case cases[] = {
        {"refused, gone, signalled", {EPERM, ESRCH, 0}, notPermitted},
        {"refused, then another error", {EPERM, EINVAL}, ActionError::failed(std::strerror(EINVAL))},
        {"another error, then refused", {EIO, EPERM}, notPermitted},
        {"an error stays after later successes", {EPERM, 0, 0}, notPermitted},
        {"all gone", {ESRCH, ESRCH}, std::nullopt},
        {"empty list", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        std::vector<qint32> pids;
        // Pids count up from 100, so the sender below finds its answer at pid - 100: pid 101 gets
        // the second one.
        for (std::size_t i = 0; i < c.answers.size(); ++i)
            pids.push_back(qint32(100 + i));
        std::vector<qint32> tried;
        const auto result = Shell::signalAll(pids, SIGSTOP, [&](qint32 pid, int signal) {
            EXPECT_EQ(signal, SIGSTOP);
            tried.push_back(pid);
            return c.answers[std::size_t(pid - 100)];
        });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(tried, pids) << c.name;
    }
}

TEST(ShellSignalAll, stopsAndContinuesRealProcesses)
{
    ChildProcess first, second;
    ASSERT_TRUE(first.start("/bin/sleep", {"30"}));
    ASSERT_TRUE(second.start("/bin/sleep", {"30"}));
    auto state = [](pid_t pid) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return '?';
        const QByteArray stat = file.readAll();
        // The program's name stands in parentheses and may itself contain one, so the last closing
        // one is searched for. The state letter follows it after one space.
        return stat.at(stat.lastIndexOf(')') + 2);
    };
    // The middle number is above the highest pid Linux hands out, so it never names a process. It
    // stands between the two real ones to show that the loop goes on after ESRCH.
    const std::vector<qint32> pids{first.pid(), 0x7ffffff0, second.pid()};
    EXPECT_EQ(Shell::signalAll(pids, SIGSTOP), std::nullopt) << "the vanished pid is ignored";
    test::pollFor([&] { return state(first.pid()) == 'T' && state(second.pid()) == 'T'; });
    EXPECT_EQ(state(first.pid()), 'T');
    EXPECT_EQ(state(second.pid()), 'T');
    EXPECT_EQ(Shell::signalAll(pids, SIGCONT), std::nullopt);
    // To kill(), 0 means the caller's own group and -1 every process it may signal. The test sends
    // signal 0, which only checks, so nothing would be hit even if the call went through.
    EXPECT_EQ(Shell::signalAll({0, -1, 1}, 0), ActionError::failed(std::strerror(EINVAL)))
        << "pids that name groups, and init, are refused";
    for (ChildProcess *child : {&first, &second}) {
        child->signal(SIGKILL);
        EXPECT_EQ(child->waitForExit(test::patience), SIGKILL);
    }
}
