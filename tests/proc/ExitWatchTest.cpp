#include "proc/ExitWatch.h"
#include "proc/ProcDir.h"
#include "support/DescriptorLimitGuard.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace corvint;

namespace {

// The lowest descriptor number free now.
int lowestFreeDescriptor()
{
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

} // namespace

// A watch is held only from the poll after it was opened, until its process ends: ended (a zombie not yet reaped)
// the very next poll drops it, and its descriptor leaves the budget.
TEST(ExitWatch, aProcessIsHeldUntilThePollAfterItEnds)
{
    test::Child child({"/bin/sleep", "30"});
    ASSERT_GT(child.pid(), 0);
    const int keptBefore = ProcDir::keptFileCount();
    ExitWatch watch;
    if (!watch.add(child.pid()))
        GTEST_SKIP() << "no process descriptors here";
    EXPECT_TRUE(watch.add(child.pid())) << "already watched";
    EXPECT_EQ(watch.size(), 1u);
    EXPECT_EQ(ProcDir::keptFileCount(), keptBefore + 1);
    EXPECT_FALSE(watch.holds(child.pid())) << "no poll since it was opened";
    watch.poll();
    EXPECT_TRUE(watch.holds(child.pid()));
    watch.poll();
    EXPECT_TRUE(watch.holds(child.pid())) << "still live";

    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
    watch.poll();
    EXPECT_FALSE(watch.holds(child.pid())) << "ended";
    EXPECT_EQ(watch.size(), 0u);
    EXPECT_EQ(ProcDir::keptFileCount(), keptBefore);
}

// The set holds at most its bound, and every watch counts in the kept-file budget: past either, a watch is refused
// (and the caller reads the process as it would without one). Dropped watches give their places back.
TEST(ExitWatch, theSetStaysWithinItsBoundAndTheBudget)
{
    const pid_t self = ::getpid();
    {
        ExitWatch watch(2);
        test::Child a({"/bin/sleep", "30"});
        test::Child b({"/bin/sleep", "30"});
        ASSERT_TRUE(a.pid() > 0 && b.pid() > 0);
        if (!watch.add(a.pid()))
            GTEST_SKIP() << "no process descriptors here";
        EXPECT_TRUE(watch.add(b.pid()));
        EXPECT_FALSE(watch.add(self)) << "past the bound";
        watch.keepOnly([&](std::int32_t pid) { return pid == b.pid(); });
        EXPECT_EQ(watch.size(), 1u);
        EXPECT_TRUE(watch.add(self)) << "room again";
        watch.remove(self);
        watch.poll();
        EXPECT_TRUE(watch.holds(b.pid()));
        EXPECT_FALSE(watch.holds(a.pid()));
    }

    const int keptBefore = ProcDir::keptFileCount();
    {
        test::DescriptorLimitGuard limit;
        // A budget of 8 more than is kept now, under a limit that leaves descriptors free beyond it.
        const int budget = keptBefore + 8;
        if (!limit.setSoft(static_cast<rlim_t>(4 * budget)) || lowestFreeDescriptor() + 8 >= 4 * budget)
            GTEST_SKIP() << "the descriptor limit can't be set here";
        ProcDir::refreshKeptFileBudget();
        std::vector<std::unique_ptr<ExitWatch>> watches;
        for (int i = 0; i < 9; ++i)
            watches.push_back(std::make_unique<ExitWatch>());
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(watches[static_cast<std::size_t>(i)]->add(self)) << i;
        EXPECT_FALSE(watches[8]->add(self)) << "the budget is full";
        EXPECT_EQ(ProcDir::keptFileCount(), budget);
        watches[0]->clear();
        EXPECT_TRUE(watches[8]->add(self)) << "a place given back";
    }
    ProcDir::refreshKeptFileBudget();
    EXPECT_EQ(ProcDir::keptFileCount(), keptBefore);
}

// A pid with no process and a program out of descriptors are refused without a watch or a place in the budget.
TEST(ExitWatch, aProcessThatCantBeWatchedIsNotHeld)
{
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const int keptBefore = ProcDir::keptFileCount();
    ExitWatch watch;
    EXPECT_FALSE(watch.add(ended)) << "reaped";
    EXPECT_FALSE(watch.add(0));
    EXPECT_FALSE(watch.add(-1));
    {
        test::DescriptorLimitGuard limit;
        if (!limit.setSoft(static_cast<rlim_t>(lowestFreeDescriptor())))
            GTEST_SKIP() << "the descriptor limit can't be set here";
        EXPECT_FALSE(watch.add(::getpid())) << "no descriptor left";
    }
    EXPECT_EQ(watch.size(), 0u);
    EXPECT_EQ(ProcDir::keptFileCount(), keptBefore);
    watch.poll();
    EXPECT_TRUE(watch.add(::getpid())) << "descriptors free again";
}
