/*
 * Feeds small made-up /proc and /sys trees, or bare strings, to the readers of processor ticks,
 * boot time, load, task counts and processor kinds. A FixtureTree starts without files, so
 * whatever a test doesn't write is absent, while the shared machine tree supplies a ready set.
 * Calls that take a root look files up below it; the parse calls and countCpuList take the text
 * itself. Malformed input has to come out as nothing, an empty value or zero, not as a plausible
 * wrong number.
 */
#include "platform/KernelStats.h"
#include "platform/CpuTopology.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace corvint;
using corvint::test::FixtureTree;

namespace {

const FsRoot kMachine(CORVINT_FIXTURES "/machine");

} // namespace

TEST(KernelStats, foldsLinuxStatesIntoFourCountersPerCore)
{
    FixtureTree tree;
    // For cpu0 system time comes to 50 + 3 + 4 + 5 = 62 and idle time to 800 + 40 = 840, as
    // waiting for storage counts as idle. The first line, which has no processor number, is the
    // sum over all processors and must not become a core. The x in cpu3 drops that row alone; cpu2
    // before it stays.
    tree.write("/proc/stat", "cpu  9 9 9 9 9 9 9 9 9 9\n"
                             "cpu0 100 10 50 800 40 3 4 5 6 7\n"
                             // An offline processor leaves a gap; an old kernel prints only four states.
                             "cpu2 1 2 3 4\n"
                             "cpu3 1 2 x 4\n"
                             "intr 1 2 3\n");
    const auto cores = KernelStats::coreTicks(tree.root());
    ASSERT_TRUE(cores.has_value());
    // Guest time is already inside user and nice, so it isn't added; steal, irq and softirq are system time.
    EXPECT_EQ(*cores, (std::vector<KernelStats::CoreTicks>{{0, 100, 10, 50 + 3 + 4 + 5, 800 + 40}, {2, 1, 2, 3, 4}}));
}

TEST(KernelStats, unreadableOrEmptyStatGivesNothing)
{
    FixtureTree tree;
    EXPECT_EQ(KernelStats::coreTicks(tree.root()), std::nullopt);
    EXPECT_EQ(KernelStats::bootTime(tree.root()), std::nullopt);
    EXPECT_EQ(KernelStats::loadAverage(tree.root()), std::nullopt);
    // Each file now exists but lacks what is asked for: the sum line is no core, "soon" is no
    // time, and two averages are not three.
    tree.write("/proc/stat", "cpu  1 2 3 4\nbtime soon\n");
    tree.write("/proc/loadavg", "0.1 0.2\n");
    EXPECT_EQ(KernelStats::coreTicks(tree.root()), std::nullopt);
    EXPECT_EQ(KernelStats::bootTime(tree.root()), std::nullopt);
    EXPECT_EQ(KernelStats::loadAverage(tree.root()), std::nullopt);
}

TEST(KernelStats, refusesNumbersOutOfRangeOrNotDecimal)
{
    // Cut to an int, processor 4294967297 would pass for processor 1.
    EXPECT_EQ(KernelStats::parseCoreTicks("cpu4294967297 9 9 9 9\ncpu1 1 2 3 4\n"),
              (std::vector<KernelStats::CoreTicks>{{1, 1, 2, 3, 4}}));
    // The C library's number parsing accepts nan and inf, so a load average has to be checked for
    // being a plain decimal number.
    EXPECT_EQ(KernelStats::parseLoadAverage("nan inf 0.30\n"), std::nullopt);
}

TEST(KernelStats, bootTimeAndLoadAverage)
{
    EXPECT_EQ(KernelStats::bootTime(kMachine), 1700000000);
    EXPECT_EQ(KernelStats::loadAverage(kMachine), (std::array<double, 3>{0.52, 0.41, 0.30}));
}

TEST(KernelStats, taskCounters)
{
    // The figure sits on the line whose first word is exactly "processes", wherever that line
    // stands, even first. procs_running is a different key, and -1 must be refused because as an
    // unsigned number it would wrap to a huge count.
    EXPECT_EQ(KernelStats::parseForks("cpu  1 2 3 4\nctxt 9\nprocesses 854462\nprocs_running 3\n"), 854462u);
    EXPECT_EQ(KernelStats::parseForks("processes 12\n"), 12u);
    EXPECT_EQ(KernelStats::parseForks("cpu  1 2 3 4\nprocs_running 3\n"), std::nullopt);
    EXPECT_EQ(KernelStats::parseForks("processes -1\n"), std::nullopt);

    // The fourth field is running/total, and the total after the slash is the result: 1/80 gives
    // 80. The part before the slash must be a number too, so x/80 is refused although its total is
    // readable.
    EXPECT_EQ(KernelStats::parseTaskCount("0.20 0.18 0.12 1/80 11206\n"), 80u);
    for (const char *bad :
         {"0.20 0.18 0.12 80 11206\n", "0.20 0.18 0.12 1/ 11206\n", "0.20 0.18 0.12 x/80 1\n", "0.20 0.18 0.12\n", ""})
        EXPECT_EQ(KernelStats::parseTaskCount(bad), std::nullopt) << bad;
}

TEST(CpuTopology, brandStringIsTheFirstModelName)
{
    EXPECT_EQ(CpuTopology::brandString(kMachine), "Intel(R) Core(TM) i7-1260P");
    FixtureTree tree;
    // This cpuinfo has no model name line, and the answer is then an empty string, not a value
    // from a neighbouring line.
    tree.write("/proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n");
    EXPECT_EQ(CpuTopology::brandString(tree.root()), "");
}

TEST(CpuTopology, countsCpuLists)
{
    // 0-11 holds 12 processors and 16 adds one, which makes 13. One bad part voids the whole list:
    // "0,,1" gives 0, not 2.
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {"0-11,16\n", 13}, {"0", 1}, {"0-3,8-11", 8}, {"", 0}, {"3-1", 0}, {"0-x", 0}, {"0,,1", 0},
    };
    for (const auto &[list, count] : cases)
        EXPECT_EQ(CpuTopology::countCpuList(list), count) << list;
    // Ranges too long for the count make a malformed list, not a wrapped or negative count.
    const std::vector<std::pair<std::string, std::int64_t>> huge{
        {"0-18446744073709551615", 0},
        {"0-9223372036854775806", 9223372036854775807},
        {"0-9223372036854775806,1", 0},
        {"1-6666666666666666666,1-3333333333333333333", 0},
    };
    for (const auto &[list, count] : huge)
        EXPECT_EQ(CpuTopology::countCpuList(list), count) << list;
}

TEST(CpuTopology, clustersOfHybridProcessors)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;
        // The first figure counts the performance processors and the second the efficient ones.
        // Both stay 0 when the machine shows no difference, so a single processor of capacity 1024
        // gives {0, 0}, not {1, 0}.
        CpuTopology::Clusters expected;
    };
    // In the ARM case one processor has the top capacity of 1024 and two have 446, hence {1, 2}.
    // The cpufreq folder also begins with cpu but has no number after it, so its capacity of 1
    // must not be counted.
    const std::vector<Case> cases{
        {"Intel hybrid", {{"/sys/devices/cpu_core/cpus", "0-7\n"}, {"/sys/devices/cpu_atom/cpus", "8-15\n"}}, {8, 8}},
        {"ARM big.LITTLE",
         {{"/sys/devices/system/cpu/cpu0/cpu_capacity", "446\n"},
          {"/sys/devices/system/cpu/cpu1/cpu_capacity", "446\n"},
          {"/sys/devices/system/cpu/cpu2/cpu_capacity", "1024\n"},
          {"/sys/devices/system/cpu/cpufreq/cpu_capacity", "1\n"}},
         {1, 2}},
        {"equal capacities", {{"/sys/devices/system/cpu/cpu0/cpu_capacity", "1024\n"}}, {0, 0}},
        {"nothing said", {}, {0, 0}},
    };
    for (const auto &c : cases) {
        // A new tree for each case keeps the files of one from being found by the next.
        FixtureTree tree;
        for (const auto &[path, text] : c.files)
            tree.write(path, text);
        EXPECT_EQ(CpuTopology::clusters(tree.root()), c.expected) << c.what;
    }
    EXPECT_EQ(CpuTopology::clusters(kMachine), (CpuTopology::Clusters{0, 0}));
}

TEST(CpuTopology, parsesCpuLists)
{
    using List = std::vector<std::int64_t>;
    // The result is in ascending order whatever the order of the text: "5,1-2" gives 1, 2, 5. An
    // empty text is a valid list without processors, while a malformed one gives nullopt;
    // countCpuList answers 0 to both. The huge range has to be refused before it is expanded,
    // since its members would never fit in memory.
    const std::vector<std::pair<std::string, std::optional<List>>> cases{
        {"0-3,8\n", List{0, 1, 2, 3, 8}},
        {"5,1-2", List{1, 2, 5}},
        {"", List{}},
        {"3-1", std::nullopt},
        {"0-x", std::nullopt},
        {"0,,1", std::nullopt},
        {"0-18446744073709551615", std::nullopt},
    };
    for (const auto &[list, cpus] : cases)
        EXPECT_EQ(CpuTopology::parseCpuList(list), cpus) << list;
}

TEST(CpuTopology, efficientProcessorsAreTheKernelsOwnKinds)
{
    using List = std::vector<std::int64_t>;
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;
        List efficient;
    };
    // In the ARM case the processors below the top capacity of 1024 are the efficient ones, so 871
    // counts as well as 446. The result goes by number, which puts 10 after 1. An atom list that
    // can't be parsed gives no efficient processors, even though the core list beside it is
    // readable.
    const std::vector<Case> cases{
        // Intel hybrid parts number their performance cores first.
        {"Intel hybrid",
         {{"/sys/devices/cpu_core/cpus", "0-3\n"}, {"/sys/devices/cpu_atom/cpus", "4-11\n"}},
         {4, 5, 6, 7, 8, 9, 10, 11}},
        {"Intel, performance cores only", {{"/sys/devices/cpu_core/cpus", "0-3\n"}}, {}},
        {"Intel, unreadable atom list",
         {{"/sys/devices/cpu_core/cpus", "0-3\n"}, {"/sys/devices/cpu_atom/cpus", "x"}},
         {}},
        // ARM clusters may put their efficient cores first.
        {"ARM",
         {{"/sys/devices/system/cpu/cpu0/cpu_capacity", "446\n"},
          {"/sys/devices/system/cpu/cpu1/cpu_capacity", "446\n"},
          {"/sys/devices/system/cpu/cpu2/cpu_capacity", "1024\n"},
          {"/sys/devices/system/cpu/cpu10/cpu_capacity", "871\n"},
          {"/sys/devices/system/cpu/cpufreq/cpu_capacity", "1\n"}},
         {0, 1, 10}},
        {"uniform",
         {{"/sys/devices/system/cpu/cpu0/cpu_capacity", "1024\n"},
          {"/sys/devices/system/cpu/cpu1/cpu_capacity", "1024\n"}},
         {}},
        {"nothing said", {}, {}},
    };
    for (const auto &c : cases) {
        FixtureTree tree;
        for (const auto &[path, text] : c.files)
            tree.write(path, text);
        EXPECT_EQ(CpuTopology::efficientProcessors(tree.root()), c.efficient) << c.what;
    }
}
