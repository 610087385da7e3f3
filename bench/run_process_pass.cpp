// The per-process sampler's pass per process at a few process counts of the whole machine (3,000 and 30,000 unless
// told), made up with sleeping children of the sleepers program. At each count the passes run twice: reading every
// process whole, as every pass did before a process that hasn't run since its last read was taken as that read found
// it, and then as the sampler reads at a 1 s tick. The figures are the pass's processor time on its own thread (user
// and system, so the kernel's work on /proc counts too), which holds up while other programs load the machine, and its
// wall time; then each way's cost per process at the largest count against the smallest.
//
// Usage: corvint_run_process_pass [--counts 3000,30000] [--passes N]
//
// The children end with each count, and with this program; where the kernel refuses that many processes (pid_max, the
// user's limit) the run stops with the reason.

#include "core/ProcessSampler.h"

#include <QCoreApplication>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace corvint;

namespace {

// The sleeping children of one count: the sleepers program (bench/lib/sleepers.cpp), started for the count and ended
// with its children before the next one. It is small, so its forks copy little; it ends them when this program ends.
class Sleepers {
public:
    explicit Sleepers(long count)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string countText = std::to_string(count);
        char program[] = CORVINT_SLEEPERS;
        char *const args[] = {program, const_cast<char *>(countText.c_str()), nullptr};
        if (::posix_spawn(&m_pid, program, &actions, nullptr, args, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // "ready <count>" once they all exist; nothing when it couldn't make them (it says why on stderr).
        char line[64] = {};
        std::size_t used = 0;
        while (m_pid > 0 && used + 1 < sizeof line && ::read(out[0], line + used, 1) == 1 && line[used] != '\n')
            ++used;
        ::close(out[0]);
        if (std::strncmp(line, "ready ", 6) == 0)
            m_children = std::strtol(line + 6, nullptr, 10);
    }
    ~Sleepers()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM); // it ends its children and itself
        ::waitpid(m_pid, nullptr, 0);
    }
    Sleepers(const Sleepers &) = delete;
    Sleepers &operator=(const Sleepers &) = delete;

    // How many it made; none when it failed.
    long children() const { return m_children; }

private:
    pid_t m_pid = -1;
    long m_children = -1;
};

long processesNow()
{
    long count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        count += !name.empty() && name.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
    }
    return count;
}

double threadSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Passes {
    std::size_t processes = 0;
    double cpuMs = 0;  // per pass
    double wallMs = 0; // per pass
    double reused = 0; // processes taken as last read, per pass

    double cpuUsPerProcess() const { return processes ? cpuMs * 1000 / static_cast<double>(processes) : 0; }
};

// `passes` warm passes, a simulated second apart (the first, which reads every process's facts for the first time,
// is not counted), with a quarter second between them for the machine's processes to run as they would.
Passes measure(int passes, bool whole)
{
    ProcessSampler sampler;
    EfficiencyRegistry registry;
    Date now = 1000;
    sampler.sample(now, {}, {}, {}, registry);
    Passes out;
    for (int i = 0; i < passes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        now += 1;
        const double cpu = threadSeconds();
        const auto wall = std::chrono::steady_clock::now();
        const std::vector<ProcSample> samples = sampler.sample(now, {}, {}, {}, registry, std::nullopt, whole);
        out.wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
        out.cpuMs += (threadSeconds() - cpu) * 1000;
        out.processes = samples.size();
        out.reused += static_cast<double>(sampler.reusedLastPass());
    }
    out.cpuMs /= passes;
    out.wallMs /= passes;
    out.reused /= passes;
    return out;
}

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<long> counts{3000, 30000};
    int passes = 8;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--counts" && i + 1 < args.size()) {
            counts.clear();
            for (const QString &count : args[++i].split(u','))
                counts.push_back(count.toLong());
        } else if (args[i] == u"--passes" && i + 1 < args.size()) {
            passes = std::max(2, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: %s [--counts 3000,30000] [--passes N]\n", argv[0]);
            return 2;
        }
    }

    struct Row {
        long target;
        Passes whole, asSampled;
    };
    std::vector<Row> rows;
    // Each count's figures as soon as they are known, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%u logical processors; %d warm passes each way\n", std::thread::hardware_concurrency(), passes);
    for (const long target : counts) {
        const Sleepers sleepers(std::max(0L, target - processesNow()));
        if (sleepers.children() < 0) {
            std::fprintf(stderr, "couldn't make the processes for %ld\n", target);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Row row{target, measure(passes, true), measure(passes, false)};
        std::printf("\n== %zu processes (asked for %ld), load %.1f ==\n", row.asSampled.processes, target,
                    loadAverage());
        for (const auto &[label, p] : {std::pair<const char *, const Passes &>{"every process read whole", row.whole},
                                       {"as sampled at a 1 s tick", row.asSampled}}) {
            std::printf("  %-26s %8.2f ms processor (%6.2f us a process)  %8.2f ms wall  %7.0f taken as read\n", label,
                        p.cpuMs, p.cpuUsPerProcess(), p.wallMs, p.reused);
        }
        rows.push_back(row);
    }
    if (rows.size() >= 2) {
        const Row &small = rows.front();
        const Row &large = rows.back();
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("\nper process at %zu against %zu:  every process read whole %.2fx   as sampled %.2fx\n",
                    large.asSampled.processes, small.asSampled.processes,
                    ratio(large.whole.cpuUsPerProcess(), small.whole.cpuUsPerProcess()),
                    ratio(large.asSampled.cpuUsPerProcess(), small.asSampled.cpuUsPerProcess()));
    }
    return 0;
}
