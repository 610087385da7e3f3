/*
 * Feeds the sampler canned counter listings, then fake helper programs, and checks the rates and
 * totals it derives. Each sample call passes a time in seconds and asks its runner for one output.
 * A run that succeeds replaces the totals and the last time, and its rates come from the
 * difference to the previous successful run; a failed run leaves totals and last time alone. The
 * later tests use runners that start a process, either for each sample or kept between samples.
 */
#include "core/NetTopSampler.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <deque>

using namespace corvint;

namespace {

// Answers each run with the next canned output; nothing stands for a run that failed.
struct CannedRuns {
    std::deque<std::optional<QString>> outputs;
    int runs = 0;

    NetTopSampler::Runner runner()
    {
        // The closure holds a pointer to this object, so the object must outlive the sampler; the
        // tests declare it first for that reason.
        return [this]() -> std::optional<QString> {
            ++runs;
            // Running out of outputs counts as a failed run, just like an explicit nothing in the
            // queue.
            if (outputs.empty())
                return std::nullopt;
            auto out = outputs.front();
            outputs.pop_front();
            return out;
        };
    }
};

} // namespace

TEST(NetTopSampler, ratesFromTheDifferenceOfTwoRuns)
{
    CannedRuns canned;
    canned.outputs = {
        QStringLiteral(",bytes_in,bytes_out,\na.1,1000,500,\nb.2,100,100,\nc.3,50,50,\nd.4,900,10,\n"),
        // 2 s later: 1 received 2000 and sent 100; 2 didn't change; 3 is gone; 4's received count went down (a
        // closed socket) while it sent 30; 5 is new.
        QStringLiteral(",bytes_in,bytes_out,\na.1,3000,600,\nb.2,100,100,\nd.4,20,40,\ne.5,7,7,\n"),
    };
    NetTopSampler net(canned.runner());

    net.sample(100.0);
    EXPECT_TRUE(net.rates().empty()) << "the first run only records counters";
    EXPECT_EQ(net.totals().at(1), (NetBytes{1000, 500}));
    EXPECT_EQ(net.lastTime(), 100.0);

    net.sample(102.0);
    // Over 2 s, pid 1 gets (3000 - 1000) / 2 = 1000 in and (600 - 500) / 2 = 50 out. Pid 4's
    // received count fell from 900 to 20, which gives 0 instead of a negative rate, while its sent
    // count gives (40 - 10) / 2 = 15. Pid 2 has no entry because nothing moved, and pid 5 has none
    // because it has no earlier counters.
    EXPECT_EQ(net.rates(), (NetRates{{1, NetRate{1000, 50}}, {4, NetRate{0, 15}}}));
    EXPECT_EQ(net.totals(), (NetCounters{{1, {3000, 600}}, {2, {100, 100}}, {4, {20, 40}}, {5, {7, 7}}}))
        << "a new process has totals at once";
    EXPECT_EQ(canned.runs, 2);
}

TEST(NetTopSampler, closeRunsDivideByAQuarterSecond)
{
    CannedRuns canned;
    canned.outputs = {QStringLiteral("a.1,0,0,\n"), QStringLiteral("a.1,100,0,\n"), QStringLiteral("a.1,200,0,\n")};
    NetTopSampler net(canned.runner());
    net.sample(10.0);
    // Only 0.1 s has passed, but 100 bytes are divided by the 0.25 s minimum, giving 400 rather
    // than 1000.
    net.sample(10.1);
    EXPECT_EQ(net.rates().at(1).inRate, 400.0);
    // A clock that stepped back gives a negative interval; it is raised to the minimum too.
    net.sample(9.0);
    EXPECT_EQ(net.rates().at(1).inRate, 400.0);
}

TEST(NetTopSampler, failedRunsChangeNothingAndEmptyOutputEmptiesTheMaps)
{
    CannedRuns canned;
    canned.outputs = {QStringLiteral("a.1,100,100,\n"), std::nullopt, QStringLiteral("a.1,300,100,\n"),
                      QStringLiteral("garbage\n"), QStringLiteral("a.1,400,100,\n")};
    NetTopSampler net(canned.runner());
    net.sample(0.0);
    net.sample(1.0); // failed launch: the next run measures against the run at 0 s
    EXPECT_EQ(net.lastTime(), 0.0);
    EXPECT_EQ(net.totals().at(1), (NetBytes{100, 100}));
    // (300 - 100) / (2 - 0) = 100. Had the failed run moved the last time to 1 s, the result would
    // be 200.
    net.sample(2.0);
    EXPECT_EQ(net.rates(), (NetRates{{1, NetRate{100, 0}}}));

    // Unlike a failed launch, this is a successful run with no processes in it, so it clears the
    // maps and still moves the last time.
    net.sample(3.0); // ran, but printed nothing usable
    EXPECT_TRUE(net.rates().empty());
    EXPECT_TRUE(net.totals().empty());
    EXPECT_EQ(net.lastTime(), 3.0);
    net.sample(4.0);
    EXPECT_TRUE(net.rates().empty()) << "pid 1 is new again after the empty run";
    EXPECT_EQ(net.totals().at(1), (NetBytes{400, 100}));
}

TEST(NetTopSampler, resetKeepsTotalsUntilTheNextRun)
{
    CannedRuns canned;
    canned.outputs = {QStringLiteral("a.1,100,100,\n"), QStringLiteral("a.1,200,200,\n"),
                      QStringLiteral("a.1,300,300,\n"), QStringLiteral("a.1,400,400,\n")};
    NetTopSampler net(canned.runner());
    net.sample(0.0);
    net.sample(1.0);
    ASSERT_FALSE(net.rates().empty());

    // Drops the rates and the last time but keeps the totals, so totals can still be shown while
    // there is no baseline for rates.
    net.reset();
    EXPECT_TRUE(net.rates().empty());
    EXPECT_FALSE(net.lastTime().has_value());
    EXPECT_EQ(net.totals().at(1), (NetBytes{200, 200}));

    net.sample(2.0);
    EXPECT_TRUE(net.rates().empty()) << "the first run after a reset gives no rates";
    EXPECT_EQ(net.totals().at(1), (NetBytes{300, 300}));
    // The baseline is the run at 2 s, after the reset: (400 - 300) / 1 = 100 each way.
    net.sample(3.0);
    EXPECT_EQ(net.rates(), (NetRates{{1, NetRate{100, 100}}}));
}

TEST(NetTopSampler, runsTheHelperWithItsArguments)
{
    NetTopSampler net(
        NetTopSampler::programRunner(QStringLiteral(CORVINT_FIXTURES "/nettop/fake-nettop"), test::patience));
    net.sample(1.0);
    // The fake prints its recorded run only when given exactly the helper's arguments.
    EXPECT_EQ(net.totals().at(1234), (NetBytes{99887766, 5544332}));
    EXPECT_EQ(net.totals().size(), 4u);

    NetTopSampler missing(NetTopSampler::programRunner(QStringLiteral("/nonexistent/corvint-nettop")));
    missing.sample(1.0);
    EXPECT_FALSE(missing.lastTime().has_value()) << "a launch failure changes nothing";
}

TEST(NetTopSampler, aHungHelperIsEndedAndCountsAsFailed)
{
    const QString fake = QStringLiteral(CORVINT_FIXTURES "/nettop/fake-nettop");
    // The first sample runs normally, to leave totals that the hung run must not disturb. The
    // variable is set just around the second sample, since a process takes its environment when it
    // starts.
    NetTopSampler net(NetTopSampler::programRunner(fake, std::chrono::milliseconds(1500)));
    net.sample(1.0);
    ASSERT_EQ(net.totals().size(), 4u);

    ::setenv("CORVINT_FAKE_NETTOP_HANG", "1", 1);
    net.sample(2.0); // returns once the helper has been ended
    ::unsetenv("CORVINT_FAKE_NETTOP_HANG");
    EXPECT_EQ(net.lastTime(), 1.0);
    EXPECT_EQ(net.totals().size(), 4u);
}

TEST(NetTopSampler, aKeptHelperAnswersEachRequestAndIsReplacedWhenItStalls)
{
    const QString fake = QStringLiteral(CORVINT_FIXTURES "/nettop/fake-nettop");
    const QTemporaryDir dir;
    // The file doesn't exist yet; creating and removing it later switches the stall on and off. A
    // running helper wouldn't see a change to our environment, so the variable names a path and is
    // set before the runner is made.
    const QString stall = dir.filePath(QStringLiteral("stall"));
    ::setenv("CORVINT_FAKE_NETTOP_STALL", stall.toLocal8Bit().constData(), 1);
    NetTopSampler net(NetTopSampler::requestRunner(fake, std::chrono::milliseconds(1500)));
    net.sample(1.0);
    ASSERT_EQ(net.totals().size(), 4u);
    EXPECT_EQ(net.totals().at(1234), (NetBytes{99887766, 5544332}));
    net.sample(2.0);
    EXPECT_EQ(net.lastTime(), 2.0);

    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(stall).open(QIODevice::WriteOnly);
    net.sample(3.0);
    EXPECT_EQ(net.lastTime(), 2.0) << "no answer in time";
    QFile::remove(stall);
    // The last time moves from 2 to 4, so one stalled request costs that sample alone and doesn't
    // disable the runner.
    net.sample(4.0);
    EXPECT_EQ(net.lastTime(), 4.0) << "a new helper answers";
    EXPECT_EQ(net.totals().size(), 4u);
    ::unsetenv("CORVINT_FAKE_NETTOP_STALL");
}

TEST(NetTopSampler, aHelperThatTakesNoRequestsIsRunOncePerSample)
{
    const QString fake = QStringLiteral(CORVINT_FIXTURES "/nettop/fake-nettop");
    ::setenv("CORVINT_FAKE_NETTOP_ONCE_ONLY", "1", 1);
    // The runner starts out wanting a kept helper; with one that won't take requests, both samples
    // must still get an answer.
    NetTopSampler net(NetTopSampler::requestRunner(fake, test::patience));
    net.sample(1.0);
    net.sample(2.0);
    ::unsetenv("CORVINT_FAKE_NETTOP_ONCE_ONLY");
    EXPECT_EQ(net.lastTime(), 2.0);
    EXPECT_EQ(net.totals().size(), 4u);

    // When the program can't be started at all, there is nothing to fall back on, and the sample
    // counts as failed.
    NetTopSampler missing(NetTopSampler::requestRunner(QStringLiteral("/nonexistent/corvint-nettop")));
    missing.sample(1.0);
    EXPECT_FALSE(missing.lastTime().has_value());
}
