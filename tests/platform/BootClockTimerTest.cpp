#include "platform/BootClockTimer.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QPointer>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvint;
using namespace std::chrono_literals;

TEST(BootClockTimer, waitIsClampedToADayAndAMinute)
{
    const std::pair<double, double> cases[] = {
        {1000 + 30, 30},
        {1000, 0},
        {900, 0},
        {1000 + 86'460, 86'460},
        {1000 + 10 * 86'400, 86'460},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 86'460},
    };
    for (const auto &[date, wait] : cases)
        EXPECT_EQ(BootClockTimer::waitUntil(date, 1000), wait) << date;
}

TEST(BootClockTimer, firesOnceForAShortWaitOnTheBootClock)
{
    test::ensureCoreApplication();
    int fired = 0;
    QPointer<BootClockTimer> timer = new BootClockTimer(0.05, [&] { ++fired; });
    ASSERT_GE(timer->descriptor(), 0);
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(timer->descriptor()));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("clockid: 7")) << "CLOCK_BOOTTIME keeps counting through a sleep";
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(test::waitUntil([&] { return fired > 0; }));
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return timer.isNull();
    })) << "it deletes itself";
    test::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(fired, 1);
}

TEST(BootClockTimer, aPastDateRunsAtTheNextTurnNotInside)
{
    test::ensureCoreApplication();
    int fired = 0;
    new BootClockTimer(BootClockTimer::waitUntil(10, 1000), [&] { ++fired; });
    EXPECT_EQ(fired, 0) << "never from inside the call that made it";
    QCoreApplication::processEvents();
    EXPECT_TRUE(test::waitUntil([&] { return fired == 1; }));
}

TEST(BootClockTimer, deletedBeforeItFiresRunsNothing)
{
    test::ensureCoreApplication();
    int fired = 0;
    delete new BootClockTimer(0.01, [&] { ++fired; });
    test::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(fired, 0);
}
