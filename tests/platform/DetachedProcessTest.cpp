#include "platform/DetachedProcess.h"
#include "support/DescriptorLimitGuard.h"
#include "support/Patience.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace corvint;

namespace {

QByteArray waitForFile(const QString &path)
{
    QByteArray text;
    test::pollFor([&] {
        QFile f(path);
        text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return text.endsWith('\n');
    });
    return text.endsWith('\n') ? text : QByteArray();
}

// Fields 4 (ppid) and 6 (session) of /proc/<pid>/stat.
std::pair<long, long> parentAndSession(std::int32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return {-1, -1};
    char state = 0;
    long ppid = -1, pgrp = -1, session = -1;
    std::sscanf(line.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session);
    return {ppid, session};
}

} // namespace

TEST(DetachedProcess, StartsTheProgramInItsOwnSessionWithTheGivenEnvironmentAndFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString out = tmp.filePath("out");
    setenv("CORVINT_DETACHED_KEEP", "kept", 1);
    setenv("CORVINT_DETACHED_OVERRIDE", "old", 1);
    const auto result =
        DetachedProcess::start({"/bin/sh", "-c",
                                "echo \"$$|$CORVINT_DETACHED_KEEP|$CORVINT_DETACHED_OVERRIDE|$1|$(pwd)|$(readlink "
                                "/proc/self/fd/0)\" > \"$0\"; "
                                "exec sleep 30",
                                out, "an argument; with $(no) shell"},
                               {"CORVINT_DETACHED_OVERRIDE=new"}, tmp.path());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QByteArray text = waitForFile(out);
    const QByteArray expected = QByteArray::number(result.pid) + "|kept|new|an argument; with $(no) shell|" +
                                tmp.path().toUtf8() + "|/dev/null\n";
    EXPECT_EQ(text, expected);
    const auto [ppid, session] = parentAndSession(result.pid);
    EXPECT_NE(ppid, long(getpid())); // not our child: nothing of ours has to reap it
    EXPECT_EQ(session, long(result.pid));
    kill(result.pid, SIGKILL);
}

TEST(DetachedProcess, ReportsWhyAProgramCouldNotStart)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile plain(tmp.filePath("not-executable"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        QStringList argv;
        QString folder;
        QString error;
    };
    const Case cases[] = {
        {{"/nonexistent/corvint-program"},
         {},
         "Couldn't start /nonexistent/corvint-program: No such file or directory."},
        {{tmp.filePath("not-executable")},
         {},
         "Couldn't start " + tmp.filePath("not-executable") + ": Permission denied."},
        {{"/bin/true"}, tmp.filePath("missing"), "Couldn't start /bin/true: No such file or directory."},
        {{"true"}, {}, "Couldn't start a program without its full path."},
        {{}, {}, "Couldn't start a program without its full path."},
    };
    for (const Case &c : cases) {
        const auto result = DetachedProcess::start(c.argv, {}, c.folder);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.pid, 0);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(DetachedProcess, TheProgramRunsUnderTheDescriptorLimitThisProcessWasGiven)
{
    const test::DescriptorLimitGuard guard;
    const rlim_t given = std::min<rlim_t>(guard.hard(), 1024) / 2;
    const rlim_t raised = guard.giveAndRaise(given);
    ASSERT_GT(raised, given);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString out = tmp.filePath("limit");
    const auto result = DetachedProcess::start({"/bin/sh", "-c", "ulimit -Sn > \"$0\"", out});
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(waitForFile(out), QByteArray::number(qulonglong(given)) + '\n');
    EXPECT_EQ(test::DescriptorLimitGuard::soft(), raised);
}
