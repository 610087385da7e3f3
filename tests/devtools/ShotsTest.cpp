/*
 * Exercises the helpers of the screenshot rig one at a time: passing time, waiting for a quiet
 * moment, writing a widget to a picture, drawing the readout sheet, and printing the diagnostics
 * and table widths. The model gets its data through the fixture's sampler or directly through
 * AppModelAccess. Its wall clock is set by hand, while the waits themselves run in real time.
 * Messages go to standard output, so captures are wrapped in a catch of that output, which has to
 * be ended before the next one begins.
 */
#include "support/GridFixture.h"
#include "support/ModelFixture.h"
#include "support/RunQueue.h"
#include "support/StubPage.h"

#include "ui/devtools/Shots.h"
#include "ui/tray/MenuBarReadout.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

using namespace corvint;
using namespace corvint::test;

namespace {

// User and system time of the whole process, all threads together. Seconds and microseconds are
// joined into one number: 2 s and 250,000 µs give 2.25.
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
    // A single-shot timer needs a running event loop, so a spin that merely slept would leave the
    // flag false.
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
    // Five percent of a core at most. A loop that polled without sleeping would use close to a
    // full second here.
    EXPECT_LT(used, 0.05) << "processor seconds over one second of spinning";

    elapsed.restart();
    waited = waitedForProcessor();
    // Zero and negative times must return at once; both calls share the 50 ms.
    Shots::spin(0);
    Shots::spin(-1);
    EXPECT_LT(elapsed.elapsed(), 50 + (waitedForProcessor() - waited).count());
}

TEST_F(ShotsTest, QuietMomentIsBetweenTwoSnapshots)
{
    AppModel &m = makeModel();
    // The clock is set before the delivery because the model stamps a snapshot with the time it
    // arrives.
    clock.setWall(1000);
    sampler->deliver(Snapshot::empty());
    ASSERT_EQ(m.snapshotAt(), 1000);

    // Upper bounds on the time allow for what the thread waited for a processor meanwhile.
    QElapsedTimer elapsed;
    elapsed.start();
    auto waited = waitedForProcessor();
    // An age of 0.6 seconds is quiet already, so the call has to return without waiting for its
    // limit.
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
    // The age is still 2 seconds from the last case, so this measures the default limit: 3
    // seconds.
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
    // Searching backwards from position 0 can match only at the very start, so this means "begins
    // with". The reason after the colon is left open, as it comes from the system.
    EXPECT_EQ(said.rfind("couldn't write " + bad.toStdString() + ": ", 0), 0u) << said;
    EXPECT_EQ(said.find("wrote"), std::string::npos);

    testing::internal::CaptureStdout();
    // Without a window the call must fail and not claim a file, even though the path is a good
    // one.
    EXPECT_FALSE(Shots::captureNow(nullptr, good));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("wrote"), std::string::npos);
}

TEST_F(ShotsTest, CaptureParksThePointerOffTheWindowFirst)
{
    QWidget window;
    window.setGeometry(0, 0, 300, 200);
    // The button fills the window, so a pointer anywhere inside hovers over it. The window owns it
    // as its child.
    auto *button = new QPushButton(QStringLiteral("Hover me"), &window);
    button->setGeometry(0, 0, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCursor::setPos(window.mapToGlobal(QPoint(150, 100)));
    // The enter event arrives through the event loop, so the test spins for up to 20 * 0.02 = 0.4
    // seconds until the button has noticed the pointer.
    for (int i = 0; i < 20 && !button->underMouse(); ++i)
        Shots::spin(0.02);
    ASSERT_TRUE(button->underMouse()) << "the pointer starts over the window, as in the middle of a new display";

    QTemporaryDir dir;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Shots::captureNow(&window, dir.filePath("parked.png")));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(window.frameGeometry().contains(QCursor::pos()));
    EXPECT_FALSE(button->underMouse()) << "no hover in the picture";
}

TEST_F(ShotsTest, ReadoutSheetShowsTheTraysSquareReadoutsInBothStrips)
{
    AppModel &m = makeModel();
    // Chosen to give the readouts plain values: the processor full at 1.0 and memory at 500 / 1000
    // = 0.5, the same numbers the expected readout is built with.
    Snapshot snapshot = Snapshot::empty();
    snapshot.system.cpu.total = 1.0;
    snapshot.system.memory.total = 1000;
    snapshot.system.memory.app = 500;
    // Ten deliveries, so that the history holds more than the eight values a readout takes.
    for (int i = 0; i < 10; ++i)
        sampler->deliver(snapshot);

    const QImage sheet = Shots::readoutSheet(m);
    // At four pixels to the point this is 146 by 56 points: two strips of 28, one above the other.
    ASSERT_EQ(sheet.size(), QSize(584, 224));
    // Each slot holds exactly what the tray item draws at 22 points four pixels to the point, on the strip's colour:
    // at x 12, 62 and 112 points, 3 points down in each 28-point strip.
    for (const bool dark : {false, true}) {
        const int top = dark ? 28 : 0;
        // Sampled near the strip's left edge, well before the first slot at 12 points, so no
        // readout can tint it.
        const QColor background = sheet.pixelColor(2, top * 4 + 2);
        EXPECT_EQ(background.lightness() > 128, !dark) << "light strip on top, dark below";
        int x = 12;
        for (const MenuBarStyle style : allMenuBarStyles) {
            SCOPED_TRACE(rawValue(style).toStdString() + (dark ? " dark" : " light"));
            const MenuBarReadout::SquareReadout readout{style, 1.0, 0.5,
                                                        MenuBarReadout::lastEight(m.history().cpu.values), dark};
            QImage expected(88, 88, QImage::Format_ARGB32_Premultiplied);
            expected.fill(background);
            // Drawn over the strip's colour, since the sheet is compared after blending. The
            // painter is a temporary, so it has finished with the image before the comparison.
            QPainter(&expected).drawImage(0, 0, MenuBarReadout::square(readout, 88));
            EXPECT_EQ(sheet.copy(x * 4, (top + 3) * 4, 88, 88), expected);
            x += 50;
        }
        // Nothing outside the slots but the strip's colour.
        for (int y = top * 4; y < (top + 28) * 4; y += 3)
            for (const int px : {0, 47, 136, 336, 583}) {
                // The columns are the sheet's two edges and the pixels right beside the slots. The
                // first slot covers 48 to 135, so 47 and 136 border it; 336 is the first pixel
                // after the second.
                EXPECT_EQ(sheet.pixelColor(px, y), background) << px << "," << y;
            }
    }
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
        // Put straight into the model, past the sampler, so the order and loads are exactly those
        // built above.
        AppModelAccess::groups(m) = groups;
        const QStringList lines = Shots::diagnostics(m);
        // Three lines come before the groups and one after them, so 30 groups give 3 + 12 + 1 = 16
        // lines and no groups give 4.
        ASSERT_EQ(lines.size(), 3 + c.lines + 1) << c.groups;
        EXPECT_TRUE(lines.back().startsWith("startup items: 0 services: 0"));
        if (c.groups == 30) {
            // G28 and G29 share the highest load, 0.01 * 14, because i / 2 drops the remainder.
            // They come last in the model but first in the list, with G28 still ahead.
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
    // The title is padded to 34 characters and followed by a space, so the section starts at 35.
    // The title here has 6 characters but 8 bytes in UTF-8; padding by bytes would put the section
    // at 33.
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

    // The page is never told about the grid, whose view merely sits in the page's layout. The
    // lookup still has to return the controller itself.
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
    // The table is as wide as its columns or the visible area, whichever is more, so narrow
    // columns leave no uncovered strip at the side.
    EXPECT_EQ(tableWidth, std::max(columns, clip));
}
