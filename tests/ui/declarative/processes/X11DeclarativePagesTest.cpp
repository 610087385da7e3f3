// The declarative App History and Processes pages and the process inspector in real windows on the test's X display,
// light and dark, kept as pictures for a person to look at.
#include "support/EventLoop.h"
#include "support/StoreFixture.h"

#include "model/LiveFeed.h"
#include "ui/declarative/history/HistoryPageController.h"
#include "ui/declarative/processes/AppsPageController.h"
#include "ui/declarative/processes/ProcessInspector.h"
#include "ui/declarative/processes/ProcessesView.h"
#include "ui/declarative/processes/SectionCard.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Icons.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <cmath>

using namespace corvint;
using namespace corvint::test;

namespace {

// Lifetime totals are derived from the cpu time so that the figures of one process fit together.
// With 3600 seconds it has written 1.08e10 bytes, received 3.6e9 and used 7200 of energy; a cpu of
// 0.124 gives an energy impact of 4.96.
ProcSample worker(std::int32_t pid, const QString &name, double cpu, std::uint64_t memory, double cpuTime)
{
    ProcSample p = member(pid, name, "/opt/notes/" + name);
    p.cpu = cpu;
    p.memory = memory;
    p.cpuTime = cpuTime;
    // The product is formed as a double and then converted to 64 bits, because 3600 * 3e6 doesn't
    // fit in 32.
    p.diskWriteTotal = std::uint64_t(cpuTime * 3e6);
    p.netInTotal = std::uint64_t(cpuTime * 1e6);
    p.energyTotal = cpuTime * 2;
    p.energyImpact = cpu * 40;
    p.threads = 12;
    return p;
}

// Averages the lightness, from 0 for black to 1 for white, over every fourth pixel in both
// directions, about a sixteenth of the picture. An image without pixels gives 0 instead of a
// division by zero, so callers check for a null image first.
double meanLightness(const QImage &image)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += QColor(image.pixel(x, y)).lightnessF();
            ++n;
        }
    }
    return n ? sum / n : 0;
}

class X11DeclarativePagesTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still follows, so it must
        // cope with a setup that stopped early.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        // Only ids ending in "notes" get a themed icon, so the pictures show rows with an app icon
        // next to rows without one.
        Icons::setAppEntries([](const QString &id) -> std::optional<QString> {
            return id.endsWith("notes") ? std::optional<QString>("accessories-text-editor") : std::nullopt;
        });
    }

    void TearDown() override
    {
        // The appearance override and the icon lookup are shared by the process and would
        // otherwise carry over into later tests.
        Appearance::shared().setOverride(std::nullopt);
        Icons::setAppEntries({});
    }

    // Builds one app with five members and six groups of a single process. The app info names pid
    // 500, the first member. The number of members is relied on by the inspector check.
    std::vector<ProcessGroup> desktop()
    {
        AppInfo notes = appInfo(500, "Notes", QString("/opt/notes"));
        std::vector<ProcSample> members{
            worker(500, "notes", 0.124, 420 << 20, 3600), worker(501, "notes-renderer", 0.061, 310 << 20, 1200),
            worker(502, "notes-gpu", 0.02, 120 << 20, 300), worker(503, "notes-sync", 0.004, 60 << 20, 80),
            worker(504, "notes-spell", 0.0004, 20 << 20, 3)};
        std::vector<ProcessGroup> groups{makeGroup("app:notes", ProcessSection::apps, "Notes", members, notes)};
        const char *names[] = {"Terminal", "Mail", "Calendar", "Music Player", "Photos", "Backup Agent"};
        // The figures vary with i: cpu falls from 0.06 to 0.01, memory grows from 80 to 280 MiB
        // and cpu time shrinks from 900 to 150. The last name, at i = 5, goes to the background
        // section, the others to the apps.
        for (int i = 0; i < 6; ++i) {
            const ProcSample p = worker(600 + i, QString(names[i]).toLower().remove(' '), 0.01 * (6 - i),
                                        std::uint64_t(80 + 40 * i) << 20, 900.0 / (i + 1));
            groups.push_back(makeGroup(QString("g%1").arg(i), i < 5 ? ProcessSection::apps : ProcessSection::background,
                                       names[i], {p}));
        }
        return groups;
    }

    // Saves a picture of the window and returns it.
    QImage picture(QWidget &window, const QString &name)
    {
        window.show();
        // Expectations rather than assertions are used here, since a fatal assertion can't return
        // from a function that has a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, test::patienceMs));
        // Ten rounds of at least 50 ms give queued layout and paint work time to run, and let
        // animations start before the wait for their end.
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QTest::qWait(50);
        }
        // Whatever still moves comes to rest first, however long a busy machine takes to play it.
        EXPECT_TRUE(test::waitUntil([&] { return !test::animationsRunning(window); }));
        const QString shots = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
        QDir().mkpath(shots);
        const QString path = shots + "/" + name;
        // A separate program takes the picture by window id and writes the file. If it fails, the
        // image loaded from a missing file is null, which the callers assert on.
        EXPECT_EQ(QProcess::execute(QStringLiteral(CORVINT_BINARY_DIR "/tools/corvint-xshot"),
                                    {path, QString::number(window.winId())}),
                  0);
        return QImage(path);
    }
};

TEST_F(X11DeclarativePagesTest, HistoryPageAndInspectorInBothAppearances)
{
    const std::vector<ProcessGroup> groups = desktop();
    model->setEfficientKeys({AppModel::efficiencyKey(groups.front())});
    // Indexed by the bool of the loop: 0 holds the light page, 1 the dark one.
    double lightness[2] = {0, 0};
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The appearance is set before the widgets are made, so they are built in it from the
        // start.
        Appearance::shared().setOverride(dark);
        const QString suffix = dark ? "-dark.png" : "-light.png";
        // Three fills give each row several history points to draw. The store outlives the loop,
        // so the dark pass adds three more.
        for (int i = 0; i < 3; ++i)
            intake(groups);

        HistoryPageController history(*model);
        // Declared after the controller, the window is destroyed first and takes the view it has
        // adopted with it while the controller still exists.
        QWidget historyWindow;
        historyWindow.setWindowTitle("App History");
        auto *layout = new QHBoxLayout(&historyWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(history.view());
        historyWindow.resize(820, 520);
        model->setWindowState(AppModel::WindowState::visible);
        const QImage page = picture(historyWindow, "app-history" + suffix);
        ASSERT_FALSE(page.isNull());
        // The picture is in device pixels, the widget size in logical ones: at a ratio of 2, 820
        // by 520 becomes 1640 by 1040.
        EXPECT_EQ(page.size(), historyWindow.size() * historyWindow.devicePixelRatio());
        EXPECT_TRUE(history.feed().isActive());
        lightness[dark] = meanLightness(page);

        // The selection comes after the intakes because the row must exist before selectedRow can
        // hand it to the inspector.
        store->setSelection(QString("app:notes"));
        ProcessInspector inspector(store->selectedRow(), *store, *model);
        inspector.setWindowTitle("Inspector");
        inspector.resize(ProcessInspector::panelWidth, 900);
        ASSERT_TRUE(inspector.isShowingGroup());
        const QImage panel = picture(inspector, "inspector" + suffix);
        ASSERT_FALSE(panel.isNull());
        EXPECT_EQ(inspector.memberRows().size(), 5u);
        // The model returns to hidden while the page still exists, so each pass starts from the
        // same state.
        model->setWindowState(AppModel::WindowState::hidden);
    }
    EXPECT_LT(lightness[1], lightness[0]) << "the dark page is darker";
}

TEST_F(X11DeclarativePagesTest, ProcessesPageInBothAppearances)
{
    std::vector<ProcessGroup> groups = desktop();
    // Four small system processes, from 0.002 to 0.008 cpu and 4 to 7 MiB, fill a section that
    // stays closed, so only its totals can be checked.
    for (int i = 0; i < 4; ++i) {
        ProcSample p = worker(700 + i, QString("kworker/%1").arg(i), 0.002 * (i + 1), std::uint64_t(4 + i) << 20, 20);
        groups.push_back(makeGroup(QString("s%1").arg(i), ProcessSection::system, p.name, {p}));
    }
    ProcSample indexer = worker(710, "tracker-miner", 0.08, 140 << 20, 400);
    groups.push_back(makeGroup("b-indexer", ProcessSection::background, "File Indexer", {indexer}));
    model->setEfficientKeys({AppModel::efficiencyKey(groups.front())});
    double lightness[2] = {0, 0};
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::shared().setOverride(dark);
        // The page works with a store of its own, so the model is filled directly here and not
        // through the fixture's intake.
        AppModelAccess::groups(*model) = groups;
        Snapshot &s = AppModelAccess::snapshot(*model);
        s.time = 1.7e9 + 100;
        // The snapshot lasts across both passes; without clearing it, the dark pass would list
        // each process twice. The histories below are emptied for the same reason.
        s.processes.clear();
        for (const ProcessGroup &g : groups)
            s.processes.insert(s.processes.end(), g.members.begin(), g.members.end());
        // The ull suffix is needed: 16 << 30 overflows a 32-bit int.
        s.system.memory.total = 16ull << 30;
        s.system.cpu.perCore = {0.3, 0.2, 0.1, 0.4};
        s.system.cpu.total = 0.25;
        Histories &h = AppModelAccess::history(*model);
        h.cpu.values.clear();
        h.memory.values.clear();
        h.diskRead.values.clear();
        h.diskWrite.values.clear();
        // Forty fixed points give both passes the same curves: cpu swings between 0.1 and 0.3,
        // memory stays near 0.55, disk reads peak at every ninth point, and writes climb from 0 to
        // 3e5 and start over.
        for (int i = 0; i < 40; ++i) {
            h.cpu.values.push_back(0.2 + 0.1 * std::sin(i / 4.0));
            h.memory.values.push_back(0.55 + 0.02 * std::sin(i / 7.0));
            h.diskRead.values.push_back(i % 9 == 0 ? 4e6 : 2e5);
            h.diskWrite.values.push_back(1e5 * (i % 4));
        }
        s.system.memory.app = 8ull << 30;
        s.system.disk.readRate = 2e5;
        s.system.disk.writeRate = 3e5;
        // The pointer rests off the page, so no row shows its hover.
        QCursor::setPos(0, 999);

        // The page is created once the model has its data, and again for each appearance.
        AppsPageController page(*model);
        // Background is opened and system left out, so the open and the closed state of a card can
        // both be checked.
        page.store().setExpanded({ProcessSection::background});
        QWidget window;
        window.setWindowTitle("Processes");
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page.view());
        window.resize(1240, 760);
        // The order is visible, then appeared, then selected, so the inspector opens on a page
        // that is already showing.
        model->setWindowState(AppModel::WindowState::visible);
        page.pageDidAppear();
        page.select(QString("app:notes"));

        // The cast isn't checked at run time, so it holds only as long as the page's view really
        // is a ProcessesView.
        auto &view = static_cast<ProcessesView &>(*page.view());
        const QImage shot = picture(window, "processes" + QString(dark ? "-dark.png" : "-light.png"));
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatio());
        // A fatal check, because the next line dereferences the pointer. The width is compared
        // after the picture, which has waited for the animations to end.
        ASSERT_NE(view.inspector(), nullptr);
        EXPECT_EQ(view.inspector()->width(), ProcessInspector::panelWidth) << "the inspector finished entering";
        EXPECT_FALSE(view.card(ProcessSection::system).isOpen());
        // A closed card still shows its section's totals in the header.
        EXPECT_FALSE(view.card(ProcessSection::system).totalTexts().front().isEmpty());
        EXPECT_TRUE(view.card(ProcessSection::background).isOpen());
        lightness[dark] = meanLightness(shot);
        model->setWindowState(AppModel::WindowState::hidden);
    }
    EXPECT_LT(lightness[1], lightness[0]) << "the dark page is darker";
}

} // namespace
