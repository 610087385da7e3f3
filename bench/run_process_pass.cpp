// The per-process sampler's pass per process at a few process counts of the whole machine (3,000 and 30,000 unless
// told), made up with sleeping children of a small spawner. At each count the passes run twice: reading every process
// whole, as every pass did before a process that hasn't run since its last read was taken as that read found it, and
// then as the sampler reads at a 1 s tick. The figures are the pass's processor time on its own thread (user and
// system, so the kernel's work on /proc counts too), which holds up while other programs load the machine, and its
// wall time; then each way's cost per process at the largest count against the smallest.
//
// Usage: corvint_run_process_pass [--counts 3000,30000] [--passes N]
//
// The children are forked before anything else is made, from processes that hold little memory, and end with this
// program; where the kernel refuses more processes (pid_max, the user's limit) the count reached is the one reported.

#include "core/ProcessSampler.h"

#include <QCoreApplication>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

using namespace corvint;

namespace {

// A child that forks sleeping children on request; they and it end when this program does.
class Spawner {
public:
    Spawner()
    {
        int toChild[2], toParent[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(toParent, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Its own copy of the ends this program keeps would hold the pipe open: it would never see the end.
            ::close(toChild[1]);
            ::close(toParent[0]);
            serve(toChild[0], toParent[1]);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        m_to = toChild[1];
        m_from = toParent[0];
    }
    ~Spawner()
    {
        if (m_to >= 0)
            ::close(m_to); // it ends its children and itself
        if (m_from >= 0)
            ::close(m_from);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    Spawner(const Spawner &) = delete;
    Spawner &operator=(const Spawner &) = delete;

    bool started() const { return m_pid > 0 && m_to >= 0; }

    // Brings its children to `count`; how many it has then.
    long setChildren(long count)
    {
        long have = -1;
        if (::write(m_to, &count, sizeof count) != sizeof count || ::read(m_from, &have, sizeof have) != sizeof have)
            return -1;
        m_children = have;
        return have;
    }
    long children() const { return m_children; }

private:
    // Children come in groups, each forked by a process of its own (counted among them), so that several fork at once:
    // a fork costs milliseconds of the kernel's time on a loaded machine. A group's children end with it.
    static constexpr long forkers = 8;
    struct Group {
        pid_t pid;
        long processes;
    };

    // System calls only: a fork's child.
    [[noreturn]] static void serve(int in, int out)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        static Group groups[4096];
        long groupCount = 0;
        long have = 0;
        long want = 0;
        while (::read(in, &want, sizeof want) == sizeof want) {
            // Too many: whole groups end, the newest first, and what that leaves short is made up below.
            while (have > want && groupCount > 0) {
                const Group &group = groups[--groupCount];
                ::kill(group.pid, SIGKILL);
                ::waitpid(group.pid, nullptr, 0);
                have -= group.processes;
            }
            int reports[2];
            if (have < want && ::pipe2(reports, O_CLOEXEC) == 0) {
                const long missing = want - have;
                long started = 0;
                for (long i = 0; i < forkers && groupCount < static_cast<long>(std::size(groups)); ++i) {
                    const long share = missing / forkers + (i < missing % forkers ? 1 : 0);
                    if (share == 0)
                        continue;
                    const pid_t group = ::fork();
                    if (group == 0)
                        forkGroup(share, reports[1]);
                    if (group < 0)
                        break;
                    groups[groupCount++] = {group, 0};
                    ++started;
                }
                ::close(reports[1]);
                for (long i = 0; i < started; ++i) {
                    Group made{};
                    if (::read(reports[0], &made, sizeof made) != sizeof made)
                        break;
                    for (long g = 0; g < groupCount; ++g) {
                        if (groups[g].pid == made.pid)
                            groups[g].processes = made.processes;
                    }
                    have += made.processes;
                }
                ::close(reports[0]);
            }
            if (::write(out, &have, sizeof have) != sizeof have)
                break;
        }
        for (long g = 0; g < groupCount; ++g)
            ::kill(groups[g].pid, SIGKILL);
        for (long g = 0; g < groupCount; ++g)
            ::waitpid(groups[g].pid, nullptr, 0);
        ::_exit(0);
    }

    // A group of `count` processes, itself the first; says how many it made on `report`, then sleeps.
    [[noreturn]] static void forkGroup(long count, int report)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        Group made{::getpid(), 1};
        for (; made.processes < count; ++made.processes) {
            const pid_t kid = ::fork();
            if (kid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;)
                    ::pause();
            }
            if (kid < 0)
                break;
        }
        (void)!::write(report, &made, sizeof made);
        ::close(report);
        for (;;)
            ::pause();
    }

    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
    long m_children = 0;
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
    // Before anything else holds memory that each fork would copy the tables of.
    Spawner spawner;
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
    if (!spawner.started()) {
        std::fprintf(stderr, "couldn't start the spawner\n");
        return 1;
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
        const long others = processesNow() - spawner.children();
        if (spawner.setChildren(std::max(0L, target - others)) < 0) {
            std::fprintf(stderr, "the spawner stopped\n");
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
    spawner.setChildren(0);
    return 0;
}
