/*
 * Drives a repeating timer through a hand-moved clock and checks when its handler fires. The
 * fixture notes the time since start of each firing, so a fixture test is a script of clock steps
 * followed by a comparison with the expected milliseconds. Moving the clock alone runs nothing;
 * the executor fires what is due when it is run or advanced. The last test runs a timer on a real
 * serial queue instead.
 */
#include "core/RepeatingTimer.h"
#include "core/ManualExecutor.h"
#include "core/SerialQueue.h"

#include <gtest/gtest.h>

#include <future>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

struct RepeatingTimerTest : ::testing::Test {
    ManualClock clock;
    ManualExecutor executor{clock};
    MonoTime start = clock.monotonic();
    std::vector<std::chrono::milliseconds> firings;
    std::function<void()> extra;
    // Declared last because the handler uses the clock, the firings and extra: members are
    // destroyed in reverse order, so the timer goes before them.
    RepeatingTimer timer{executor, 500ms, 50ms, [this] {
                             firings.push_back(
                                 std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - start));
                             if (extra)
                                 extra();
                         }};

    std::vector<std::chrono::milliseconds> ms(std::initializer_list<int> values)
    {
        std::vector<std::chrono::milliseconds> out;
        for (int v : values)
            out.emplace_back(v);
        return out;
    }
};

} // namespace

TEST_F(RepeatingTimerTest, firesAtOnceThenOnAFixedGrid)
{
    EXPECT_FALSE(timer.isRunning());
    executor.advance(2s);
    EXPECT_TRUE(firings.empty()) << "a timer does not start by itself";

    // The clock already stands at 2 s here, so the zero point is moved; without this the first
    // firing would be noted as 2000 instead of 0.
    start = clock.monotonic();
    timer.start();
    EXPECT_TRUE(timer.isRunning());
    executor.advance(1600ms);
    EXPECT_EQ(firings, ms({0, 500, 1000, 1500}));
    EXPECT_EQ(timer.leeway(), 50ms);
}

TEST_F(RepeatingTimerTest, aBusyExecutorMergesMissedFiringsIntoOneAndKeepsTheGrid)
{
    timer.start();
    executor.runDue();
    // The executor is held up for 1.3 s: the firings due at 500 and 1000 ms come as one, the grid holds at 1500.
    clock.advance(1300ms);
    executor.runDue();
    executor.advance(700ms);
    EXPECT_EQ(firings, ms({0, 1300, 1500, 2000}));
}

TEST_F(RepeatingTimerTest, aHandlerThatOutrunsItsIntervalGetsOneCatchUpFiring)
{
    int calls = 0;
    extra = [&] {
        if (++calls == 2)
            clock.advance(1200ms); // this firing's work takes 2.4 intervals
    };
    timer.start();
    executor.advance(2600ms);
    // Fired at 500 and finished at 1700: the points 1000 and 1500 make one firing at 1700, then 2000, 2500.
    EXPECT_EQ(firings, ms({0, 500, 1700, 2000, 2500}));
}

TEST_F(RepeatingTimerTest, restartFiresAtOnceWithTheNewInterval)
{
    timer.start();
    executor.advance(700ms);
    timer.restart(200ms);
    EXPECT_EQ(timer.interval(), 200ms);
    executor.advance(500ms);
    EXPECT_EQ(firings, ms({0, 500, 700, 900, 1100}));

    timer.start();
    timer.start();
    executor.runDue();
    EXPECT_EQ(firings.size(), 6u) << "a second start replaces the first run, it does not add one";
}

TEST_F(RepeatingTimerTest, stopHoldsEvenFromTheHandlerAndDestructionEndsFirings)
{
    extra = [&] {
        if (firings.size() == 2)
            timer.stop();
    };
    timer.start();
    executor.advance(3s);
    EXPECT_EQ(firings, ms({0, 500}));
    EXPECT_FALSE(timer.isRunning());

    int late = 0;
    {
        RepeatingTimer shortLived(executor, 100ms, 0ms, [&] { ++late; });
        shortLived.start();
        executor.runDue();
    }
    executor.advance(1s);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(RepeatingTimer, runsOnASerialQueue)
{
    SerialQueue queue(QStringLiteral("corvint.test"));
    std::promise<void> thirdFiring;
    int count = 0;
    RepeatingTimer timer(queue, 5ms, 1ms, [&] {
        // A promise takes its value once and a second set_value throws, so the test is for exactly
        // 3 while later firings just count on.
        if (++count == 3)
            thirdFiring.set_value();
    });
    // The timer is started on the queue its handler runs on; count needs no lock, since this
    // thread does not touch it.
    queue.post([&] { timer.start(); });
    thirdFiring.get_future().wait();
    queue.sync([&] { timer.stop(); });
    EXPECT_FALSE(timer.isRunning());
}
