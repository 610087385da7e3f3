/*
 * Checks how the store behind the Processes page turns process groups into rows, ordered section
 * lists, totals and change signals. Tests build samples and groups by hand, push them in through
 * the fixture's intake, then read the store back or count its signals. Rows persist between
 * intakes under their group id, so a test that fills one id again sees histories, stamps and
 * identity carry over. Intake leaves rows in their places, and a sorted order appears only after
 * reorder or setSort. Model state such as settings, speed or the snapshot is written before the
 * construction or intake that should pick it up.
 */
#include "support/StoreFixture.h"

#include "platform/SettingsKeys.h"
#include "ui/kit/Icons.h"
#include "ui/kit/SearchText.h"
#include "ui/shared/ProcessTexts.h"

#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace corvint;
using namespace corvint::test;

namespace {

class ProcessesStoreTest : public StoreFixture {};

// Builds on the fixture's member sample and overwrites just two figures. The cpu figure is a
// fraction, so 0.6 reads as "60%", and memory is in bytes.
ProcSample busy(std::int32_t pid, const QString &name, double cpu, std::uint64_t memory = 0)
{
    ProcSample p = member(pid, name);
    p.cpu = cpu;
    p.memory = memory;
    return p;
}

TEST(MetricTest, rawValuesAreExactAndInOrder)
{
    // Lookup is an exact match: a different case or a leading blank gives no metric, and the
    // caller has to supply a fallback.
    EXPECT_EQ(metricFromRawValue("cpu"), Metric::cpu);
    EXPECT_EQ(metricFromRawValue("network"), Metric::network);
    EXPECT_EQ(metricFromRawValue("CPU"), std::nullopt);
    EXPECT_EQ(metricFromRawValue(" cpu"), std::nullopt);
    // The position in allMetrics matters as well as the spelling, because stored columns are
    // brought into this order when a store reads them.
    QStringList raw;
    for (Metric m : allMetrics)
        raw.append(rawValue(m));
    EXPECT_EQ(raw, QStringList({"cpu", "memory", "energy", "disk", "network", "gpu"}));
}

TEST(SearchTextTest, trimTakesBlanksButNotLineBreaks)
{
    // No-break space and em space count as blanks along with space and tab, while the blank inside
    // "ab c" stays.
    EXPECT_EQ(SearchText::trim(QString::fromUtf8(" \t\u00a0\u2003ab c \t")), "ab c");
    // A line break at either end stops the trim, so the text comes back whole.
    EXPECT_EQ(SearchText::trim("\nab\n"), "\nab\n");
    EXPECT_EQ(SearchText::trim("   "), "");
    // Matching ignores case but needs the complete needle: "EDIT" is found inside "Editor",
    // "edits" is not.
    EXPECT_TRUE(SearchText::contains("Text Editor", "EDIT"));
    EXPECT_FALSE(SearchText::contains("Text Editor", "edits"));
}

TEST_F(ProcessesStoreTest, startsFromTheStoredChoicesAndSensibleDefaults)
{
    // With nothing stored, the sort is cpu and the columns are five of the six metrics, with gpu
    // left out.
    EXPECT_EQ(store->sort(), Metric::cpu);
    EXPECT_EQ(store->columns(),
              (std::vector<Metric>{Metric::cpu, Metric::memory, Metric::energy, Metric::disk, Metric::network}));
    EXPECT_TRUE(store->warming());
    EXPECT_TRUE(store->expanded().empty());
    EXPECT_FALSE(store->selection());
    EXPECT_EQ(store->memoryTotal(), 0u);

    // Settings go in before the second store is built, since the stored choices are read at
    // construction. Of "gpu, bogus, cpu, gpu" the unknown name and the repeat drop out, and the
    // rest is reordered to cpu, gpu.
    model->defaults().set(SettingsKeys::processesSort, "memory");
    model->defaults().set(SettingsKeys::processesColumns, QStringList{"gpu", "bogus", "cpu", "gpu"});
    ProcessesStore again(model->defaults());
    EXPECT_EQ(again.sort(), Metric::memory);
    EXPECT_EQ(again.columns(), (std::vector<Metric>{Metric::cpu, Metric::gpu})) << "canonical order, no repeats";

    // "Memory" fails the exact lookup, so the sort falls back to cpu. A column list without one
    // known name falls back to the five defaults instead of leaving the table without columns.
    model->defaults().set(SettingsKeys::processesSort, "Memory");
    model->defaults().set(SettingsKeys::processesColumns, QStringList{"bogus"});
    ProcessesStore third(model->defaults());
    EXPECT_EQ(third.sort(), Metric::cpu);
    EXPECT_EQ(third.columns().size(), 5u);
}

TEST_F(ProcessesStoreTest, firstFillSetsIdentityOnceAndIsNotFollowedLater)
{
    // The directory is deleted with this object, so it has to outlive both fills for the icon path
    // to stay valid.
    QTemporaryDir icons;
    const QString png = icons.filePath("editor.png");
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    // The lookup answers every id with the same picture. That the two plain groups still have no
    // icon below shows that it is the app info that earns a row its icon.
    Icons::setAppEntries([png](const QString &) { return std::optional<QString>(png); });

    // The groups differ in how the title relates to the leader's name. "cron" equals it, so there
    // is no detail; "Session Bus" differs, so the detail is "dbus-daemon"; the app shows no detail
    // although "Editor" and "editor-bin" differ.
    const ProcessGroup app = makeGroup("app:editor", ProcessSection::apps, "Editor", {member(10, "editor-bin")},
                                       appInfo(10, "Editor", QString("/opt/editor")));
    const ProcessGroup sameName = makeGroup("p:20", ProcessSection::background, "cron", {member(20, "cron")});
    const ProcessGroup otherName =
        makeGroup("p:30", ProcessSection::system, "Session Bus", {member(30, "dbus-daemon")});
    intake({app, sameName, otherName});

    struct Case {
        QString id;
        bool icon;
        QString symbol;
        std::optional<QString> detail;
        bool isApp;
    } cases[] = {
        {"app:editor", true, "gearshape", std::nullopt, true},
        {"p:20", false, ProcessTexts::symbol(sameName.leader), std::nullopt, false},
        {"p:30", false, ProcessTexts::symbol(otherName.leader), QString("dbus-daemon"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const ProcessRow &r = row(c.id);
        EXPECT_EQ(r.icon.has_value(), c.icon);
        EXPECT_EQ(r.symbol(), c.symbol);
        EXPECT_EQ(r.detail(), c.detail);
        EXPECT_EQ(r.isApp(), c.isApp);
        // A row's stamp counts its fills, so it is 1 after the first intake.
        EXPECT_EQ(r.stamp(), 1);
        ASSERT_TRUE(r.group);
    }

    // The second fill reuses the id with a new title and one more member. The row keeps the title
    // from its first fill, while the count goes from 1 to 2 and the group pointer moves to the new
    // data.
    ProcessGroup renamed = app;
    renamed.title = "Renamed";
    renamed.members.push_back(member(11, "editor-helper"));
    intake({renamed, sameName, otherName});
    EXPECT_EQ(row("app:editor").title(), "Editor");
    EXPECT_EQ(row("app:editor").count(), 2) << "figures follow every fill";
    EXPECT_EQ(row("app:editor").group->title, "Renamed") << "the group is the latest";
    // The lookup is shared by the whole process, so it is taken back before other tests build
    // rows.
    Icons::setAppEntries({});
}

TEST_F(ProcessesStoreTest, figuresAreQuantisedToVisibleSteps)
{
    // Each case sets one figure on a fresh sample, then compares the number the row keeps and the
    // text made from it. Memory is cut down to two digits, 1234567 to 1200000, and 1200000 /
    // 1048576 = 1.14 reads "1.1 MB". A disk rate of 1535 is 1.499 steps of 1024 and rounds down to
    // 1024.
    struct Case {
        const char *what;
        std::function<void(ProcSample &)> set;
        std::function<double(const ProcessRow &)> get;
        double stored;
        QString text;
        Metric metric;
    } cases[] = {
        {"memory cut down", [](ProcSample &p) { p.memory = 1234567; },
         [](const ProcessRow &r) { return double(r.memory()); }, 1200000, "1.1 MB", Metric::memory},
        {"disk below half a step", [](ProcSample &p) { p.diskReadRate = 1535; },
         [](const ProcessRow &r) { return r.disk(); }, 1024, "1 KB/s", Metric::disk},
        {"disk at half a step",
         [](ProcSample &p) {
             // Read and write are added before rounding: 1000 + 536 = 1536 is exactly 1.5 steps of
             // 1024 and goes up to 2048. Rounding them separately would give 1024 + 1024, the same
             // sum, so the case proves only the half-step rule.
             p.diskReadRate = 1000;
             p.diskWriteRate = 536;
         },
         [](const ProcessRow &r) { return r.disk(); }, 2048, "2 KB/s", Metric::disk},
        {"energy", [](ProcSample &p) { p.energyImpact = 0.46; }, [](const ProcessRow &r) { return r.energy(); }, 0.5,
         "Low", Metric::energy},
        {"cpu", [](ProcSample &p) { p.cpu = 0.12345; }, [](const ProcessRow &r) { return r.cpu(); }, 0.123, "12%",
         Metric::cpu},
        {"network",
         [](ProcSample &p) {
             // Both directions add up to 200 bytes per second, which is kept as 256. The text
             // counts bits: 256 * 8 = 2048, shown as "2 Kbps".
             p.netInRate = 150;
             p.netOutRate = 50;
         },
         [](const ProcessRow &r) { return r.network(); }, 256, "2 Kbps", Metric::network},
        {"gpu", [](ProcSample &p) { p.gpu = 0.0456; }, [](const ProcessRow &r) { return r.gpu(); }, 0.046, "4.6%",
         Metric::gpu},
    };
    // The cases share one group id, so a single row is refilled each time. Starting from a new
    // sample keeps the figure of one case out of the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProcSample p = member(40, "worker");
        c.set(p);
        intake({makeGroup("p:40", ProcessSection::background, "worker", {p})});
        const ProcessRow &r = row("p:40");
        EXPECT_NEAR(c.get(r), c.stored, 1e-9);
        EXPECT_EQ(ProcessesStore::text(c.metric, r), c.text);
    }

    // Without details the disk figure is unknown, whatever rate the sample carries. The 5e6 is
    // there to show that the text doesn't fall back to it.
    ProcSample hidden = member(41, "daemon");
    hidden.detailed = false;
    hidden.diskReadRate = 5e6;
    intake({makeGroup("p:41", ProcessSection::system, "daemon", {hidden})});
    EXPECT_FALSE(row("p:41").diskKnown());
    EXPECT_EQ(ProcessesStore::text(Metric::disk, row("p:41")), "Not shared");
}

TEST_F(ProcessesStoreTest, tagFollowsItsPrecedence)
{
    // The first case turns on three conditions at once, and later ones peel them off, so each
    // expected tag shows which condition wins over those still set.
    struct Case {
        const char *what;
        ProcStatus status;
        bool quit;
        bool efficient;
        bool paused;
        std::optional<StatusKind> tag;
    } cases[] = {
        {"not responding beats a quit", ProcStatus::notResponding, true, true, false, StatusKind::notResponding},
        {"a quit beats suspended", ProcStatus::suspended, true, false, false, StatusKind::quitting},
        {"suspended beats efficiency", ProcStatus::suspended, false, true, false, StatusKind::suspended},
        {"efficiency paused", ProcStatus::running, false, true, true, StatusKind::efficientPaused},
        {"efficiency", ProcStatus::running, false, true, false, StatusKind::efficient},
        {"nothing", ProcStatus::running, false, false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProcSample leader = member(50, "player");
        leader.status = c.status;
        const ProcessGroup g = makeGroup("p:50", ProcessSection::background, "player", {leader});
        // Quit requests stay in the model between cases, so they are cleared first; otherwise a
        // case without a quit would still be tagged as quitting. They are keyed by the leader's
        // pid, here 50.
        AppModelAccess::quitRequested(*model).clear();
        if (c.quit)
            AppModelAccess::quitRequested(*model)[50] = clock.wall();
        // The two sets use different keys: efficiency mode goes by efficiencyKey of the group, the
        // pause by the group id. Both are replaced for each case, so nothing is left over from the
        // one before.
        model->setEfficientKeys(c.efficient ? std::set<QString>{AppModel::efficiencyKey(g)} : std::set<QString>{});
        model->setEfficiencyPaused(c.paused ? std::set<QString>{"p:50"} : std::set<QString>{});
        intake({g});
        EXPECT_EQ(row("p:50").tag(), c.tag);
        // The flag is independent of the tag: in the first case the tag says not responding, yet
        // the row still reports efficiency mode.
        EXPECT_EQ(row("p:50").efficient(), c.efficient);
    }
}

TEST_F(ProcessesStoreTest, historiesKeepTheLast61ValuesNewestLast)
{
    // Fill i has a cpu of i / 1000, so a value tells which fill it came from. Of 100 fills the
    // last 61 remain, numbers 40 to 100, which puts 0.040 at the front and 0.100 at the back.
    for (int i = 1; i <= 100; ++i)
        intake({makeGroup("p:60", ProcessSection::background, "w", {busy(60, "w", i / 1000.0, i * 1000)})});
    const ProcessRow &r = row("p:60");
    ASSERT_EQ(r.cpuHistory().size(), 61u);
    ASSERT_EQ(r.memoryHistory().size(), 61u);
    EXPECT_DOUBLE_EQ(r.cpuHistory().front(), 0.040);
    EXPECT_DOUBLE_EQ(r.cpuHistory().back(), 0.100);
    EXPECT_DOUBLE_EQ(r.memoryHistory().back(), 100000);
    // The stamp goes on counting after the history is full, so it can tell apart fills that leave
    // the series equal.
    EXPECT_EQ(r.stamp(), 100);
}

TEST_F(ProcessesStoreTest, aFullHistoryOfOneFigureStaysQuietWhenItComesAgain)
{
    auto fill = [&](double cpu) {
        intake({makeGroup("p:61", ProcessSection::background, "w", {busy(61, "w", cpu, 300000)})});
    };
    // The series has to be full first. While it is shorter than 61, another equal value still
    // makes it longer, and that is a change.
    for (int i = 0; i < 61; ++i)
        fill(0.25);
    const ProcessRow &r = row("p:61");
    // The spies start after the filling, so their counts cover only the fills that follow.
    QSignalSpy cpuSeries(&r, &ProcessRow::cpuHistoryChanged);
    QSignalSpy memorySeries(&r, &ProcessRow::memoryHistoryChanged);

    fill(0.25);
    EXPECT_EQ(cpuSeries.count(), 0) << "61 equal figures read the same after one more";
    EXPECT_EQ(memorySeries.count(), 0);
    EXPECT_EQ(r.cpuHistory(), std::vector<double>(61, 0.25));

    // One new figure pushes out the oldest 0.25, leaving 60 of them and the 0.5. Memory was given
    // the same 300000 again and stays quiet, so the two series are announced separately.
    fill(0.5);
    ASSERT_EQ(cpuSeries.count(), 1);
    EXPECT_EQ(memorySeries.count(), 0);
    std::vector<double> expected(60, 0.25);
    expected.push_back(0.5);
    EXPECT_EQ(r.cpuHistory(), expected);
    // The signal carries the whole new series as its argument, not just the added value.
    EXPECT_EQ(cpuSeries.front().front().value<std::vector<double>>(), expected);

    fill(0.25);
    EXPECT_EQ(cpuSeries.count(), 2) << "the 0.5 moved along, so the series changed";
    EXPECT_EQ(r.cpuHistory().size(), 61u);
    // The next fill shifts the 0.5 from index 60 to 59.
    EXPECT_DOUBLE_EQ(r.cpuHistory()[59], 0.5);
}

TEST_F(ProcessesStoreTest, networkHistorySumsSeriesAlignedAtTheirNewestValues)
{
    Histories h;
    EXPECT_TRUE(ProcessesStore::networkHistory(h).empty());
    History shorter(60), longer(60), receive(60);
    // Series of unequal length are matched from the back, so the newest values meet: 30 + 1, 40 +
    // 2 and 50 + 3, while 10 and 20 stand alone. Matching from the front would add figures from
    // different moments.
    shorter.values = {1, 2, 3};
    longer.values = {10, 20, 30, 40, 50};
    h.netSend = {{"eth0", shorter}, {"wlan0", longer}};
    EXPECT_EQ(ProcessesStore::networkHistory(h), (std::vector<double>{10, 20, 31, 42, 53}));
    // Received traffic joins the same sum by the same rule: its single value lands on the newest,
    // 53 + 100 = 153.
    receive.values = {100};
    h.netReceive = {{"eth0", receive}};
    EXPECT_EQ(ProcessesStore::networkHistory(h), (std::vector<double>{10, 20, 31, 42, 153}));
}

TEST_F(ProcessesStoreTest, rankingTiesAtTwoDigitsThenOrdersTitlesNumerically)
{
    // The ranking key keeps two significant digits, rounded to nearest: 0.124 gives 0.12, 0.125
    // gives 0.13 and 123904 gives 120000. Negative, NaN and infinite values become 0, because NaN
    // compares false with everything and would break the strict ordering a sort relies on.
    struct Case {
        double value;
        double key;
    } cases[] = {{0.121, 0.12},
                 {0.124, 0.12},
                 {0.125, 0.13},
                 {123904, 120000},
                 {1234500000, 1200000000},
                 {0, 0},
                 {-3, 0},
                 {std::nan(""), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const Case &c : cases)
        EXPECT_NEAR(ProcessesStore::rankingValue(c.value), c.key, 1e-12) << c.value;

    auto sending = [](std::int32_t pid, double rate) {
        ProcSample p = member(pid, "net");
        p.netInRate = rate;
        return p;
    };
    // 0.121 and 0.124 share the key 0.12, so their titles decide, and "x2" comes before "x10"
    // because digits compare as numbers. 0.125 has the key 0.13 and leads.
    intake({makeGroup("a", ProcessSection::apps, "x10", {busy(1, "a", 0.121)}),
            makeGroup("b", ProcessSection::apps, "x2", {busy(2, "b", 0.124)}),
            makeGroup("c", ProcessSection::apps, "y", {busy(3, "c", 0.125)}),
            makeGroup("inf", ProcessSection::background, "inf", {sending(4, std::numeric_limits<double>::infinity())}),
            makeGroup("nan", ProcessSection::background, "nan", {sending(5, std::nan(""))}),
            makeGroup("some", ProcessSection::background, "some", {sending(6, 1000)})});
    // Intake alone leaves the rows in the order they came, so the ranking shows only after this
    // call. The later setSort sorts by itself.
    store->reorder();
    EXPECT_EQ(ids(store->apps()), (std::vector<QString>{"c", "b", "a"}));
    store->setSort(Metric::network);
    EXPECT_EQ(ids(store->background()), (std::vector<QString>{"some", "inf", "nan"}))
        << "infinity and NaN rank as 0, then by title";
}

TEST_F(ProcessesStoreTest, searchMatchesTitlesMembersAndExactPids)
{
    // "tracker" occurs only in this member's path, and 1234 only as its pid, so each of those
    // queries tests a separate way to match.
    ProcessGroup withMembers = makeGroup("g1", ProcessSection::background, "Indexer",
                                         {member(1234, "indexd", QString("/usr/lib/tracker/indexd"))});
    // This pid begins with 1234 but must not answer that query, since a pid has to match in full.
    ProcessGroup longerPid = makeGroup("g2", ProcessSection::background, "Other", {member(12345, "otherd")});
    // A group without members can still be found through its title, which is why 1234 finds it
    // too.
    ProcessGroup noMembers = makeGroup("g3", ProcessSection::system, "Kernel 1234", {});
    ProcessGroup app = makeGroup("g4", ProcessSection::apps, "Editor", {member(77, "editor")});
    intake({withMembers, longerPid, noMembers, app});

    // A query of blanks trims to nothing and filters out nothing, yet it still counts as a query:
    // rows of closed sections show, unlike with the empty query further down. Results come in
    // section order, apps first.
    struct Case {
        QString query;
        std::vector<QString> visible;
    } cases[] = {
        {"   ", {"g4", "g1", "g2", "g3"}},
        {"1234", {"g1", "g3"}},
        {" 12345\t", {"g2"}},
        {"tracker", {"g1"}},
        {"INDEXD", {"g1"}},
        {"kernel", {"g3"}},
        {"nothing", {}},
    };
    for (const Case &c : cases) {
        store->setQuery(c.query);
        EXPECT_EQ(ids(store->visibleRows()), c.visible) << c.query.toStdString();
    }
    store->setQuery("");
    EXPECT_EQ(ids(store->visibleRows()), std::vector<QString>{"g4"})
        << "without a query only the apps, which never close, and the opened sections";
    // Opening the system section adds only g3; the background rows g1 and g2 stay hidden.
    store->setExpanded({ProcessSection::system});
    EXPECT_EQ(ids(store->visibleRows()), (std::vector<QString>{"g4", "g3"}));
}

TEST_F(ProcessesStoreTest, intakeKeepsPlacesAppendsNewcomersAndDropsWhatWentAway)
{
    const ProcessGroup a = makeGroup("a", ProcessSection::apps, "A", {busy(1, "a", 0.1)});
    const ProcessGroup b = makeGroup("b", ProcessSection::apps, "B", {busy(2, "b", 0.5)});
    const ProcessGroup c = makeGroup("c", ProcessSection::apps, "C", {busy(3, "c", 0.9)});
    // The groups arrive as a, b, and the sort by cpu then puts b with 0.5 ahead of a with 0.1.
    intake({a, b});
    store->reorder();
    EXPECT_EQ(ids(store->apps()), (std::vector<QString>{"b", "a"}));

    // The newcomer has the highest cpu, 0.9, so its place at the end shows that intake doesn't
    // sort.
    intake({a, b, c});
    EXPECT_EQ(ids(store->apps()), (std::vector<QString>{"b", "a", "c"})) << "a newcomer joins the end until a re-sort";
    store->reorder();
    EXPECT_EQ(ids(store->apps()), (std::vector<QString>{"c", "b", "a"}));

    // A selected row the query hides stays selected; one whose group is gone is deselected.
    QPointer<ProcessRow> kept = &row("a");
    store->setSelection(QString("a"));
    // The query narrows the section list itself to c, so the selected row a is absent from it
    // while still selected.
    store->setQuery("C");
    EXPECT_EQ(ids(store->apps()), std::vector<QString>{"c"});
    EXPECT_EQ(store->selectedRow(), kept.data());
    store->setQuery("");

    // The pointer has to be taken while b is still in the store. A QPointer turns null when its
    // object is destroyed, which makes the deletion visible below.
    QPointer<ProcessRow> dropped = &row("b");
    // Only b leaves, and the others keep their sorted places: c, a, although the groups come in as
    // a, c.
    intake({a, c});
    EXPECT_EQ(&row("a"), kept.data()) << "a row lives as long as its group id comes back";
    EXPECT_EQ(ids(store->apps()), (std::vector<QString>{"c", "a"}));
    EXPECT_EQ(store->selectedRow(), kept.data());
    deleteDropped();
    EXPECT_TRUE(dropped.isNull());
    EXPECT_FALSE(kept.isNull());

    // An empty intake takes away the selected row as well, so the selection goes with it, and
    // section totals lose their entries rather than dropping to zero.
    intake({});
    EXPECT_TRUE(store->rows().empty());
    EXPECT_TRUE(store->all().empty());
    EXPECT_TRUE(store->apps().empty());
    EXPECT_FALSE(store->selection());
    EXPECT_TRUE(store->sectionTotals().empty());
}

TEST_F(ProcessesStoreTest, zombieLeadersAddNeitherRowsNorTotals)
{
    // The zombie carries real figures, so counting it by mistake would show: the totals would be
    // 0.75 and 3000 instead of 0.25 and 2000.
    ProcSample zombie = busy(5, "defunct", 0.5, 1000);
    zombie.status = ProcStatus::zombie;
    intake({makeGroup("z", ProcessSection::background, "defunct", {zombie}),
            makeGroup("w", ProcessSection::background, "w", {busy(6, "w", 0.25, 2000)})});
    EXPECT_FALSE(store->rows().count("z"));
    ASSERT_TRUE(store->sectionTotals().count(ProcessSection::background));
    EXPECT_DOUBLE_EQ(store->sectionTotals().at(ProcessSection::background).cpu, 0.25);
    EXPECT_EQ(store->sectionTotals().at(ProcessSection::background).memory, 2000u);
    // A section without rows has no entry at all, so readers must look it up before using at().
    EXPECT_FALSE(store->sectionTotals().count(ProcessSection::apps));
}

TEST_F(ProcessesStoreTest, warmingAndVitalsFollowTheSnapshot)
{
    // These references point into the model, so later changes through them reach the store at the
    // next intake.
    Snapshot &s = AppModelAccess::snapshot(*model);
    s.system.cpu.total = 0.3;
    s.system.cpu.perCore = {0.2, 0.4};
    s.system.memory.app = 100;
    s.system.memory.wired = 20;
    s.system.memory.compressed = 3;
    Histories &h = AppModelAccess::history(*model);
    h.cpu.values = {0.1, 0.2};
    h.diskRead.values = {1, 2, 3};
    h.diskWrite.values = {10, 20};
    model->setSpeed(UpdateSpeed::low);
    intake({}, 4000);
    EXPECT_TRUE(store->warming());
    Vitals v = store->vitals();
    EXPECT_EQ(v.cores, 2);
    // Used memory is the sum of three parts: app 100, wired 20 and compressed 3.
    EXPECT_EQ(v.memoryUsed, 123u);
    EXPECT_EQ(v.memoryTotal, 4000u);
    EXPECT_EQ(store->memoryTotal(), 4000u);
    // Read and write are paired from the oldest value and cut to the shorter series: 1 + 10 and 2
    // + 20, with the 3 left out. The network history differs here, as it aligns the newest values.
    EXPECT_EQ(v.diskHistory, (std::vector<double>{11, 22}));
    EXPECT_EQ(v.interval, 4.0);
    EXPECT_EQ(v.stamp, 1);

    // Warming lasts until an intake brings a group; the empty one before it already had a memory
    // total and vitals but didn't end it.
    intake({makeGroup("w", ProcessSection::background, "w", {member(6, "w")})}, 4000);
    EXPECT_FALSE(store->warming());
    EXPECT_EQ(store->vitals().stamp, 1) << "an unchanged processor history keeps the stamp";
    // Only a changed processor history advances the vitals stamp, so one more value takes it from
    // 1 to 2.
    h.cpu.values.push_back(0.3);
    intake({makeGroup("w", ProcessSection::background, "w", {member(6, "w")})}, 4000);
    EXPECT_EQ(store->vitals().stamp, 2);
}

TEST_F(ProcessesStoreTest, vitalsGiveTheModelsSamplingInterval)
{
    for (UpdateSpeed speed : allUpdateSpeeds) {
        // The speed is set before the intake whose vitals should show it.
        model->setSpeed(speed);
        intake({}, 4000);
        EXPECT_EQ(store->vitals().interval, samplingInterval(speed)) << rawValue(speed).toStdString();
    }
}

TEST_F(ProcessesStoreTest, barsAndTotalsAtTheirBoundaries)
{
    // The store has had no intake yet, so its memory total is 0 and a plain division would not
    // give a usable bar.
    EXPECT_EQ(store->fraction(Metric::memory, 1e9), 0) << "no total yet reads as an empty bar";
    EXPECT_EQ(store->totalText(Metric::cpu, ProcessSection::apps), "");

    ProcSample p = busy(7, "a", 0.6, 1000);
    p.energyImpact = 5;
    ProcSample q = busy(8, "b", 0, 0);
    q.energyImpact = 60;
    intake({makeGroup("a", ProcessSection::apps, "a", {p}), makeGroup("b", ProcessSection::background, "b", {q})},
           4000);
    // Fills are not capped at 1. Cpu and gpu fill at 0.5, so 0.6 gives 1.2; memory fills at a
    // quarter of the total, so 500 of 4000 gives 0.5. Disk fills at 50 MiB per second, network at
    // 1250000 bytes per second. Energy moves in levels that begin at 0.5, 5, 20 and 60, and 0.49
    // is still empty.
    struct Case {
        Metric metric;
        double value;
        double fill;
    } cases[] = {{Metric::cpu, 0.6, 1.2},       {Metric::gpu, 0.25, 0.5},    {Metric::memory, 500, 0.5},
                 {Metric::energy, 0.49, 0},     {Metric::energy, 0.5, 0.15}, {Metric::energy, 5, 0.4},
                 {Metric::energy, 20, 0.7},     {Metric::energy, 60, 1.0},   {Metric::disk, 104857600, 2},
                 {Metric::network, 625000, 0.5}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(store->fraction(c.metric, c.value), c.fill) << rawValue(c.metric).toStdString() << c.value;

    // The energy figures 5 and 60 sit exactly on the start of their levels, so the words confirm
    // that the lower bound is included.
    EXPECT_EQ(store->totalText(Metric::energy, ProcessSection::apps), "Moderate");
    EXPECT_EQ(store->totalText(Metric::energy, ProcessSection::background), "Very high");
    EXPECT_EQ(store->totalText(Metric::cpu, ProcessSection::apps), "60%");
    // 1000 is below 1024, so it stays in bytes.
    EXPECT_EQ(store->totalText(Metric::memory, ProcessSection::apps), "1000 B");
    EXPECT_EQ(store->totalText(Metric::cpu, ProcessSection::system), "");
}

TEST_F(ProcessesStoreTest, anUnchangedIntakeAnnouncesOnlyStampsAndHistories)
{
    const std::vector<ProcessGroup> groups{
        makeGroup("a", ProcessSection::apps, "A", {busy(1, "a", 0.1, 5e6)}, appInfo(1, "A")),
        makeGroup("b", ProcessSection::background, "B", {busy(2, "b", 0.2)})};
    // The first intake and the sort settle rows and places before a spy exists; their own signals
    // would otherwise spoil the zero counts.
    intake(groups);
    store->reorder();

    std::vector<std::unique_ptr<QSignalSpy>> quiet;
    // Spies are held by pointer because a QSignalSpy is a QObject and can't be copied or moved
    // into the vector.
    auto watch = [&](auto *object, auto signal) { quiet.push_back(std::make_unique<QSignalSpy>(object, signal)); };
    for (const QString &id : {QString("a"), QString("b")}) {
        ProcessRow *r = &row(id);
        // The braced list needs a single pointer type, so these five signals can share a loop; the
        // rest are watched one at a time.
        for (auto signal : {&ProcessRow::cpuChanged, &ProcessRow::energyChanged, &ProcessRow::diskChanged,
                            &ProcessRow::networkChanged, &ProcessRow::gpuChanged})
            watch(r, signal);
        watch(r, &ProcessRow::memoryChanged);
        watch(r, &ProcessRow::countChanged);
        watch(r, &ProcessRow::tagChanged);
        watch(r, &ProcessRow::efficientChanged);
        watch(r, &ProcessRow::diskKnownChanged);
        watch(r, &ProcessRow::titleChanged);
        watch(r, &ProcessRow::isAppChanged);
    }
    for (auto signal :
         {&ProcessesStore::appsChanged, &ProcessesStore::backgroundChanged, &ProcessesStore::systemChanged})
        watch(store.get(), signal);
    watch(store.get(), &ProcessesStore::sectionTotalsChanged);
    watch(store.get(), &ProcessesStore::warmingChanged);
    watch(store.get(), &ProcessesStore::memoryTotalChanged);
    watch(store.get(), &ProcessesStore::selectionChanged);
    // These are kept apart from the quiet ones, since a stamp and a history still growing do
    // change on an equal intake.
    QSignalSpy stamps(&row("a"), &ProcessRow::stampChanged);
    QSignalSpy histories(&row("a"), &ProcessRow::cpuHistoryChanged);
    QSignalSpy vitals(store.get(), &ProcessesStore::vitalsChanged);

    intake(groups);
    // The index in a failure message follows the order of the watch calls: 0 to 11 belong to row
    // a, 12 to 23 to row b, 24 to 26 to the section lists, and 27 to 30 to the store's remaining
    // signals.
    for (std::size_t i = 0; i < quiet.size(); ++i)
        EXPECT_EQ(quiet[i]->count(), 0) << "signal " << i << " announced an equal value";
    EXPECT_EQ(stamps.count(), 1);
    EXPECT_EQ(histories.count(), 1);
    EXPECT_EQ(vitals.count(), 0) << "nothing machine-wide moved";

    // Appending to the model's history is enough to announce vitals, with the groups still the
    // same.
    AppModelAccess::history(*model).cpu.append(0.5);
    intake(groups);
    EXPECT_EQ(vitals.count(), 1) << "the processor history grew";
}

TEST_F(ProcessesStoreTest, sortAndColumnsAreStoredOnEveryWrite)
{
    // The figures pull in opposite directions: b leads by cpu, a by memory, so each sort has its
    // own visible order.
    intake({makeGroup("a", ProcessSection::apps, "A", {busy(1, "a", 0.1, 9e6)}),
            makeGroup("b", ProcessSection::apps, "B", {busy(2, "b", 0.5, 1e6)})});
    EXPECT_EQ(ids(store->apps()), (std::vector<QString>{"a", "b"})) << "model order until a re-sort";

    QSignalSpy sorts(store.get(), &ProcessesStore::sortChanged);
    QSignalSpy columns(store.get(), &ProcessesStore::columnsChanged);
    // Cpu is already the sort, so there is no signal, but the call still writes the setting and
    // sorts the rows.
    store->setSort(Metric::cpu);
    EXPECT_EQ(sorts.count(), 0);
    EXPECT_EQ(stored(SettingsKeys::processesSort), QVariant("cpu"));
    EXPECT_EQ(ids(store->apps()), (std::vector<QString>{"b", "a"})) << "an equal sort still re-sorts";

    store->setSort(Metric::memory);
    EXPECT_EQ(sorts.count(), 1);
    EXPECT_EQ(stored(SettingsKeys::processesSort), QVariant("memory"));
    EXPECT_EQ(ids(store->apps()), (std::vector<QString>{"a", "b"}));

    // Equal columns are written without a signal too, which puts the defaults into the settings
    // for the first time.
    store->setColumns(store->columns());
    EXPECT_EQ(columns.count(), 0);
    EXPECT_EQ(stored(SettingsKeys::processesColumns)->toStringList(),
              QStringList({"cpu", "memory", "energy", "disk", "network"}));
    // The setting keeps the order it was given, gpu before cpu; the fixed metric order comes in
    // when a new store reads it.
    store->setColumns({Metric::gpu, Metric::cpu});
    EXPECT_EQ(columns.count(), 1);
    EXPECT_EQ(stored(SettingsKeys::processesColumns)->toStringList(), QStringList({"gpu", "cpu"}));
}

} // namespace
