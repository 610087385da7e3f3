#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace corvint;

namespace {

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "corvint_platform_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

TEST(QuitSignalsTest, EachSignalBecomesOneCallOnTheEventLoop)
{
    application();
    std::vector<int> received;
    {
        QuitSignals handlers([&](int signal) { received.push_back(signal); });
        ASSERT_TRUE(handlers.isInstalled());
        QuitSignals second([](int) {});
        EXPECT_FALSE(second.isInstalled()) << "one owner of the handlers at a time";

        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(received.empty()) << "nothing runs inside the signal handler";
        const QDeadlineTimer deadline(3000);
        while (received.size() < 3 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));

    // Gone, it leaves the default dispositions behind.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
