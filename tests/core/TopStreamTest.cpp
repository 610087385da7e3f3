/*
 * Runs TopStream with real child processes and checks when it launches, replaces and ends them and
 * which table latest returns. Most tests use a fake helper that is steered by environment
 * variables and logs each launch, so the variables must be set before start. What the child does
 * is awaited by polling, because it runs at its own pace. One test puts the stream on a manual
 * queue and clock to step through the quiet time, and the last one runs the real helper.
 */
#include "core/TopStream.h"
#include "core/ManualClock.h"
#include "core/ManualExecutor.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

const QString fakeTop = QStringLiteral(CORVINT_FIXTURES "/top/fake-top");

// A child that has been reaped has no /proc entry left; a zombie still has one.
bool reaped(const QString &pid)
{
    return !QFile::exists(QStringLiteral("/proc/") + pid);
}

// False for a zombie as well as for a process that is gone, so this is not simply the opposite of
// reaped.
bool alive(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold spaces and parentheses, so the last ")" is the one
    // that ends it. The state letter is two places on: in "7 (a) b) Z" the last ")" is at 7 and
    // the Z at 9.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The fake helper's launches, one "<pid> <arguments>" line each.
class LaunchLog {
public:
    // The child inherits the variable, so a log must be made before the stream is started. The
    // directory is a member and exists by the time this body runs.
    LaunchLog() { ::setenv("CORVINT_FAKE_TOP_LOG", qPrintable(path()), 1); }
    ~LaunchLog() { ::unsetenv("CORVINT_FAKE_TOP_LOG"); }

    QString path() const { return m_dir.filePath(QStringLiteral("launches")); }
    // Empty until the first launch creates the file, so callers can poll for the number of lines.
    QStringList lines() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // A launch not logged yet gives an empty string. With that, reaped looks up "/proc/" itself,
    // which exists, and answers false.
    QString pid(int launch) const { return lines().value(launch).section(u' ', 0, 0); }
    QString arguments(int launch) const { return lines().value(launch).section(u' ', 1); }

private:
    QTemporaryDir m_dir;
};

bool hasThirdTable(const TopStream &stream)
{
    // Asked once, so both conditions are checked against the same result even if another table is
    // published meanwhile.
    const auto table = stream.latest();
    return table->size() == 4 && table->contains(501);
}

} // namespace

TEST(TopStream, publishesTheChildsTablesAndRestartsOnlyWhenTheIntervalChanges)
{
    LaunchLog log;
    TopStream stream(fakeTop);
    EXPECT_TRUE(stream.latest()->empty());
    EXPECT_EQ(stream.intervalSeconds(), 2);

    stream.start(2);
    ASSERT_TRUE(test::pollFor([&] { return hasThirdTable(stream); }))
        << "the second table at the third \"Processes:\", the third after the quiet time";
    EXPECT_EQ(stream.latest()->at(412), (TopRow{412, 98.7, 652u * 1048576, 55.0, 24}));
    // An ASSERT, because the lines below index the log by launch.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.arguments(0), "-l 0 -s 2 -n 5000 -o pid -stats pid,power");
    const QString first = log.pid(0);

    stream.start(2);
    EXPECT_TRUE(stream.isRunning());
    EXPECT_TRUE(alive(first)) << "the same interval keeps the running child";

    stream.start(4);
    EXPECT_EQ(stream.intervalSeconds(), 4);
    // The helper writes its own log line, some time after start has returned.
    ASSERT_TRUE(test::pollFor([&] { return log.lines().size() == 2; }));
    EXPECT_EQ(log.arguments(1), "-l 0 -s 4 -n 5000 -o pid -stats pid,power");
    EXPECT_TRUE(test::pollFor([&] { return reaped(first); })) << "the replaced child is ended and reaped";
    // The new child's first table is held back, its second published, its third after the quiet time.
    ASSERT_TRUE(test::pollFor([&] { return hasThirdTable(stream); }));

    const QString second = log.pid(1);
    stream.stop();
    EXPECT_FALSE(stream.isRunning());
    EXPECT_TRUE(test::pollFor([&] { return reaped(second); }));
    // Stopping ends the child but keeps the table it published last.
    EXPECT_TRUE(hasThirdTable(stream));

    // An interval of 0 is raised to 1, as the arguments of the third launch show.
    stream.start(0);
    EXPECT_EQ(stream.intervalSeconds(), 1);
    ASSERT_TRUE(test::pollFor([&] { return log.lines().size() == 3; }));
    EXPECT_EQ(log.arguments(2), "-l 0 -s 1 -n 5000 -o pid -stats pid,power");
    const QString third = log.pid(2);
    {
        // A second stream with a child of its own, logged as launch 3. Only that child may end
        // with it; the child of the outer stream must live on.
        TopStream doomed(fakeTop);
        doomed.start(3);
        ASSERT_TRUE(test::pollFor([&] { return log.lines().size() == 4; }));
    }
    EXPECT_TRUE(test::pollFor([&] { return reaped(log.pid(3)); })) << "destruction ends the child too";
    EXPECT_TRUE(alive(third));
}

TEST(TopStream, childThatExitsByItself)
{
    LaunchLog log;
    ::setenv("CORVINT_FAKE_TOP_EXIT", "1", 1);
    TopStream stream(fakeTop);
    stream.start(2);
    ASSERT_TRUE(test::pollFor([&] { return hasThirdTable(stream); }));
    // Once isRunning turns false the child must already be reaped, which is why the next check
    // doesn't poll.
    ASSERT_TRUE(test::pollFor([&] { return !stream.isRunning(); }));
    EXPECT_TRUE(reaped(log.pid(0)));
    EXPECT_TRUE(hasThirdTable(stream)) << "the last table stays after the child's end";

    // The same interval would keep a running child, so a second launch shows that the ended one
    // was noticed.
    stream.start(2);
    EXPECT_TRUE(test::pollFor([&] { return log.lines().size() == 2; }))
        << "an exited child no longer counts as running";
    ::unsetenv("CORVINT_FAKE_TOP_EXIT");
}

TEST(TopStream, quietTimeFlushOnTheStreamsQueue)
{
    LaunchLog log;
    ManualClock clock;
    // Work queued here runs only when the test calls runDue or advance. The child is still a real
    // process, so its text is awaited in real time while the manual clock stands still.
    ManualExecutor queue(clock);
    TopStream stream(fakeTop, queue);
    stream.start(2);
    queue.runDue(); // the reset that every start queues before its child's text

    // The fake writes its transcript at once, so it arrives as one chunk.
    ASSERT_TRUE(test::pollFor([&] { return queue.pendingCount() > 0; }));
    queue.runDue();
    auto table = stream.latest();
    EXPECT_EQ(table->size(), 4u);
    EXPECT_EQ(table->at(88).memory, 1610612736u) << "the second table, published at the third \"Processes:\"";

    // One millisecond short of the quiet time nothing may change; the last millisecond publishes
    // the third table.
    queue.advance(TopStream::quietTime - 1ms);
    EXPECT_EQ(stream.latest(), table);
    queue.advance(1ms);
    EXPECT_TRUE(hasThirdTable(stream));

    // A new child's first table is held back again, even after the old child's tables were published.
    ::setenv("CORVINT_FAKE_TOP_TRANSCRIPT", CORVINT_FIXTURES "/top/one-sample.txt", 1);
    stream.start(3);
    ::unsetenv("CORVINT_FAKE_TOP_TRANSCRIPT");
    // Runs the reset queued by start. Left in the queue, it would satisfy the poll below before
    // any text of the new child had come.
    queue.runDue();
    ASSERT_TRUE(test::pollFor([&] { return queue.pendingCount() > 0; }));
    queue.advance(1s);
    // The new child has one sample only, which is held back, so the old child's last table
    // remains.
    EXPECT_TRUE(hasThirdTable(stream));
    stream.stop();
    queue.advance(1s);
}

TEST(TopStream, programThatCannotBeLaunched)
{
    TopStream stream(QStringLiteral("/nonexistent/corvint-top"));
    stream.start(2);
    EXPECT_FALSE(stream.isRunning());
    EXPECT_TRUE(stream.latest()->empty());
    // With no child to keep or to end, a repeated start and a stop must still be accepted.
    stream.start(2);
    EXPECT_FALSE(stream.isRunning());
    stream.stop();
}

// The real helper, asked for the energy figure alone, gives this process one while a thread of it keeps a core busy.
TEST(TopStream, realHelperGivesThisProcessItsPower)
{
    std::atomic<bool> stop{false};
    std::thread busy([&stop] {
        // Relaxed order is enough, since the flag guards no other data.
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    TopStream stream(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-top"));
    stream.start(1);
    // The result is kept rather than asserted here: an ASSERT that failed would leave the test
    // with the thread still joinable, and its destructor would then terminate the program. A
    // helper that didn't start is not polled for.
    const bool powered = stream.isRunning() && test::pollFor([&] {
                             const auto table = stream.latest();
                             const auto me = table->find(getpid());
                             return me != table->end() && me->second.power >= 10.0;
                         });
    stop = true;
    busy.join();
    ASSERT_TRUE(powered) << "a busy core is at least 10% of one";
    const TopRow me = stream.latest()->at(getpid());
    EXPECT_EQ(me.memory, 0u) << "only the power is asked for";
    EXPECT_EQ(me.threads, 0);
    // PID 1 shows that the table isn't limited to the processes of this test.
    EXPECT_TRUE(stream.latest()->contains(1));
    stream.stop();
}
