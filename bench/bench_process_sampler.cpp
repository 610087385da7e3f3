// One per-process pass against the cheapest loop that reads the same files, and against ps, on this machine and on
// a generated /proc of 2,000 processes. Compare the lines of one run:
//   sampleWarm / bareLoop   the cost of parsing, rates, names and caches on top of the file reads
//   sampleWarm / ps         the whole pass against a ps run over the same processes (live only)
#include "core/ProcessSampler.h"
#include "support/FakeProc.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <memory>

extern char **environ;

using namespace corvint;

namespace {

// The files a warm pass reads for every process.
const char *const perProcessFiles[] = {"stat", "status", "io"};

// Lists /proc and reads each process's files whole, parsing nothing: the floor any pass stands on.
class BareLoop {
public:
    explicit BareLoop(const std::string &root)
        : m_proc(::open((root == "/" ? std::string("/proc") : root + "/proc").c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          m_dents(32 * 1024),
          m_buf(4096)
    {}
    ~BareLoop() { ::close(m_proc); }

    std::size_t run()
    {
        m_pids.clear();
        ::lseek(m_proc, 0, SEEK_SET);
        for (;;) {
            const ssize_t n = ::getdents64(m_proc, m_dents.data(), m_dents.size());
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                dirent64 entry;
                std::memcpy(&entry, m_dents.data() + off, offsetof(dirent64, d_name));
                const char *name = m_dents.data() + off + offsetof(dirent64, d_name);
                int pid = 0;
                const auto [ptr, ec] = std::from_chars(name, name + std::strlen(name), pid);
                if (ec == std::errc() && *ptr == '\0')
                    m_pids.push_back(pid);
                off += entry.d_reclen;
            }
        }
        std::size_t bytes = 0;
        for (const int pid : m_pids) {
            for (const char *file : perProcessFiles) {
                char rel[64];
                char *end = std::to_chars(rel, rel + 16, pid).ptr;
                *end++ = '/';
                std::strcpy(end, file);
                const int fd = ::openat(m_proc, rel, O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                const ssize_t n = ::read(fd, m_buf.data(), m_buf.size());
                bytes += n > 0 ? static_cast<std::size_t>(n) : 0;
                ::close(fd);
            }
        }
        return bytes;
    }

    std::size_t processes() const { return m_pids.size(); }

private:
    int m_proc;
    std::vector<char> m_dents;
    std::vector<char> m_buf;
    std::vector<int> m_pids;
};

// A generated /proc of 2,000 processes with status files as long as the kernel's; made once, removed at exit.
const std::string &syntheticRoot()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        test::FakeProc proc(d->path().toStdString());
        proc.setBootTime(1700000000);
        const std::string scope = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-example-";
        const std::string statusTail =
            "HugetlbPages:\t       0 kB\nCoreDumping:\t0\nTHP_enabled:\t1\n"
            "SigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\n"
            "SigBlk:\t0000000000000000\nSigIgn:\t0000000000001000\n"
            "SigCgt:\t0000000180004a02\nCapInh:\t0000000000000000\n"
            "CapPrm:\t000001ffffffffff\nCapEff:\t000001ffffffffff\n"
            "CapBnd:\t000001ffffffffff\nCapAmb:\t0000000000000000\nNoNewPrivs:\t0\n"
            "Seccomp:\t0\nSeccomp_filters:\t0\nSpeculation_Store_Bypass:\tthread vulnerable\n"
            "SpeculationIndirectBranch:\tconditional enabled\nCpus_allowed:\tff\n"
            "Cpus_allowed_list:\t0-7\nMems_allowed:\t00000000,00000001\n"
            "Mems_allowed_list:\t0\nvoluntary_ctxt_switches:\t1500\n"
            "nonvoluntary_ctxt_switches:\t20\n";
        for (int i = 0; i < 2000; ++i) {
            test::FakeProcess p;
            p.pid = 1000 + i;
            p.comm = "worker-" + std::to_string(i % 97);
            p.ppid = 1000 + i / 10;
            p.uid = i % 3 == 0 ? 0 : 1000;
            p.utime = std::to_string(i * 7);
            p.stime = static_cast<std::uint64_t>(i);
            p.threads = 1 + i % 9;
            p.startTicks = 500 + static_cast<std::uint64_t>(i);
            p.rssAnonKb = 1000 + static_cast<std::uint64_t>(i);
            p.vmSwapKb = 0;
            p.io = {{static_cast<std::uint64_t>(i) * 4096, static_cast<std::uint64_t>(i) * 512}};
            p.exe = "/usr/lib/example/bin/worker-" + std::to_string(i % 97);
            p.cmdline = *p.exe + std::string(1, '\0') + "--type=renderer" + std::string(1, '\0');
            p.cgroup =
                i % 4 == 0 ? "0::" + scope + std::to_string(i / 40) + ".scope\n" : "0::/system.slice/x.service\n";
            proc.write(p);
            proc.file("proc/" + std::to_string(p.pid) + "/status", test::FakeProc::statusText(p) + statusTail);
        }
        return d;
    }();
    static const std::string root = dir->path().toStdString();
    return root;
}

void bareLoop(benchmark::State &state, const std::string &root)
{
    BareLoop loop(root);
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.run());
    state.counters["processes"] = static_cast<double>(loop.processes());
}

void sampleWarm(benchmark::State &state, const std::string &root)
{
    ProcessSampler sampler{FsRoot(root)};
    EfficiencyRegistry registry;
    Date t = 1000;
    std::size_t count = sampler.sample(t, {}, {}, {}, registry).size();
    for (auto _ : state) {
        t += 1;
        const auto samples = sampler.sample(t, {}, {}, {}, registry);
        count = samples.size();
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["processes"] = static_cast<double>(count);
}

// A new sampler each time: every path, responsible process and name is read for the first time.
void sampleCold(benchmark::State &state, const std::string &root)
{
    EfficiencyRegistry registry;
    std::size_t count = 0;
    for (auto _ : state) {
        ProcessSampler sampler{FsRoot(root)};
        const auto samples = sampler.sample(1000, {}, {}, {}, registry);
        count = samples.size();
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["processes"] = static_cast<double>(count);
}

void psCommand(benchmark::State &state)
{
    std::vector<std::string> argv = {"/usr/bin/ps", "-e", "-o", "pid,ppid,uid,stat,ni,etimes,time,rss,nlwp,comm"};
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = -1;
        if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            state.SkipWithError("ps could not be started");
            break;
        }
        ::waitpid(pid, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

void liveBareLoop(benchmark::State &state)
{
    bareLoop(state, "/");
}
void liveSampleWarm(benchmark::State &state)
{
    sampleWarm(state, "/");
}
void liveSampleCold(benchmark::State &state)
{
    sampleCold(state, "/");
}
void synthBareLoop(benchmark::State &state)
{
    bareLoop(state, syntheticRoot());
}
void synthSampleWarm(benchmark::State &state)
{
    sampleWarm(state, syntheticRoot());
}
void synthSampleCold(benchmark::State &state)
{
    sampleCold(state, syntheticRoot());
}

} // namespace

BENCHMARK(liveBareLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(liveSampleWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(liveSampleCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(psCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(synthBareLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(synthSampleWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(synthSampleCold)->Unit(benchmark::kMicrosecond);
