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
#include <linux/magic.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

extern char **environ;

using namespace corvint;

namespace {

// Lists /proc and reads the files a warm pass reads, parsing only what decides which files those are: stat for every
// process, and io for one whose processor clock has moved since its io was read; for one with memory of its own (not a
// kernel thread) statm, or status while swap is in use (or unknown) and on every fifth pass to check the uid; meminfo
// once. On the kernel's /proc it keeps the files it reads
// every pass open, within the same share of the descriptor limit, as the pass does. The floor any pass stands on.
class BareLoop {
public:
    explicit BareLoop(const std::string &root)
        : m_proc(::open((root == "/" ? std::string("/proc") : root + "/proc").c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          m_dents(32 * 1024),
          m_buf(4096)
    {
        struct statfs fs {};
        rlimit limit{};
        if (::fstatfs(m_proc, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC && ::getrlimit(RLIMIT_NOFILE, &limit) == 0)
            m_budget = static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 4, 4096));
    }
    ~BareLoop()
    {
        for (auto &[pid, fds] : m_kept) {
            for (const int fd : fds) {
                if (fd >= 0)
                    ::close(fd);
            }
        }
        if (m_meminfo >= 0)
            ::close(m_meminfo);
        ::close(m_proc);
    }

    std::size_t run()
    {
        ++m_pass;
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
        // Processes that ended give their descriptors back.
        std::erase_if(m_clocked, [this](const auto &entry) {
            return !std::binary_search(m_pids.begin(), m_pids.end(), entry.first);
        });
        std::erase_if(m_kept, [this](const auto &entry) {
            if (std::binary_search(m_pids.begin(), m_pids.end(), entry.first))
                return false;
            for (const int fd : entry.second) {
                if (fd >= 0) {
                    ::close(fd);
                    --m_keptCount;
                }
            }
            return true;
        });
        std::size_t bytes = 0;
        const std::string_view meminfo = read(0, "meminfo", m_meminfo);
        bytes += meminfo.size();
        const std::size_t total = meminfo.find("SwapTotal:");
        const std::size_t free = meminfo.find("SwapFree:");
        const bool swapUsed = total == std::string_view::npos || free == std::string_view::npos ||
                              number(meminfo.substr(total + 10)) != number(meminfo.substr(free + 9));
        for (const int pid : m_pids) {
            std::array<int, 4> &fds = m_kept.try_emplace(pid, std::array<int, 4>{-1, -1, -1, -1}).first->second;
            const std::string_view stat = read(pid, "stat", fds[0]);
            bytes += stat.size();
            if (!kernelThread(stat)) {
                if (swapUsed || (m_pass + static_cast<unsigned>(pid)) % 5 == 0)
                    bytes += read(pid, "status", fds[2], swapUsed).size();
                else
                    bytes += read(pid, "statm", fds[1]).size();
            }
            // io only for a process whose processor clock moved since its io was last read (the kernel's /proc).
            Clocked &clocked = m_clocked[pid];
            timespec ts{};
            std::uint64_t runtime = 0;
            if (m_budget > 0 && (clocked.clock || ::clock_getcpuclockid(pid, &clocked.clock.emplace()) == 0) &&
                ::clock_gettime(*clocked.clock, &ts) == 0)
                runtime =
                    static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
            if (runtime == 0 || runtime != clocked.ioAt) {
                bytes += read(pid, "io", fds[3]).size();
                clocked.ioAt = runtime;
            }
        }
        return bytes;
    }

    std::size_t processes() const { return m_pids.size(); }

private:
    // pid 0 stands for /proc itself.
    std::string_view read(int pid, const char *file, int &kept, bool keep = true)
    {
        ssize_t n = -1;
        if (kept >= 0) {
            n = ::pread(kept, m_buf.data(), m_buf.size(), 0);
            if (n < 0) {
                ::close(kept);
                kept = -1;
                --m_keptCount;
            }
        }
        if (n < 0) {
            char rel[64];
            char *end = rel;
            if (pid != 0) {
                end = std::to_chars(rel, rel + 16, pid).ptr;
                *end++ = '/';
            }
            std::strcpy(end, file);
            const int fd = ::openat(m_proc, rel, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return {};
            n = ::read(fd, m_buf.data(), m_buf.size());
            if (keep && m_keptCount < m_budget) {
                kept = fd;
                ++m_keptCount;
            } else {
                ::close(fd);
            }
        }
        return n > 0 ? std::string_view(m_buf.data(), static_cast<std::size_t>(n)) : std::string_view();
    }

    static std::string_view number(std::string_view text)
    {
        const std::size_t start = text.find_first_not_of(' ');
        return start == std::string_view::npos ? text : text.substr(start, text.find(' ', start) - start);
    }

    // Field 9 of the stat line holds PF_KTHREAD.
    static bool kernelThread(std::string_view stat)
    {
        std::size_t at = stat.rfind(')');
        for (int field = 2; field < 9 && at != std::string_view::npos; ++field)
            at = stat.find(' ', at + 1);
        if (at == std::string_view::npos)
            return false;
        unsigned flags = 0;
        std::from_chars(stat.data() + at + 1, stat.data() + stat.size(), flags);
        return (flags & 0x00200000u) != 0;
    }

    int m_proc;
    int m_budget = 0;
    std::uint64_t m_pass = 0;
    std::vector<char> m_dents;
    std::vector<char> m_buf;
    std::vector<int> m_pids;
    int m_keptCount = 0;
    int m_meminfo = -1;
    std::unordered_map<int, std::array<int, 4>> m_kept;
    struct Clocked {
        std::optional<clockid_t> clock;
        std::uint64_t ioAt = 0;
    };
    std::unordered_map<int, Clocked> m_clocked;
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
