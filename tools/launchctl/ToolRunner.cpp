#include "launchctl/ToolRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace corvint::ToolRunner {

namespace {

std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> out;
    out.reserve(texts.size() + 1);
    for (std::string &text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// The process group of the program now running. It sits in a group of its own, so a SIGTERM that ends this program
// (the app quitting while a load waits on it) would leave it running; the handler ends it first.
volatile std::sig_atomic_t g_running = 0;

extern "C" void endRunningThenSelf(int signal)
{
    if (const pid_t group = g_running; group > 0)
        kill(-group, SIGKILL);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void endRunningOnTerm()
{
    struct sigaction current {};
    if (sigaction(SIGTERM, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return; // ignored, or ours already
    struct sigaction ending {};
    ending.sa_handler = endRunningThenSelf;
    sigemptyset(&ending.sa_mask);
    sigaction(SIGTERM, &ending, nullptr);
}

} // namespace

Answer run(const std::string &program, const std::vector<std::string> &arguments,
           std::chrono::steady_clock::time_point deadline, const std::vector<std::string> &environment)
{
    Answer answer;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return answer;

    std::vector<std::string> argvTexts{program};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envTexts = environment;
    std::vector<char *> argv = pointers(argvTexts);
    std::vector<char *> envp = pointers(envTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a deadline ends whatever it started too.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A SIGTERM between the start and the note of its group waits until the note is made; the program itself starts
    // with nothing blocked.
    endRunningOnTerm();
    sigset_t term;
    sigset_t before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    sigprocmask(SIG_BLOCK, &term, &before);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                    environment.empty() ? environ : envp.data());
    if (spawned == 0)
        g_running = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        answer.output = "couldn't run " + program;
        return answer;
    }

    char buffer[4096];
    for (;;) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            answer.timedOut = true;
            break;
        }
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // systemd's answers are small; a runaway writer is cut off rather than filling memory.
        if (answer.output.size() < 16 * 1024 * 1024)
            answer.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    if (answer.timedOut)
        kill(-pid, SIGKILL);

    // A program that closed its output may still run; it too is bounded by the deadline.
    int waitStatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &waitStatus, answer.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (done == 0) {
            if (remainingMs(deadline) == 0) {
                answer.timedOut = true;
                kill(-pid, SIGKILL);
            } else {
                usleep(10'000);
            }
        }
    }
    g_running = 0;
    if (answer.timedOut)
        answer.status = -1;
    else if (WIFEXITED(waitStatus))
        answer.status = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        answer.status = 128 + WTERMSIG(waitStatus);
    return answer;
}

} // namespace corvint::ToolRunner
