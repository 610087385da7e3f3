// Process churn as a parallel build makes it, for the whole-app benchmarks: `churn <per second> <burst> <every> <life>`
// forks <per second> short-lived children a second, each living 50 ms to 1 s under a compiler's, an assembler's, a
// linker's or a shell's name, and every <every> seconds a burst of <burst> children that all end together <life>
// seconds later, so one tick sees them come and a later one sees them all gone. Prints "ready" once the first burst
// exists. Children die with it (and it with its own parent); they are reaped by the kernel, as SIGCHLD is ignored.
// Signals only its own children.
//
// The benchmark builds it itself (c++ -O2 -o churn churn.cpp).
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const char *const kNames[] = {"cc1plus", "as", "cc1plus", "ld", "sh", "cc1plus", "collect2", "cc1plus"};

// A child that takes a build tool's name, waits until `until` and ends.
void child(pid_t parent, const char *name, Clock::time_point until)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    prctl(PR_SET_NAME, name);
    std::this_thread::sleep_until(until);
    _exit(0);
}

bool spawn(pid_t parent, const char *name, Clock::time_point until)
{
    const pid_t pid = fork();
    if (pid == 0)
        child(parent, name, until);
    return pid > 0;
}

long argument(const char *text, long most)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 0 && value <= most ? value : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const long rate = argc == 5 ? argument(argv[1], 100'000) : -1;
    const long burst = argc == 5 ? argument(argv[2], 1'000'000) : -1;
    const long every = argc == 5 ? argument(argv[3], 3600) : -1;
    const long life = argc == 5 ? argument(argv[4], 3600) : -1;
    if (rate < 0 || burst < 0 || every < 1 || life < 0 || life >= every) {
        std::fprintf(stderr, "usage: churn <per second> <burst> <every seconds> <burst life seconds, below every>\n");
        return 2;
    }
    std::signal(SIGCHLD, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const pid_t parent = getpid();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> lifetime(50, 1000);
    std::uniform_int_distribution<std::size_t> name(0, std::size(kNames) - 1);

    // Short-lived children in steps of 10 ms, carrying the remainder so any rate comes out right.
    constexpr auto step = std::chrono::milliseconds(10);
    auto next = Clock::now();
    auto nextBurst = next;
    long owed = 0;
    bool told = false;
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextBurst) {
            const auto end = now + std::chrono::seconds(life);
            for (long i = 0; i < burst; ++i) {
                if (!spawn(parent, "cc1plus", end))
                    break;
            }
            nextBurst += std::chrono::seconds(every);
            if (!told) {
                std::printf("ready\n");
                std::fflush(stdout);
                told = true;
            }
        }
        owed += rate;
        for (; owed >= 100; owed -= 100)
            spawn(parent, kNames[name(rng)], Clock::now() + std::chrono::milliseconds(lifetime(rng)));
        next += step;
        std::this_thread::sleep_until(next);
    }
}
