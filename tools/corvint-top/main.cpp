// corvint-top: the process table with energy-impact figures that the engine's top stream reads, from /proc.
// Measurement texts come out in the C locale: the program never calls setlocale.

#include "proc/FsRoot.h"
#include "samplers/HeapTrim.h"
#include "samplers/ProcReader.h"
#include "samplers/ProcScanner.h"
#include "samplers/ToolArgs.h"
#include "samplers/TopFormat.h"
#include "samplers/TopSampler.h"
#include "samplers/TopText.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace corvint;
using namespace corvint::tools;

namespace {

const char usage[] =
    "Usage: corvint-top [-l samples] [-s seconds] [-n rows] [-o pid] [-stats pid[,cpu,mem,power,th]]\n";

const char help[] =
    "\n"
    "Prints a table of every process every few seconds, read from /proc.\n"
    "\n"
    "  -l N        number of samples; 0, the default, for no limit\n"
    "  -s N        seconds between samples (default 1)\n"
    "  -n N        at most N process rows per sample (default 5000)\n"
    "  -o pid      rows in process-id order (the only order)\n"
    "  -stats pid[,cpu,mem,power,th]\n"
    "              the columns, in the order given: pid first, then any of the others, each at most once\n"
    "              (default pid,cpu,mem,power,th); only what they need is read of each process\n"
    "\n"
    "Each sample is a \"Processes:\" summary line, the time, the load average, a blank line, the column header\n"
    "(\"PID %CPU MEM POWER #TH\" for every column) and one row per process. The summary line counts running and\n"
    "sleeping processes and threads only where %CPU or #TH is asked for, since only those read the processes' states.\n"
    "The columns:\n"
    "\n"
    "  PID    process id\n"
    "  %CPU   processor time (user + system) over the last interval, in percent of one core, from the kernel's\n"
    "         nanosecond clock of the process\n"
    "  MEM    anonymous resident memory plus swap (RssAnon + VmSwap), with a unit: B, K, M, G or T (powers of 1024)\n"
    "  POWER  energy-impact estimate:  %CPU + 0.02 x wake-ups per second\n"
    "         where wake-ups are the times any thread of the process was put on a processor (the run counts in\n"
    "         /proc/<pid>/task/<tid>/schedstat), so that 50 wake-ups a second weigh as much as 1% of a core.\n"
    "         It is an index for comparing processes, not a measurement: Linux keeps no per-process energy\n"
    "         counter, and no joules are reported.\n"
    "  #TH    number of threads\n"
    "\n"
    "%CPU and POWER are 0 in the first sample and for a process first seen in a sample. Where only pid and power\n"
    "are asked, a process is first read in the second sample that lists it, so its POWER is 0 in the first two: a\n"
    "process that lives for a single sample, as most of a build's do, costs no read of its files.\n";

// Serves to measure intervals, so it uses the clock that setting the date doesn't move. For
// example, 5 s and 250000000 ns give 5.25.
double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Moves the deadline on by one interval and sleeps until then, so the time a sample takes doesn't
// add to the period. With a deadline of 100.0, an interval of 1 and a sample that takes 0.3 s, it
// wakes at 101.0, not 101.3. The caller must hand in the same deadline each time.
void sleepUntil(timespec &deadline, unsigned long intervalSeconds)
{
    deadline.tv_sec += static_cast<time_t>(intervalSeconds);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // After a stall (a suspended machine), start the rhythm again from now rather than catching up.
    if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
        // Returns without sleeping, so the late sample is taken at once and the next is due one
        // interval from now. With a deadline of 101.0 and the clock at 161.4, the next one is
        // 162.4 for an interval of 1. An interval of 0 ends here as well.
        deadline = now;
        return;
    }
    // clock_nanosleep returns the error number itself and doesn't set errno. As the deadline is
    // absolute, sleeping again after a signal doesn't lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace

// Exits with 0 after the help or the last sample, with 1 when a sample can't be written, and with
// 2 for wrong arguments.
int main(int argc, char **argv)
{
    TopOptions options;
    const ToolArgs::Parsed parsed = ToolArgs::parseTop(std::vector<std::string>(argv + 1, argv + argc), options);
    if (parsed.outcome == ToolArgs::Outcome::help) {
        std::fputs(usage, stdout);
        std::fputs(help, stdout);
        return 0;
    }
    if (parsed.outcome == ToolArgs::Outcome::error) {
        std::fprintf(stderr, "corvint-top: %s\n%s", parsed.error.c_str(), usage);
        return 2;
    }

    // When the reader goes away, the next write fails and the loop ends.
    std::signal(SIGPIPE, SIG_IGN);
    // The scanner keeps the files it reads every sample open within a quarter of the soft limit; a desktop's usual
    // 1024 would leave room for a few dozen processes. Nothing here uses select().
    if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // Raising the soft limit as far as the hard one needs no privilege. It is done before the
        // scanner is built, and if it fails the program goes on with the old limit.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const FsRoot root;
    // Tells whether a column was asked for, so that the scanner reads only what the chosen columns
    // need.
    const auto asked = [&options](TopColumn column) {
        return std::find(options.columns.begin(), options.columns.end(), column) != options.columns.end();
    };
    // The first flag covers %CPU and #TH, the second MEM. For the columns pid,power both are
    // false; for pid,mem only the second is true.
    ProcScanner scanner(root, ScannerReads{asked(TopColumn::cpu) || asked(TopColumn::threads), asked(TopColumn::mem)});
    // The clock ticks per second, the unit in which /proc/<pid>/stat gives its times.
    TopSampler sampler(sysconf(_SC_CLK_TCK));
    TopText format;
    HeapTrim heap;
    timespec deadline{};
    // The rhythm starts here, before the first sample, so the second one is due one interval after
    // this moment.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (unsigned long n = 0; options.samples == 0 || n < options.samples; ++n) {
        // No wait before the first sample and none after the last: three samples at 2 seconds take
        // about 4 seconds.
        if (n > 0)
            sleepUntil(deadline, options.intervalSeconds);
        const std::vector<ProcCounters> &procs = scanner.readAll();
        // The time is taken once the scan is done, and again so in each round, so the interval
        // between two updates spans one whole round.
        const std::vector<TopLine> &rows = sampler.update(procs, monotonicSeconds());
        // Counts the whole scan, including processes the row limit will leave out. If the load
        // average can't be read, a default one takes its place and the sample still appears.
        const TopSummary summary =
            TopSummary::of(procs, scanner.loadAverage().value_or(LoadAverage{}), std::time(nullptr));
        // The row limit applies only here; the sampler has already taken in each process of the
        // scan, so its figures don't depend on the limit.
        const std::string &text = format.sample(summary, rows, options.maxRows, options.columns);
        // Each sample is flushed so that a reader on a pipe gets it now and not when the buffer
        // fills. A reader that has gone away makes this fail and ends the program.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return 1;
        heap.after(procs.size());
    }
    return 0;
}
