// The soak, audit and motion runs of the screenshot rig, on the model's fakes with an injected clock and usage.
#include "support/ModelFixture.h"
#include "support/StubPage.h"

#include "core/Format.h"
#include "ui/devtools/Shots.h"
#include "ui/shell/MainWindowController.h"
#include "ui/shell/ShellParts.h"
#include "ui/tray/MenuBarItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace corvint;
using namespace corvint::test;

namespace {

// Time passes only when the run spins; each spin uses the next cycle's processor seconds.
struct FakeUsage {
    // Time and processor seconds start above zero so that a run has to work with differences. With
    // 5 seconds used in the first cycle the counter reads 7, yet the line must say 50%, not 70%.
    double time = 500;
    double cpu = 2;
    // Cycles past the end of this list use no processor time, so an empty list is an idle program.
    std::vector<double> usedPerCycle;
    std::uint64_t bytes = 0;
    std::size_t cycles = 0;
    int reports = 0;
    QStringList printed;

    Shots::SoakMeter meter()
    {
        // The functions are matched to the meter's members by position, so their order matters.
        // They hold a pointer to this object, which must stay in place for as long as the meter is
        // used.
        return {[this] { return time; },
                [this] { return cpu; },
                [this] { return bytes; },
                [this](double seconds) {
                    time += seconds;
                    // The count of finished cycles is also the index of the current one, so it is
                    // raised after the lookup.
                    cpu += cycles < usedPerCycle.size() ? usedPerCycle[cycles] : 0;
                    ++cycles;
                },
                [this] { ++reports; },
                [this](const QString &line) { printed << line; }};
    }
};

// The load is a share of the whole computer, not of one core: 0.5 is listed as 200% of a core when
// the audit is told of four cores.
ProcSample process(std::int32_t pid, const QString &name, double cpu, std::uint64_t memory)
{
    ProcSample p(pid, 1, 1000, "me", name, std::nullopt, pid, 1.7e9, false, true, true);
    p.cpu = cpu;
    p.memory = memory;
    return p;
}

class FakeTrayItem final : public MenuBarItem {
public:
    // The counter belongs to the test, because the item itself is destroyed before the run returns
    // and could no longer be asked.
    explicit FakeTrayItem(int &applied) : m_applied(applied) {}
    void apply() override { ++m_applied; }
    bool isShowing() const override { return true; }

private:
    int &m_applied;
};

class ShotsRunsTest : public ModelFixture {
protected:
    // Built anew for each run. The page factory notes each stub before handing over its ownership,
    // so a test can tell whether a window asked for a page at all. A test that needs a tray item
    // fills in makeMenuBar itself.
    Shots::Setup setup(AppModel &m)
    {
        MainWindowController::Options options;
        options.pages = [this](Page page) {
            auto stub = std::make_unique<StubPage>(page);
            made.push_back(stub.get());
            return stub;
        };
        return {m, options, nullptr, nullptr};
    }

    // Not owned: after a run these may point to pages that are gone. Ask whether the list is
    // empty, but don't follow the pointers.
    std::vector<StubPage *> made;
};

} // namespace

TEST_F(ShotsRunsTest, SoakPrintsOneLinePerTenSecondCycleOfOwnUse)
{
    FakeUsage usage;
    usage.usedPerCycle = {5, 0, 15};
    usage.bytes = 123'456'789;
    // 25 seconds take three whole cycles of ten, which moves the clock from 500 to 530. The loads
    // are 5, 0 and 15 processor seconds over 10, so 50%, 0% and 150% of one core.
    Shots::measure(25, usage.meter());
    const QString footprint = Format::bytes(123'456'789);
    EXPECT_EQ(usage.printed, QStringList({"cpu 50.0%  footprint " + footprint, "cpu 0.0%  footprint " + footprint,
                                          "cpu 150.0%  footprint " + footprint}));
    EXPECT_EQ(usage.time, 530);
    EXPECT_EQ(usage.reports, 3);

    // Whole cycles until the time is up; nothing at all for no time.
    struct Case {
        double seconds;
        qsizetype lines;
    };
    for (const Case c : {Case{10, 1}, Case{10.5, 2}, Case{0.01, 1}, Case{0, 0}, Case{-5, 0}}) {
        FakeUsage run;
        Shots::measure(c.seconds, run.meter());
        EXPECT_EQ(run.printed.size(), c.lines) << c.seconds;
        EXPECT_EQ(run.cycles, static_cast<std::size_t>(c.lines)) << c.seconds;
    }
}

TEST_F(ShotsRunsTest, SoakSetsUpWhatItMeasuresAndReturnsWhenNoTimeIsGiven)
{
    AppModel &m = makeModel();
    // Set away from normal first, so that the check below shows the run itself put the speed back.
    m.setSpeed(UpdateSpeed::high);
    QElapsedTimer elapsed;
    elapsed.start();
    for (const double seconds : {0.0, -1.0}) {
        FakeUsage usage;
        // "none" opens no window and no time is given, so what remains to check is the state the
        // run leaves in the model.
        EXPECT_EQ(Shots::soak(setup(m), "none", seconds, usage.meter()), 0);
        EXPECT_TRUE(usage.printed.isEmpty());
        EXPECT_EQ(usage.cycles, 0u);
    }
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_TRUE(m.toolHooks().fullSampling());
    EXPECT_EQ(m.speed(), UpdateSpeed::normal);
    EXPECT_EQ(m.windowState(), AppModel::WindowState::visible);
    EXPECT_TRUE(made.empty()) << "no window without a page";

    // The tray alone: its item made and wired as the application does, the window hidden, sampling at its detail.
    int applied = 0;
    Shots::Setup tray = setup(m);
    // The item counts into a local of this test, which therefore has to outlive the run.
    tray.makeMenuBar = [&](AppModel &) { return std::make_unique<FakeTrayItem>(applied); };
    FakeUsage usage;
    EXPECT_EQ(Shots::soak(tray, "menubar", 0, usage.meter()), 0);
    // The runs above left full sampling on, so this shows that the tray run turned it off.
    EXPECT_FALSE(m.toolHooks().fullSampling());
    EXPECT_TRUE(m.menuBarEnabled());
    EXPECT_EQ(m.windowState(), AppModel::WindowState::hidden);
    EXPECT_GE(applied, 1);
    EXPECT_FALSE(AppModelAccess::menuBarHeard(m)) << "the item is gone after the run";
    EXPECT_EQ(m.trayItem(), nullptr);
    // Stops here if nothing was asked of the sampler, since back() on an empty list is undefined.
    ASSERT_FALSE(sampler->calls.empty());
    EXPECT_EQ(sampler->calls.back().detail, SamplerControl::Detail::system);

    // A page: the rig's window showing it; text that names no page shows the Processes page.
    struct Case {
        QString page;
        Page shown;
    };
    for (const Case &c : {Case{"startup", Page::startup}, Case{"appHistory", Page::appHistory},
                          Case{"nonsense", Page::processes}, Case{"", Page::processes}}) {
        // All these runs share the meter used for the tray. With no time given none may print,
        // which is checked once after the loop.
        EXPECT_EQ(Shots::soak(setup(m), c.page, 0, usage.meter()), 0);
        EXPECT_EQ(m.page(), c.shown) << c.page.toStdString();
        // The tray run had turned this off, so the first case also shows a page run turning it on
        // again.
        EXPECT_TRUE(m.toolHooks().fullSampling());
    }
    EXPECT_TRUE(usage.printed.isEmpty());
}

TEST_F(ShotsRunsTest, AuditListsTheMachineThenTheBusiestProcessesStably)
{
    AppModel &m = makeModel();
    SystemStats system;
    system.cpu.total = 0.253;
    system.memory.app = 3'000'000'000;
    system.memory.wired = 1'000'000'000;
    system.memory.compressed = 500'000'000;
    // The idle process comes first and the busiest third, so the list has to be sorted. The two
    // with 0.125 must stay in the order given, 20 before 40; on four cores each shows 0.125 * 4 =
    // 50%.
    sampler->deliver(Snapshot(1000, 1,
                              {process(10, "quiet", 0, 1'000), process(20, "first equal", 0.125, 52'000'000),
                               process(30, "Web Content", 0.5, 2'400'000'000), process(40, "second equal", 0.125, 0)},
                              {}, system));
    const QStringList lines = Shots::auditLines(m.snapshot(), 4);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    // Used memory is app, wired and compressed together: 3 + 1 + 0.5 = 4.5 billion bytes.
    EXPECT_EQ(lines[0], "whole computer cpu 25.3%  memory used " + Format::bytes(4'500'000'000));
    EXPECT_EQ(lines[1],
              "    30   200.0% of a core  " + Format::bytes(2'400'000'000).rightJustified(10) + "  Web Content");
    EXPECT_TRUE(lines[2].startsWith("    20    50.0% of a core  ")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith("  first equal")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("    40    50.0% of a core  ")) << lines[3].toStdString();
    EXPECT_EQ(lines[4], "    10     0.0% of a core  " + Format::bytes(1'000).rightJustified(10) + "  quiet");

    // At most twelve processes.
    std::vector<ProcSample> many;
    for (int pid = 1; pid <= 15; ++pid)
        many.push_back(process(pid, QStringLiteral("p%1").arg(pid), pid / 100.0, 0));
    const QStringList top = Shots::auditLines(Snapshot(1001, 1, many, {}, system), 1);
    // One line for the machine and twelve processes. The load rises with the pid, so 15 comes
    // first, 4 is the twelfth, and 3, 2 and 1 are dropped. With one core, 0.15 is 15%.
    ASSERT_EQ(top.size(), 13);
    EXPECT_TRUE(top[1].startsWith("    15    15.0% of a core")) << top[1].toStdString();
    EXPECT_TRUE(top[12].endsWith("  p4")) << top[12].toStdString();
}

TEST_F(ShotsRunsTest, MotionFilmsTheThreeSequencesWithTheChangesAtFrameTwo)
{
    AppModel &m = makeModel();
    QTemporaryDir dir;
    const QString out = dir.filePath("frames/motion");
    // Lists the frames on disk at the moment of the call. The callbacks below use it in mid-run to
    // record which frames came before their change.
    const auto written = [&](const QString &prefix) {
        return QDir(out).entryList({prefix + "-*.png"}, QDir::Files, QDir::Name);
    };

    // The table page: one line, no frames.
    EXPECT_EQ(Shots::motion(setup(m), out, {}, 0), 0);
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_EQ(Shots::motion(
                  setup(m), out, [](PageController *) { return std::nullopt; }, 0),
              0);
    EXPECT_TRUE(QDir(out).isEmpty());

    QStringList sortedWhen;
    // The starting text differs from both possible results, a row's id and no value, so a callback
    // that never ran can't pass.
    std::optional<QString> selected = QStringLiteral("unset");
    QStringList selectedWhen;
    // The page offers three things: a way to change the sort, the id of a row, and a way to select
    // it. The id handed out by the second has to arrive at the third.
    const Shots::MotionPageOf declarative = [&](PageController *page) -> std::optional<Shots::MotionPage> {
        if (!page || page->page() != Page::processes)
            return std::nullopt;
        return Shots::MotionPage{[&] { sortedWhen = written("sort"); }, [] { return std::optional<QString>("app:7"); },
                                 [&](const std::optional<QString> &id) {
                                     selected = id;
                                     selectedWhen = written("inspector");
                                 }};
    };
    clock.setWall(2000);
    sampler->deliver(Snapshot::empty());
    // The snapshot is now half a second old, between the ages ShotsTest finds too fresh (0.2) and
    // too old (0.85). The clock moves only by hand, so it stays that old.
    clock.setWall(2000.5);
    EXPECT_EQ(Shots::motion(setup(m), out, declarative, 0), 0);

    QStringList expected;
    // The sequences are listed alphabetically and the numbers have two digits, so this order
    // matches the folder listing sorted by name.
    for (const auto &[sequence, count] : {std::pair{"inspector", 12}, std::pair{"sort", 14}, std::pair{"tick", 16}})
        for (int i = 0; i < count; ++i)
            expected << QString::asprintf("%s-%02d.png", sequence, i);
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), expected);
    // Frames 00 and 01 existed when the change was made, so 02 is the first that can show it.
    EXPECT_EQ(sortedWhen, QStringList({"sort-00.png", "sort-01.png"}));
    EXPECT_EQ(selectedWhen, QStringList({"inspector-00.png", "inspector-01.png"}));
    EXPECT_EQ(selected, "app:7");
    EXPECT_EQ(QImage(out + "/tick-05.png").size(), QSize(1240, 780));
}

TEST_F(ShotsRunsTest, MotionFilmsAnywayWhenNoQuietMomentComes)
{
    AppModel &m = makeModel();
    QTemporaryDir dir;
    // A snapshot that stays fresh: sampling has stalled right after one.
    clock.setWall(3000);
    sampler->deliver(Snapshot::empty());
    std::optional<QString> selected = QStringLiteral("unset");
    const Shots::MotionPageOf declarative = [&](PageController *) -> std::optional<Shots::MotionPage> {
        return Shots::MotionPage{[] {}, [] { return std::optional<QString>(); },
                                 [&](const std::optional<QString> &id) { selected = id; }};
    };
    QElapsedTimer elapsed;
    elapsed.start();
    // The last argument limits the wait for a quiet moment to half a second of real time. The fake
    // clock stands still and the snapshot's age stays zero, so the whole limit passes before
    // filming.
    EXPECT_EQ(Shots::motion(setup(m), dir.path(), declarative, 0, 0.5), 0);
    EXPECT_GE(elapsed.elapsed(), 500);
    // All three sequences in full: 12 + 14 + 16 = 42 frames.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 42);
    EXPECT_EQ(selected, std::nullopt) << "no rows: the selection is cleared";
}
