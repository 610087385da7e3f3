#include "launchctl/ToolRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvint {
namespace {

// The children of a process as the kernel lists them.
std::string childrenOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::string text;
    std::getline(file, text);
    return text;
}

// 'Z' for a process that has ended and waits to be reaped, 0 once it is gone.
char stateOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST(ToolRunner, aSigtermThatEndsTheStandInEndsTheProgramItRuns)
{
    // The app ends the stand-in's group when it quits; the program the stand-in runs sits in a group of its own and
    // must not be left behind (a service manager's tool spinning on a bad unit file would run on for good).
    const pid_t standIn = fork();
    ASSERT_GE(standIn, 0);
    if (standIn == 0) {
        ToolRunner::run("/bin/sleep", {"60"}, std::chrono::steady_clock::now() + std::chrono::seconds(60));
        _exit(0);
    }
    std::string children;
    for (int i = 0; i < 500 && children.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = childrenOf(standIn);
    }
    ASSERT_FALSE(children.empty()) << "the program never started";
    const pid_t program = std::stoi(children);

    ASSERT_EQ(kill(standIn, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(standIn, &status, 0), standIn);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "it still ends as SIGTERM says";

    char state = stateOf(program);
    for (int i = 0; i < 1000 && state != 0 && state != 'Z'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = stateOf(program);
    }
    if (state != 0 && state != 'Z')
        kill(program, SIGKILL); // leave nothing behind, then fail
    EXPECT_TRUE(state == 0 || state == 'Z') << "the program it ran is still running";
}

} // namespace
} // namespace corvint
