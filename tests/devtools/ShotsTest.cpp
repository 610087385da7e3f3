#include "support/GridFixture.h"
#include "support/ModelFixture.h"
#include "support/RunQueue.h"
#include "support/StubPage.h"

#include "ui/devtools/Shots.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

using namespace corvint;
using namespace corvint::test;

namespace {

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

ProcSample member(std::int32_t pid, double cpu)
{
    ProcSample p(pid, 1, 1000, "me", QStringLiteral("p%1").arg(pid), std::nullopt, pid, 1.7e9, false, true, true);
    p.cpu = cpu;
    p.memory = 1'000'000;
    return p;
}

class ShotsTest : public ModelFixture {};

} // namespace

TEST_F(ShotsTest, SpinLetsTimePassWithoutKeepingACoreBusy)
{
    bool fired = false;
    QTimer::singleShot(100, [&] { fired = true; });
    // Upper bounds on the time allow for what the thread waited for a processor meanwhile, as a busy machine makes
    // it wait.
    QElapsedTimer elapsed;
    elapsed.start();
    auto waited = waitedForProcessor();
    const double before = processSeconds();
    Shots::spin(1.0);
    const double used = processSeconds() - before;
    EXPECT_GE(elapsed.elapsed(), 1000);
    EXPECT_LT(elapsed.elapsed(), 1500 + (waitedForProcessor() - waited).count());
    EXPECT_TRUE(fired) << "the event loop ran meanwhile";
    EXPECT_LT(used, 0.05) << "processor seconds over one second of spinning";

    elapsed.restart();
    waited = waitedForProcessor();
    Shots::spin(0);
    Shots::spin(-1);
    EXPECT_LT(elapsed.elapsed(), 50 + (waitedForProcessor() - waited).count());
}

TEST_F(ShotsTest, QuietMomentIsBetweenTwoSnapshots)
{
    AppModel &m = makeModel();
    clock.setWall(1000);
    sampler->deliver(Snapshot::empty());
    ASSERT_EQ(m.snapshotAt(), 1000);

    // Upper bounds on the time allow for what the thread waited for a processor meanwhile.
    QElapsedTimer elapsed;
    elapsed.start();
    auto waited = waitedForProcessor();
    clock.setWall(1000.6);
    EXPECT_TRUE(Shots::waitForQuietMoment(m));
    EXPECT_LT(elapsed.elapsed(), 200 + (waitedForProcessor() - waited).count());

    // Too fresh, then too old: no moment comes without a new snapshot, and the wait gives up after its limit.
    for (const Date now : {1000.2, 1000.85, 1002.0}) {
        clock.setWall(now);
        elapsed.restart();
        EXPECT_FALSE(Shots::waitForQuietMoment(m, 0.3)) << now;
        EXPECT_GE(elapsed.elapsed(), 300);
    }
    elapsed.restart();
    waited = waitedForProcessor();
    EXPECT_FALSE(Shots::waitForQuietMoment(m));
    EXPECT_GE(elapsed.elapsed(), 3000);
    EXPECT_LT(elapsed.elapsed(), 3500 + (waitedForProcessor() - waited).count());
}

TEST_F(ShotsTest, CaptureWritesOrSaysWhyNot)
{
    QTemporaryDir dir;
    QLabel window(QStringLiteral("a window"));
    window.resize(220, 90);

    const QString good = dir.filePath("good.png");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Shots::captureNow(&window, good));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "wrote " + good.toStdString() + "\n");
    EXPECT_EQ(QImage(good).size(), QSize(220, 90));

    // Below a plain file no folder can exist, whoever runs the test.
    QFile plain(dir.filePath("file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString bad = dir.filePath("file/bad.png");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Shots::captureNow(&window, bad));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.rfind("couldn't write " + bad.toStdString() + ": ", 0), 0u) << said;
    EXPECT_EQ(said.find("wrote"), std::string::npos);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(Shots::captureNow(nullptr, good));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("wrote"), std::string::npos);
}

TEST_F(ShotsTest, ReadoutSheetPlacesTheThreeReadoutsInBothStrips)
{
    AppModel &m = makeModel();
    Snapshot snapshot = Snapshot::empty();
    snapshot.system.cpu.total = 0.42;
    snapshot.system.memory.total = 1000;
    snapshot.system.memory.app = 500;
    for (int i = 0; i < 10; ++i)
        sampler->deliver(snapshot);

    const QImage sheet = Shots::readoutSheet(m);
    ASSERT_EQ(sheet.size(), QSize(960, 192));
    // Left and right edges of each readout's ink, in points, by the placement rule x = 12, 96, 174 and the widths
    // 56, 50 and 18.
    const std::array<std::pair<int, int>, 3> places{{{12, 68}, {96, 146}, {174, 192}}};
    for (const int top : {0, 96}) {
        const QColor background = sheet.pixelColor(2, top + 2);
        std::vector<bool> inked(960, false);
        int firstRow = 192;
        int lastRow = -1;
        for (int y = top; y < top + 96; ++y)
            for (int x = 0; x < 960; ++x) {
                const QColor c = sheet.pixelColor(x, y);
                if (std::abs(c.red() - background.red()) > 60) {
                    inked[static_cast<std::size_t>(x)] = true;
                    firstRow = std::min(firstRow, y);
                    lastRow = std::max(lastRow, y);
                }
            }
        for (const auto &[left, right] : places) {
            bool any = false;
            for (int x = left * 4; x < right * 4; ++x)
                any = any || inked[static_cast<std::size_t>(x)];
            EXPECT_TRUE(any) << "ink in " << left << " strip " << top;
        }
        for (int x = 0; x < 960; ++x) {
            const bool inSlot = std::any_of(places.begin(), places.end(),
                                            [&](const auto &s) { return x >= s.first * 4 && x < s.second * 4; });
            if (inked[static_cast<std::size_t>(x)]) {
                EXPECT_TRUE(inSlot) << "stray ink at x " << x << " strip " << top;
            }
        }
        // Centred in the 24-point strip: no ink in its outer 2 points.
        EXPECT_GE(firstRow, top + 8);
        EXPECT_LE(lastRow, top + 88);
    }
    EXPECT_LT(sheet.pixelColor(2, 2).lightness(), 255);
    EXPECT_GT(sheet.pixelColor(2, 2).lightness(), 200) << "light strip on top";
    EXPECT_LT(sheet.pixelColor(2, 190).lightness(), 60) << "dark strip below";
}

TEST_F(ShotsTest, DiagnosticsListTheTwelveBusiestGroupsStably)
{
    AppModel &m = makeModel();
    struct Case {
        int groups;
        int lines;
    };
    for (const Case c : {Case{30, 12}, Case{5, 5}, Case{0, 0}}) {
        std::vector<ProcessGroup> groups;
        for (int i = 0; i < c.groups; ++i) {
            // Pairs of equal load, rising: the busiest pair last in the model's order.
            const ProcSample leader = member(100 + i, 0.01 * (i / 2));
            groups.emplace_back(QStringLiteral("proc:%1").arg(100 + i), ProcessSection::background,
                                QStringLiteral("G%1").arg(i), leader, std::vector<ProcSample>{leader});
        }
        AppModelAccess::groups(m) = groups;
        const QStringList lines = Shots::diagnostics(m);
        ASSERT_EQ(lines.size(), 3 + c.lines + 1) << c.groups;
        EXPECT_TRUE(lines.back().startsWith("startup items: 0 services: 0"));
        if (c.groups == 30) {
            EXPECT_TRUE(lines[3].startsWith(QStringLiteral("G28").leftJustified(34) + " background cpu"))
                << lines[3].toStdString();
            EXPECT_TRUE(lines[4].startsWith("G29 ")) << "equal loads keep the model's order";
            EXPECT_TRUE(lines[3].endsWith("members 1"));
        }
    }

    // Widths count characters, not bytes.
    const ProcSample leader = member(7, 0.5);
    AppModelAccess::groups(m) = {
        ProcessGroup("app:7", ProcessSection::apps, QStringLiteral("Résumé"), leader, std::vector<ProcSample>{leader})};
    const QString line = Shots::diagnostics(m).at(3);
    EXPECT_EQ(line.indexOf("apps"), 35) << line.toStdString();
    EXPECT_EQ(line.mid(46, 10), QStringLiteral("cpu    50%")) << line.toStdString();
}

TEST_F(ShotsTest, FindsATablePageGridAndMeasuresIt)
{
    AppModel &m = makeModel();
    StubPage table(Page::details);
    GridTableController grid(QStringLiteral("fit"), false, false, fixtureColumns(), QStringLiteral("value"), false,
                             m.defaults(), clock);
    auto *layout = new QVBoxLayout(table.view());
    layout->addWidget(grid.view());
    table.view()->resize(700, 400);
    table.view()->show();
    StubPage plain(Page::performance);

    EXPECT_EQ(Shots::gridOf(&table), &grid);
    EXPECT_EQ(Shots::gridOf(&plain), nullptr);
    EXPECT_EQ(Shots::gridOf(nullptr), nullptr);
    EXPECT_TRUE(Shots::fitLine(Page::performance, &plain).isEmpty());

    const QRegularExpression shape(QStringLiteral("^fit details: columns (\\d+) clip (\\d+) table (\\d+)$"));
    const QRegularExpressionMatch match = shape.match(Shots::fitLine(Page::details, &table));
    ASSERT_TRUE(match.hasMatch()) << Shots::fitLine(Page::details, &table).toStdString();
    const int columns = match.captured(1).toInt();
    const int clip = match.captured(2).toInt();
    const int tableWidth = match.captured(3).toInt();
    // Name, value and pid show (kind is hidden by default); the name column takes what the others leave.
    EXPECT_GE(columns, 200 + 44 + 44);
    EXPECT_LE(columns, 700);
    EXPECT_GT(clip, 600);
    EXPECT_EQ(tableWidth, std::max(columns, clip));
}
