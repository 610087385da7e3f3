/*
 * Runs the system's own backends on a real `sleep` child. A process is known by its pid and start
 * time together, so the tests act once with the sampled pair and once with the same pid and a
 * start time 60 seconds off, which must have no effect.
 */
#include "model/PrioritySetter.h"
#include "model/ProcessActionsBackend.h"
#include "platform/BackgroundPriority.h"
#include "platform/ProcessHandle.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

using namespace corvint;
using namespace corvint::test;

namespace {

ProcSample sampleOf(pid_t pid)
{
    ProcSample p;
    p.pid = pid;
    p.name = "sleep";
    p.startTime = ProcessHandle::open(pid).startTime();
    p.isCurrentUser = true;
    return p;
}

bool inIdleClass(pid_t pid)
{
    const auto state = BackgroundPriority::threadState(pid);
    // The class sits in the bits above the shift, so shifting drops the level below it. No state
    // counts as not idle.
    return state && (state->ioPriority >> BackgroundPriority::ioClassShift) == BackgroundPriority::ioClassIdle;
}

} // namespace

TEST(SystemBackends, aProcessRunsOnlyWithTheStartTimeItWasSampledWith)
{
    auto actions = ProcessActionsBackend::system();
    auto child = std::make_unique<Child>(std::vector<std::string>{"/bin/sleep", "30"});
    ASSERT_GT(child->pid(), 0);
    const ProcSample sample = sampleOf(child->pid());

    EXPECT_TRUE(actions->isRunning(sample));
    ProcSample later = sample;
    later.startTime += 60;
    EXPECT_FALSE(actions->isRunning(later)) << "another process with that pid";
    EXPECT_FALSE(actions->isRunningApp(sample)) << "it has no windows";

    // The sample outlives the child, so a pid and start time that matched before must now be
    // refused.
    child.reset();
    EXPECT_FALSE(actions->isRunning(sample));
}

TEST(SystemBackends, normalPriorityComesBackOnlyForTheProcessThatGotTheLowOne)
{
    auto priority = PrioritySetter::system();
    Child child({"/bin/sleep", "30"});
    ASSERT_GT(child.pid(), 0);
    const ProcSample sample = sampleOf(child.pid());
    // Without this, a child that started in the idle class would pass the next check unchanged.
    ASSERT_FALSE(inIdleClass(child.pid()));

    priority->setBackground(sample.pid, sample.startTime);
    EXPECT_TRUE(inIdleClass(child.pid()));

    // What a record of an earlier process with the same pid would reset: nothing here.
    priority->setNormal(sample.pid, sample.startTime - 60);
    EXPECT_TRUE(inIdleClass(child.pid()));

    priority->setNormal(sample.pid, sample.startTime);
    EXPECT_FALSE(inIdleClass(child.pid()));
}
