// Sleeping children for the whole-app benchmarks: `sleepers <count>` forks that many children that only wait, prints
// "ready <count>" once they all exist, and on SIGTERM, SIGINT or SIGHUP kills and reaps every one of them before it
// exits. A child dies with its parent, and it takes its own parent's end as a SIGTERM, so an interrupted run leaves
// none behind. Signals only its own children.
//
// The whole-app runs build it themselves (c++ -O2 -o sleepers sleepers.cpp), so a Release build without the
// benchmarks serves; the benchmarks' build makes it too (corvint_sleepers), for the sampler's pass.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

void endAll(const std::vector<pid_t> &children)
{
    for (const pid_t child : children)
        kill(child, SIGKILL);
    for (const pid_t child : children) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    char *end = nullptr;
    const long count = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
    if (argc != 2 || *end != '\0' || count < 0 || count > 4'000'000) {
        std::fprintf(stderr, "usage: sleepers <count>\n");
        return 2;
    }
    // Blocked before the first fork, so a signal that comes while they are made waits for sigwait below.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    const pid_t parent = getpid();
    std::vector<pid_t> children;
    children.reserve(std::size_t(count));
    for (long i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            for (;;)
                pause();
        }
        if (child < 0) {
            std::fprintf(stderr, "sleepers: fork failed after %zu children: %s\n", children.size(),
                         std::strerror(errno));
            endAll(children);
            return 1;
        }
        children.push_back(child);
    }
    std::printf("ready %ld\n", count);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    endAll(children);
    return 0;
}
