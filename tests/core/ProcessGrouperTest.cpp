/*
 * Checks how a process table and a list of apps become rows. A process goes to an app through its
 * responsible process, its parent chain or the app's folder; the rest form rows of their own, and
 * copies of one program fold into one. Rows come in order of their leaders' pids, members by title
 * after the leader. Most tests compare a compact layout of ids and pids; the last one drives a
 * random table through many steps and demands that results carried in a memo equal those worked
 * out afresh.
 */
#include "core/ProcessGrouper.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

using namespace corvint;

namespace {

// The user all samples are judged against. sample() sets isCurrentUser from it rather than from
// the real user, so the sections come out the same whoever runs the tests.
constexpr std::uint32_t kMe = 1000;

struct P {
    std::int32_t pid;
    std::int32_t ppid = 1;
    const char *name = "proc";
    std::int32_t responsible = 0; // 0: itself
    const char *path = nullptr;
    std::uint32_t uid = kMe;
};

ProcSample sample(const P &p)
{
    ProcSample s;
    s.pid = p.pid;
    s.ppid = p.ppid;
    s.name = QString::fromUtf8(p.name);
    // A process that names no other is responsible for itself; 0 stands for that in P so that most
    // rows can leave it out.
    s.responsiblePid = p.responsible ? p.responsible : p.pid;
    if (p.path)
        s.path = QString::fromUtf8(p.path);
    s.uid = p.uid;
    s.isCurrentUser = p.uid == kMe;
    return s;
}

std::vector<ProcSample> samples(std::initializer_list<P> ps)
{
    std::vector<ProcSample> out;
    for (const auto &p : ps)
        out.push_back(sample(p));
    return out;
}

AppInfo app(std::int32_t pid, const char *name, const char *bundle = nullptr,
            AppInfo::Kind kind = AppInfo::Kind::regular)
{
    AppInfo a;
    a.pid = pid;
    a.name = QString::fromUtf8(name);
    if (bundle)
        a.bundlePath = QString::fromUtf8(bundle);
    a.kind = kind;
    return a;
}

// Each group as its id and member pids, leader first, in result order.
using Layout = std::vector<std::pair<std::string, std::vector<std::int32_t>>>;

// Only ids and pids are kept, so that a failed comparison prints something readable; titles,
// sections and figures need checks of their own.
Layout layout(const std::vector<ProcessGroup> &groups)
{
    Layout out;
    for (const auto &g : groups) {
        std::vector<std::int32_t> pids;
        for (const auto &m : g.members)
            pids.push_back(m.pid);
        out.emplace_back(g.id.toStdString(), pids);
    }
    return out;
}

// The pointer leads into the caller's vector and holds only as long as that does; an id with no
// row gives null, which tests also use to show that a row is absent.
const ProcessGroup *find(const std::vector<ProcessGroup> &groups, const char *id)
{
    for (const auto &g : groups) {
        if (g.id == QLatin1String(id))
            return &g;
    }
    return nullptr;
}

std::vector<std::int32_t> pids(const std::vector<ProcSample> &list)
{
    std::vector<std::int32_t> out;
    for (const auto &s : list)
        out.push_back(s.pid);
    return out;
}

} // namespace

TEST(ProcessGrouper, placesProcessesByResponsibilityThenParentChain)
{
    // A terminal app (100) with a login process (300) of no app and a shell (301) that is its own responsible
    // process; a helper (200) the app is responsible for although its parent is pid 1.
    const auto groups = ProcessGrouper::group(samples({{1, 0, "systemd", 0, "/usr/lib/systemd/systemd", 0},
                                                       {100, 1, "terminal"},
                                                       {200, 1, "helper", 100},
                                                       {300, 100, "login", 0, nullptr, 0},
                                                       {301, 300, "zsh"}}),
                                              {app(100, "Terminal")});
    // The row of pid 1 comes first because rows follow the leader's pid. 200 is placed by its
    // responsible process, 300 by its parent, and 301 by its grandparent, since its parent 300 is
    // no app.
    EXPECT_EQ(layout(groups), (Layout{{"proc:1", {1}}, {"app:100", {100, 200, 300, 301}}}));
    const ProcessGroup *terminal = find(groups, "app:100");
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->title, "Terminal");
    EXPECT_EQ(terminal->section, ProcessSection::apps);
    EXPECT_EQ(terminal->leader.pid, 100);
    EXPECT_EQ(terminal->app, app(100, "Terminal"));
    EXPECT_EQ(groups.front().title, "Service manager");
    EXPECT_EQ(groups.front().section, ProcessSection::system);
    EXPECT_FALSE(groups.front().app.has_value());
}

TEST(ProcessGrouper, parentWalkStopsAfterTwelveAncestorsAtAMissingParentAndAtPidOne)
{
    // c1..c13 descend from the app at 1000, c1 its child.
    std::vector<ProcSample> list = samples({{1000, 1, "app"}});
    for (int k = 1; k <= 13; ++k)
        list.push_back(sample({1000 + k, k == 1 ? 1000 : 1000 + k - 1, "child"}));
    // An orphan whose parent left; a process whose parent is pid 1, itself listed as an app.
    list.push_back(sample({2000, 1999, "orphan"}));
    list.push_back(sample({1, 0, "init"}));
    list.push_back(sample({3000, 1, "daemon"}));

    const auto groups = ProcessGrouper::group(list, {app(1000, "App"), app(1, "Odd")});
    const ProcessGroup *main = find(groups, "app:1000");
    ASSERT_NE(main, nullptr);
    // c12 has eleven other children above it, so the app is its 12th ancestor and is still
    // reached. c13 would need one step more and gets a row of its own, though its parent c12 is in
    // the app's row.
    EXPECT_EQ(main->members.size(), 13u) << "the app and its 12 nearest descendants";
    EXPECT_NE(find(groups, "proc:1013"), nullptr) << "the app is the 13th ancestor";
    EXPECT_NE(find(groups, "proc:2000"), nullptr);
    EXPECT_NE(find(groups, "proc:3000"), nullptr);
    // 3000 is a child of pid 1, and pid 1 is an app here, yet the app's row holds only itself: the
    // parent walk doesn't take pid 1 as a parent that places. Otherwise such an app would collect
    // each daemon and orphan handed to it.
    EXPECT_EQ(find(groups, "app:1")->members.size(), 1u);
}

TEST(ProcessGrouper, bundleFoldersPlaceWhatNothingElsePlaces)
{
    // Each parent is pid 1, so the parent chain places nothing and the folders decide.
    const auto groups = ProcessGrouper::group(
        samples({{10, 1, "outer"},
                 {20, 1, "inner"},
                 {40, 1, "firefox"},
                 {30, 1, "helper", 0, "/opt/Outer.app/Contents/Inner.app/Contents/MacOS/helper"},
                 {31, 1, "other", 0, "/opt/Outer.app/Contents/MacOS/other"},
                 {32, 1, "sibling", 0, "/opt/Outer.app2/bin/sibling"},
                 {41, 1, "plugin", 0, "/usr/lib/firefox/plugin-container"},
                 {42, 1, "esr", 0, "/usr/lib/firefox-esr/firefox-esr"},
                 {51, 1, "gone-helper", 50, "/opt/Gone.app/Contents/MacOS/gone-helper"}}),
        {app(10, "Outer", "/opt/Outer.app"), app(20, "Inner", "/opt/Outer.app/Contents/Inner.app"),
         app(40, "Firefox", "/usr/lib/firefox/"), app(50, "Gone", "/opt/Gone.app")});
    // 30 lies in both app folders and goes to the inner, more specific one. A folder claims only
    // whole path components: Outer.app2 and firefox-esr begin with an app's path but are other
    // folders. The slash at the end of Firefox's folder makes no difference, and 51 stays alone
    // because its app's process, 50, is not in the table.
    EXPECT_EQ(layout(groups), (Layout{{"app:10", {10, 31}},
                                      {"app:20", {20, 30}},
                                      {"proc:32", {32}},
                                      {"app:40", {40, 41}},
                                      {"proc:42", {42}},
                                      {"proc:51", {51}}}))
        << "an app that is not sampled gives no group and claims nothing";
}

TEST(ProcessGrouper, sectionsFollowAppKindAndUser)
{
    const auto groups = ProcessGrouper::group(
        samples({{10, 1, "regular"},
                 {11, 1, "accessory"},
                 {12, 1, "mine"},
                 {13, 1, "theirs", 0, nullptr, 0},
                 {14, 1, "their-app", 0, nullptr, 0}}),
        {app(10, "Regular"), app(11, "Tray", nullptr, AppInfo::Kind::accessory), app(14, "Their App")});
    // With an app, its kind decides and the user doesn't matter: 14 belongs to another user and is
    // still under apps. Without one, the user's own processes are background and those of others
    // are system.
    const std::pair<const char *, ProcessSection> expected[] = {{"app:10", ProcessSection::apps},
                                                                {"app:11", ProcessSection::background},
                                                                {"proc:12", ProcessSection::background},
                                                                {"proc:13", ProcessSection::system},
                                                                {"app:14", ProcessSection::apps}};
    // The loop below looks up only the expected ids, so the count is what rules out extra rows.
    ASSERT_EQ(groups.size(), std::size(expected));
    for (const auto &[id, section] : expected) {
        const ProcessGroup *g = find(groups, id);
        ASSERT_NE(g, nullptr) << id;
        EXPECT_EQ(g->section, section) << id;
    }
}

TEST(ProcessGrouper, kernelThreadsGroupUnderKthreadd)
{
    // The app list is empty, so this also shows that a responsible process gathers a row without
    // being an app.
    const auto groups = ProcessGrouper::group(samples({{2, 0, "kthreadd", 0, nullptr, 0},
                                                       {50, 2, "kworker/0:1-events", 2, nullptr, 0},
                                                       {51, 2, "ksoftirqd/0", 2, nullptr, 0}}),
                                              {});
    EXPECT_EQ(layout(groups), (Layout{{"proc:2", {2, 51, 50}}})) << "\"Kernel interrupt work\", \"Kernel worker\"";
    EXPECT_EQ(groups.front().title, "Linux kernel");
    EXPECT_EQ(groups.front().section, ProcessSection::system);
}

TEST(ProcessGrouper, copiesOfOneProgramFoldUntilOneIsLeft)
{
    const auto zshes = samples({{700, 1, "zsh"},
                                {701, 700, "git", 700},
                                {800, 1, "zsh"},
                                {801, 800, "vim", 800},
                                {900, 1, "zsh", 0, nullptr, 0},
                                {950, 1, "zsh", 0, nullptr, 501},
                                {1100, 1, "zsh"},
                                {1101, 1100, "awk", 1100}});
    auto groups = ProcessGrouper::group(zshes, {app(20, "Unsampled")});
    // Three zsh rows of one user fold into one led by the lowest pid, and bring along what each
    // had gathered. 900 and 950 have the same name but other users, and each is the only one of
    // its user, so neither folds.
    EXPECT_EQ(layout(groups), (Layout{{"same:1:1000:zsh", {700, 1101, 701, 801, 800, 1100}}, // awk, git, vim, zsh shell
                                      {"proc:900", {900}},
                                      {"proc:950", {950}}}));
    EXPECT_EQ(groups.front().title, "zsh shell");
    EXPECT_EQ(groups.front().leader.pid, 700);
    // The app given above is not sampled and so has no effect on the layout, which is why the call
    // without apps must match it too.
    const std::vector<ProcSample> reversed(zshes.rbegin(), zshes.rend());
    EXPECT_EQ(layout(ProcessGrouper::group(reversed, {})), layout(groups))
        << "rows and folds go by pid, not table order";

    // With a single zsh row left there is nothing to fold, and the row goes back to the id of its
    // own process.
    std::vector<ProcSample> fewer = {zshes[0], zshes[1]};
    EXPECT_EQ(layout(ProcessGrouper::group(fewer, {})), (Layout{{"proc:700", {700, 701}}}));

    // Two instances of one app stay two rows.
    groups =
        ProcessGrouper::group(samples({{60, 1, "editor"}, {61, 1, "editor"}}), {app(60, "Editor"), app(61, "Editor")});
    EXPECT_EQ(layout(groups), (Layout{{"app:60", {60}}, {"app:61", {61}}}));
}

TEST(ProcessGrouper, duplicatesAndLinkCyclesKeepTheFirstAndEnd)
{
    auto list = samples({{60, 1, "first"}, {60, 1, "second"}, {70, 1, "a", 71}, {71, 1, "b", 70}, {72, 1, "c", 70}});
    const auto groups = ProcessGrouper::group(list, {app(60, "First app"), app(60, "Second app")});
    // The second sample of 60 doesn't become a member of the row that the first one leads. 70 and
    // 71 name each other as responsible, and each leads its own row instead of being passed round
    // the cycle; 72 joins 70, which it names.
    EXPECT_EQ(layout(groups), (Layout{{"app:60", {60}}, {"proc:70", {70, 72}}, {"proc:71", {71}}}));
    EXPECT_EQ(groups.front().title, "First app");
    EXPECT_EQ(groups.front().leader.name, "first");

    EXPECT_TRUE(ProcessGrouper::group({}, {app(1, "x")}).empty());
}

// Pids 2 and 6 spell é in two ways, as a letter with a combining accent and as one character;
// composed and lowercased they are equal, and the pid decides. Pids 8 and 4 tell code point order
// from UTF-16 order: the emoji's first surrogate, U+D83D, is below U+FF41, so comparing code units
// would put 4 before 8.
TEST(ProcessGrouper, membersAreOrderedByLowercasedComposedTitleThenPid)
{
    // None of these names has a friendly title, so each is its own title.
    const auto sorted = ProcessGrouper::byTitle(samples({{1, 1, "zeta"},
                                                         {2, 1, "e\u0301mile"},
                                                         {3, 1, "alpha"},
                                                         {4, 1, "\U0001F600-tool"},
                                                         {5, 1, "Beta"},
                                                         {6, 1, "\u00C9MILE"},
                                                         {7, 1, "Alpha"},
                                                         {8, 1, "\uFF21-tool"},
                                                         {9, 1, "\u0130b"},
                                                         {10, 1, "ia"}}));
    // "İb" lowercases to "i̇b", which sorts after "ia"; "é" after "z"; U+FF41 before U+1F600 by code point.
    EXPECT_EQ(pids(sorted), (std::vector<std::int32_t>{3, 7, 5, 10, 9, 1, 2, 6, 8, 4}));
}

TEST(ProcessGrouper, memberOrderIgnoresTheLocale)
{
    const QLocale saved;
    // Under Turkish rules "Ib" lowercases to a dotless ı, which sorts after "ic" and would turn
    // the two round.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const auto sorted = ProcessGrouper::byTitle(samples({{1, 1, "ic"}, {2, 1, "Ib"}}));
    // The default locale belongs to the whole process, so it is put back before the checks and
    // can't reach other tests.
    QLocale::setDefault(saved);
    EXPECT_EQ(pids(sorted), (std::vector<std::int32_t>{2, 1})) << "\"Ib\" lowercases to \"ib\" everywhere";

    // Pid 5 is lower than its leader's and "aa" sorts before "zz", so neither pid nor title would
    // put 10 first; only being the leader does.
    const auto groups = ProcessGrouper::group(samples({{10, 1, "zz"}, {5, 10, "aa", 10}, {20, 10, "aa", 10}}), {});
    EXPECT_EQ(layout(groups), (Layout{{"proc:10", {10, 5, 20}}})) << "leader first, ties by pid";
}

TEST(ProcessGrouper, titlesAndMemberOrderFollowEachGroupingNotAnEarlierOne)
{
    // Leader 10 with two members; a name like "1.2.3" takes its title from its folder, so a new path alone gives
    // a new title. Each step changes one process and must re-order or re-title.
    const struct {
        // Traced for 11 and 12: the titles are bbb and ccc, then ddd and ccc, which turns the two
        // round, then ddd and eee, which turns them back. In the last step 12 is there as both aaa
        // and eee and stands on either side of ddd.
        const char *what;
        std::vector<ProcSample> processes;
        std::vector<std::int32_t> members;
        QString otherTitle;
    } steps[] = {
        {"first",
         samples(
             {{10, 1, "zz"}, {11, 1, "1.2.3", 10, "/opt/bbb/versions/1.2.3"}, {12, 1, "ccc", 10}, {20, 1, "alpha"}}),
         {10, 11, 12},
         "alpha"},
        {"pid 11 replaced by a process of another folder, pid 20 renamed",
         samples(
             {{10, 1, "zz"}, {11, 1, "1.2.3", 10, "/opt/ddd/versions/1.2.3"}, {12, 1, "ccc", 10}, {20, 1, "omega"}}),
         {10, 12, 11},
         "omega"},
        {"pid 12 renamed",
         samples(
             {{10, 1, "zz"}, {11, 1, "1.2.3", 10, "/opt/ddd/versions/1.2.3"}, {12, 1, "eee", 10}, {20, 1, "omega"}}),
         {10, 11, 12},
         "omega"},
        {"two samples of pid 12 in one table",
         samples(
             {{10, 1, "zz"}, {12, 1, "eee", 10}, {11, 1, "1.2.3", 10, "/opt/ddd/versions/1.2.3"}, {12, 1, "aaa", 10}}),
         {10, 12, 11, 12},
         ""},
    };
    for (const auto &step : steps) {
        // No memo is passed, so nothing from the step before may show in a title or an order.
        const auto groups = ProcessGrouper::group(step.processes, {});
        const ProcessGroup *row = find(groups, "proc:10");
        ASSERT_NE(row, nullptr) << step.what;
        EXPECT_EQ(pids(row->members), step.members) << step.what;
        const ProcessGroup *other = find(groups, "proc:20");
        // The last step has no pid 20, so find gives null there and must be tested before its
        // title is read.
        EXPECT_EQ(other ? other->title : QString(), step.otherTitle) << step.what;
    }
    const auto last = ProcessGrouper::group(steps[3].processes, {});
    // Pids alone can't tell the two samples of 12 apart in the members list, so the name is
    // checked: a title looked up by pid would give both samples the same place.
    EXPECT_EQ(find(last, "proc:10")->members[1].name, "aaa") << "the second sample of pid 12 sorts by its own name";
}

// A machine whose processes start, end, move and exec at random, and whose apps launch and quit: every grouping,
// ranking and count carried from the tables before gives exactly what one from scratch gives.
TEST(ProcessGrouper, carriedGroupingMatchesAFreshOneThroughRandomChanges)
{
    // The seed is fixed, so a failing step comes up again when the same build is run again.
    std::mt19937 rng(63);
    const auto pick = [&](auto &&list) { return list[rng() % std::size(list)]; };
    // Few names, so copies fold and split; version-named tools take their titles from their folders.
    static const char *const names[] = {"sh", "worker", "Worker", "1.2.3", "zsh", "helper", "éclair", "Eclair"};
    static const char *const folders[] = {"/opt/a", "/opt/a/sub", "/opt/b", "/usr/lib/c"};
    static const char *const paths[] = {"/opt/a/bin/x",          "/opt/a/sub/y",
                                        "/opt/b/versions/1.2.3", "/usr/lib/c/versions/1.2.3",
                                        "/usr/bin/sh",           "/opt/d/versions/1.2.3"};
    static const std::uint32_t uids[] = {kMe, kMe, 0, 7};

    // Pids 1 and 2 stay at the first two places for the whole test: the picks for a change start
    // at index 2, so init and kthreadd are never ended, replaced or moved.
    std::vector<ProcSample> table = samples({{1, 0, "init", 1, "/sbin/init", 0}, {2, 0, "kthreadd", 2, nullptr, 0}});
    std::vector<AppInfo> apps;
    std::int32_t nextPid = 3;
    Date clock = 1;
    const auto existing = [&]() { return table[rng() % table.size()].pid; };
    const auto exec = [&](ProcSample &s) {
        s.name = QString::fromUtf8(pick(names));
        if (rng() % 4 == 0)
            s.path.reset();
        else
            s.path = QString::fromUtf8(pick(paths));
    };
    // The parent and the responsible process are picked before the new one is added, so at birth
    // it can get itself only as its responsible process. startTime is the step's clock, so a pid
    // taken over in a later step differs from its former holder in its start as well.
    const auto born = [&](std::int32_t pid) {
        ProcSample s;
        s.pid = pid;
        // Mostly an existing parent, now and then one that is not sampled.
        s.ppid = rng() % 8 == 0 ? pid + 1000 : existing();
        s.responsiblePid = rng() % 3 == 0 ? existing() : pid;
        s.uid = pick(uids);
        s.isCurrentUser = s.uid == kMe;
        s.startTime = clock;
        exec(s);
        table.push_back(s);
    };
    for (int i = 0; i < 60; ++i)
        born(nextPid++);

    // One memo lives through all the steps and serves group, top and appCount alike, so something
    // stale left by any of them would show in a later comparison.
    ProcessGrouper::Memo memo;
    std::uint64_t alike = 0;
    for (int step = 0; step < 250; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        clock += 1;
        // About a quarter of the steps change nothing but figures, which gives the memo tables it
        // can take over whole; the others make one to four changes.
        const int changes = rng() % 4 == 0 ? 0 : int(rng() % 4) + 1;
        for (int c = 0; c < changes; ++c) {
            ProcSample &some = table[2 + rng() % (table.size() - 2)];
            switch (rng() % 10) {
            case 0: // born
                born(nextPid++);
                break;
            case 1: // ended, maybe a leader, an app or someone's parent
                // The apps list is left as it is, so an app may be listed whose process is no
                // longer sampled. The size limit keeps the table from running dry.
                if (table.size() > 20)
                    table.erase(table.begin() + std::ptrdiff_t(2 + rng() % (table.size() - 2)));
                break;
            case 2: // its pid taken by a new process
            {
                // Copied because some refers into the table, where erasing shifts the elements.
                // The old holder goes first, so the pid is in the table only once.
                const std::int32_t pid = some.pid;
                std::erase_if(table, [&](const ProcSample &s) { return s.pid == pid; });
                born(pid);
                break;
            }
            case 3: // re-parented
                // The pick may be the process itself or one of its descendants, so parent cycles
                // arise here and the walk has to end on them.
                some.ppid = rng() % 2 ? 1 : existing();
                break;
            case 4: // exec'd under another name or path
                exec(some);
                break;
            case 5:
                some.responsiblePid = rng() % 2 ? some.pid : existing();
                break;
            case 6: // an app launched on a process of no app, or quit
                if (rng() % 2 && apps.size() < 6) {
                    AppInfo a = app(existing(), "App", rng() % 3 ? pick(folders) : nullptr,
                                    rng() % 3 ? AppInfo::Kind::regular : AppInfo::Kind::accessory);
                    // At most one app per pid; two apps on one process have their own test above.
                    if (std::none_of(apps.begin(), apps.end(), [&](const AppInfo &x) { return x.pid == a.pid; }))
                        apps.push_back(a);
                } else if (!apps.empty()) {
                    apps.erase(apps.begin() + std::ptrdiff_t(rng() % apps.size()));
                }
                break;
            case 7: // another owner
                some.uid = pick(uids);
                some.isCurrentUser = some.uid == kMe;
                break;
            case 8: // out of pid order
                // The same processes at other places: a memo that went by index alone would give
                // members the wrong samples.
                std::swap(some, table[2 + rng() % (table.size() - 2)]);
                break;
            default: // an app renamed or its kind changed: placing nothing anew
                if (!apps.empty()) {
                    AppInfo &a = apps[rng() % apps.size()];
                    // Placement stays the same but the title and section of the row don't, so a
                    // layout carried over must still take both from the present app.
                    a.name = QStringLiteral("App %1").arg(step);
                    a.kind = rng() % 2 ? AppInfo::Kind::regular : AppInfo::Kind::accessory;
                }
                break;
            }
        }
        // Figures change every tick; most processes are idle.
        for (ProcSample &s : table) {
            // Figures change even in steps with no other change, so a layout taken over whole must
            // still be filled with this step's samples.
            s.cpu = rng() % 3 == 0 ? double(rng() % 100) / 1000 : 0;
            s.memory = (rng() % 8) * 4096;
            s.netInRate = rng() % 5 == 0 ? double(rng() % 9) : 0;
        }
        // Now and then a pid twice in one table.
        std::vector<ProcSample> shown = table;
        // Added to the copy only, so the double is gone in the next step and the memo has to cope
        // with its coming and its going.
        if (rng() % 25 == 0)
            shown.push_back(shown[2 + rng() % (shown.size() - 2)]);

        // Read right before and added up right after the group call, so what top and appCount may
        // add to the counter is left out of the sum.
        const std::uint64_t before = memo.reused;
        const auto carried = ProcessGrouper::group(shown, apps, memo);
        const auto fresh = ProcessGrouper::group(shown, apps);
        // The layout is compared first because its ids and pids can be printed; the full
        // comparison after it covers titles, sections and figures but would only say false.
        ASSERT_EQ(layout(carried), layout(fresh));
        ASSERT_TRUE(carried == fresh);
        alike += memo.reused - before;
        for (const GroupFigure figure : {GroupFigure::cpu, GroupFigure::memory, GroupFigure::netRate}) {
            // From 0 to 7, so asking for no rows at all is covered too.
            const int count = int(rng() % 8);
            ASSERT_TRUE(ProcessGrouper::top(shown, apps, figure, count, memo) ==
                        ProcessGrouper::top(shown, apps, figure, count))
                << int(figure) << " " << count;
        }
        ASSERT_EQ(ProcessGrouper::appCount(shown, apps, memo), ProcessGrouper::appCount(shown, apps));
    }
    // The tables laid out as the one before were taken whole.
    EXPECT_GT(alike, 30u);
}
