#include "core/ProcessGrouper.h"
#include "model/RankTop.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

using namespace corvint;

namespace {

constexpr std::uint32_t kMe = 1000;

struct P {
    std::int32_t pid;
    double cpu = 0;
    std::int32_t ppid = 1;
    const char *name = nullptr;   // none: "p<pid>", so lone processes don't fold
    std::int32_t responsible = 0; // 0: itself
    std::uint64_t memory = 0;
    std::uint32_t uid = kMe;
};

ProcSample sample(const P &p)
{
    ProcSample s;
    s.pid = p.pid;
    s.ppid = p.ppid;
    s.name = p.name ? QString::fromUtf8(p.name) : QStringLiteral("p%1").arg(p.pid);
    s.responsiblePid = p.responsible ? p.responsible : p.pid;
    s.uid = p.uid;
    s.isCurrentUser = p.uid == kMe;
    s.cpu = p.cpu;
    s.gpu = p.cpu / 2;
    s.memory = p.memory;
    s.diskReadRate = p.cpu * 1e6;
    s.diskWriteRate = p.cpu * 3e5;
    s.netInRate = p.cpu * 7e4;
    s.netOutRate = double(p.memory % 7);
    return s;
}

AppInfo app(std::int32_t pid, const char *name, AppInfo::Kind kind = AppInfo::Kind::regular)
{
    AppInfo a;
    a.pid = pid;
    a.name = QString::fromUtf8(name);
    a.kind = kind;
    return a;
}

struct Set {
    std::vector<ProcSample> samples;
    std::vector<AppInfo> apps;
};

Set set(std::initializer_list<P> ps, std::vector<AppInfo> apps = {})
{
    Set s;
    for (const P &p : ps)
        s.samples.push_back(sample(p));
    s.apps = std::move(apps);
    return s;
}

// A busy desktop where figures repeat and add up differently in different orders: apps whose helpers are many small
// processes, copies of one program to fold, members whose titles order them against their pids, idle processes.
Set generated(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    const double shares[] = {0, 0, 0, 0.1, 0.2, 0.3, 0.7, 0.05, 0.6};
    const char *names[] = {"zeta", "Alpha", "beta", "worker", "shell", "Émile", "emile"};
    Set s;
    for (std::int32_t pid = 2; pid < count + 2; ++pid) {
        P p{pid};
        p.cpu = shares[rng() % std::size(shares)];
        p.memory = (rng() % 4) * 4096;
        p.name = names[rng() % std::size(names)];
        p.uid = rng() % 3 == 0 ? 0 : kMe;
        if (pid > 12 && rng() % 2)
            p.responsible = 2 + std::int32_t(rng() % 10);
        else if (pid > 12 && rng() % 3 == 0)
            p.ppid = 2 + std::int32_t(rng() % std::uint32_t(pid - 2));
        s.samples.push_back(sample(p));
    }
    std::shuffle(s.samples.begin(), s.samples.end(), rng);
    for (std::int32_t pid : {2, 5, 9})
        s.apps.push_back(app(pid, "App", pid == 9 ? AppInfo::Kind::accessory : AppInfo::Kind::regular));
    return s;
}

} // namespace

// The list of the groups using the most, worked out from the few groups at the top, is the list the whole grouping
// ranks: the same groups, built the same, in the same order, for every figure and length.
TEST(TopGroups, equalTheRankingOfTheWholeGrouping)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *what;
        Set processes;
    } cases[] = {
        {"nothing", set({})},
        {"idle only", set({{1}, {2}, {3}})},
        {"an app of many small processes outranks one big process", set({{10, 0.3},
                                                                         {20},
                                                                         {21, 0.04, 1, "h", 20},
                                                                         {22, 0.04, 1, "h", 20},
                                                                         {23, 0.04, 1, "h", 20},
                                                                         {24, 0.04, 1, "h", 20},
                                                                         {25, 0.04, 1, "h", 20},
                                                                         {26, 0.04, 1, "h", 20},
                                                                         {27, 0.04, 1, "h", 20},
                                                                         {28, 0.04, 1, "h", 20}},
                                                                        {app(20, "Many")})},
        {"folded copies of one program outrank one big process",
         set({{10, 0.25}, {31, 0.1, 1, "sh"}, {32, 0.1, 1, "sh"}, {33, 0.1, 1, "sh"}})},
        // ((0 + 0.1) + 0.2) + 0.3 is just above 0.6; in pid order the same members add up to 0.6 exactly and would
        // tie with pid 50, which the tie would put first.
        {"a sum in title order, not pid order",
         set({{50, 0.6}, {100}, {101, 0.3, 100, "c"}, {102, 0.2, 100, "b"}, {103, 0.1, 100, "a"}},
             {app(100, "Summed")})},
        {"ties keep the grouping's order, capped shares tie",
         set({{7, 0.2}, {3, 0.2}, {5, 0.9}, {6, 0.9, 1, "x", 5}, {4, 1.0}})},
        {"pid 0, NaN and negative figures never listed",
         set({{0, 0.9, 0, "kernel"}, {8, nan}, {9, -0.2}, {11, 0.01}, {12, 0.2, 1, "y"}, {13, nan, 1, "y"}})},
        {"a NaN member spoils its group", set({{20, 0.5}, {21, nan, 20, "n", 20}, {30, 0.1}}, {app(20, "Spoilt")})},
        {"generated, 300 processes", generated(1, 300)},
        {"generated, 800 processes", generated(2, 800)},
        {"generated, 60 processes", generated(3, 60)},
    };
    const GroupFigure figures[] = {GroupFigure::cpu, GroupFigure::memory, GroupFigure::diskRate, GroupFigure::netRate,
                                   GroupFigure::gpu};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ProcessGroup> all = ProcessGrouper::group(c.processes.samples, c.processes.apps);
        for (const GroupFigure figure : figures) {
            SCOPED_TRACE(int(figure));
            for (const int count : {0, 1, 5, 40}) {
                SCOPED_TRACE(count);
                const std::vector<RankedGroup> expected = rankTop(
                    all, [figure](const ProcessGroup &g) { return g.figure(figure); }, count);
                const std::vector<ProcessGroup> top =
                    ProcessGrouper::top(c.processes.samples, c.processes.apps, figure, count);
                ASSERT_EQ(top.size(), expected.size());
                for (std::size_t i = 0; i < top.size(); ++i) {
                    EXPECT_EQ(top[i].id.toStdString(), expected[i].group.id.toStdString()) << i;
                    EXPECT_TRUE(top[i] == expected[i].group) << "built as the whole grouping builds it: " << i;
                }
            }
        }
        const auto apps = std::count_if(all.begin(), all.end(),
                                        [](const ProcessGroup &g) { return g.section == ProcessSection::apps; });
        EXPECT_EQ(ProcessGrouper::appCount(c.processes.samples, c.processes.apps), std::size_t(apps));
    }
}

// The cases above would pass with sums that merely agree in value; these pin the order that makes them agree.
TEST(TopGroups, sumsRunInMemberOrder)
{
    const Set s =
        set({{50, 0.6}, {100}, {101, 0.3, 100, "c"}, {102, 0.2, 100, "b"}, {103, 0.1, 100, "a"}}, {app(100, "Summed")});
    const std::vector<ProcessGroup> top = ProcessGrouper::top(s.samples, s.apps, GroupFigure::cpu, 2);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].id, "app:100");
    EXPECT_GT(top[0].cpu(), 0.6);
    EXPECT_EQ(top[1].id, "proc:50");
}

// A memo of the last table's rows gives what a fresh ranking gives, whether the next table is laid out alike (only
// figures moved, in a copy at another address) and the rows are taken from it, or anything that places a process
// changed and it drafts afresh.
TEST(TopGroups, aMemoGivesTheFreshRanking)
{
    const auto refigured = [](Set s, unsigned seed) {
        std::mt19937 rng(seed);
        for (ProcSample &p : s.samples) {
            p.cpu = double(rng() % 7) / 10;
            p.memory = (rng() % 5) * 4096;
            p.netInRate = double(rng() % 3);
        }
        return s;
    };
    const Set base = generated(4, 120);
    const struct {
        const char *what;
        std::function<void(Set &)> change;
        bool reused;
    } cases[] = {
        {"figures only", [](Set &) {}, true},
        {"a process started",
         [](Set &s) {
             s.samples.push_back(sample({5000, 0.9, 2, "new"}));
         },
         false},
        {"a process ended", [](Set &s) { s.samples.pop_back(); }, false},
        {"another parent", [](Set &s) { s.samples[40].ppid = 5; }, false},
        {"another responsible process", [](Set &s) { s.samples[41].responsiblePid = 9; }, false},
        {"another name", [](Set &s) { s.samples[42].name = QStringLiteral("renamed"); }, false},
        {"another owner", [](Set &s) { s.samples[43].uid = 77; }, false},
        {"another path", [](Set &s) { s.samples[44].path = QStringLiteral("/opt/App/bin/x"); }, false},
        {"an app's install folder", [](Set &s) { s.apps[0].bundlePath = QStringLiteral("/opt/App"); }, false},
        {"an app's kind", [](Set &s) { s.apps[1].kind = AppInfo::Kind::accessory; }, true},
        {"an app ended", [](Set &s) { s.apps.pop_back(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const GroupFigure figure : {GroupFigure::cpu, GroupFigure::memory, GroupFigure::netRate}) {
            SCOPED_TRACE(int(figure));
            ProcessGrouper::Memo memo;
            {
                const Set first = base;
                ProcessGrouper::top(first.samples, first.apps, figure, 5, memo);
            }
            Set next = refigured(base, unsigned(figure) + 10);
            c.change(next);
            const std::vector<ProcessGroup> fresh = ProcessGrouper::top(next.samples, next.apps, figure, 5);
            const std::vector<ProcessGroup> memoized = ProcessGrouper::top(next.samples, next.apps, figure, 5, memo);
            EXPECT_EQ(memo.reused, c.reused ? 1u : 0u);
            ASSERT_EQ(memoized.size(), fresh.size());
            for (std::size_t i = 0; i < fresh.size(); ++i)
                EXPECT_TRUE(memoized[i] == fresh[i]) << i << " " << fresh[i].id.toStdString();
            // The memo now holds this table's rows, and a later copy of it lays out alike.
            const Set later = refigured(next, 99);
            const std::vector<ProcessGroup> again = ProcessGrouper::top(later.samples, later.apps, figure, 5, memo);
            EXPECT_EQ(memo.reused, c.reused ? 2u : 1u);
            const std::vector<ProcessGroup> expected = ProcessGrouper::top(later.samples, later.apps, figure, 5);
            ASSERT_EQ(again.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE(again[i] == expected[i]) << i;
        }
    }
}
