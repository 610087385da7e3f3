#include "platform/ProcessPriority.h"

#include "support/Processes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <sstream>
#include <sys/resource.h>

using namespace corvint;

namespace {

// Lowers and then raises the priority of this process, which has two threads; what every thread had after each step.
std::string lowerThenRaiseOwnThreads()
{
    std::promise<void> release;
    std::thread second([future = release.get_future()]() mutable { future.wait(); });
    std::ostringstream out;
    for (const int nice : {5, 0}) {
        out << "setNice(" << nice << ")=" << ProcessPriority::setNice(::getpid(), nice) << ":";
        for (const qint32 tid : ProcessPriority::threadIds(::getpid()))
            out << " " << ::getpriority(PRIO_PROCESS, id_t(tid));
        out << "; ";
    }
    release.set_value();
    second.join();
    return out.str();
}

} // namespace

TEST(ProcessPriority, everyThreadGetsTheNiceValue)
{
    if (::geteuid() == 0) {
        EXPECT_EQ(test::runForked(lowerThenRaiseOwnThreads), "setNice(5)=0: 5 5; setNice(0)=0: 0 0; ");
    }
    // Without privilege the priority can be lowered but not raised again.
    EXPECT_EQ(test::runUnprivileged(lowerThenRaiseOwnThreads),
              "setNice(5)=0: 5 5; setNice(0)=" + std::to_string(EACCES) + ": 5 5; ");
}

TEST(ProcessPriority, threadsAndRefusals)
{
    test::Child child({"/bin/sleep", "30"});
    EXPECT_EQ(ProcessPriority::threadIds(child.pid()), std::vector<qint32>{child.pid()});
    EXPECT_TRUE(ProcessPriority::threadIds(0x7ffffff0).empty());
    EXPECT_EQ(ProcessPriority::setNice(0x7ffffff0, 3), ESRCH);
    // 0 would name this very process.
    EXPECT_EQ(ProcessPriority::setNice(0, 3), EINVAL);
    EXPECT_EQ(ProcessPriority::setNice(1, 3), EINVAL);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 0);
}
