/*
 * Raises real termination signals in the test process and checks that they come out as ordinary
 * calls once the event loop turns, in the order raised, and that the default disposition returns
 * when the owner is destroyed.
 */
#include "platform/QuitSignals.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace corvint;

namespace {

TEST(QuitSignalsTest, EachSignalBecomesOneCallOnTheEventLoop)
{
    test::ensureCoreApplication();
    std::vector<int> received;
    {
        QuitSignals handlers([&](int signal) { received.push_back(signal); });
        ASSERT_TRUE(handlers.isInstalled());
        QuitSignals second([](int) {});
        EXPECT_FALSE(second.isInstalled()) << "one owner of the handlers at a time";

        // Without installed handlers the first raise would end the test process, hence the
        // assertion on isInstalled above.
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(received.empty()) << "nothing runs inside the signal handler";
        test::waitUntil([&] { return received.size() >= 3; });
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));

    // Gone, it leaves the default dispositions behind.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
