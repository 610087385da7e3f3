// The declarative Startup Apps page in a real window on the test's X display, light and dark, kept as pictures for a
// person to look at.
#include "support/EventLoop.h"
#include "support/ModelFixture.h"
#include "support/StartupFixtures.h"

#include "ui/declarative/startup/StartupPageController.h"
#include "ui/declarative/startup/StartupRow.h"
#include "ui/declarative/startup/StartupSection.h"
#include "ui/declarative/startup/StartupView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Symbols.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QProcess>
#include <QTest>

using namespace corvint;
using namespace corvint::test;
using Kind = StartupItem::Kind;
using When = StartupItem::When;

namespace {

// Samples every fourth pixel in both directions, about a sixteenth of the picture, which is plenty
// for comparing two averages. A null image has no rows, so n stays 0 and the result is 0 instead
// of a division by zero.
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

// Nine items that the page folds into five rows. The two Notes items, the two Acme items and the
// backup make three login rows, the two missing Old Tool items make one leftover row, and the two
// Print System daemons make one row for everyone. The test counts these rows, so a change to an
// owner, vendor or kind here can change its numbers.
std::vector<StartupItem> fixtureItems()
{
    const QString notesEntry = "/usr/share/applications/org.example.notes.desktop";
    StartupItem notes = startupItem("notes", "Notes", Kind::loginApp);
    notes.ownerAppPath = notesEntry;
    notes.ownerAppName = "Notes";
    notes.iconPath = notesEntry;
    notes.publisher = "Debian";
    notes.appPath = "/usr/bin/notes";
    // Process ids here must match the samples the test delivers: 500, 501 and 800 get one, while
    // 700 of the Acme daemon does not.
    notes.runningPids = {500};
    StartupItem notesSync = startupItem("notes-sync", "Notes Sync", Kind::appAgent, When::onDemand);
    notesSync.ownerAppPath = notesEntry;
    notesSync.ownerAppName = "Notes";
    notesSync.publisher = "Debian";
    notesSync.label = "org.example.notes-sync.service";
    notesSync.detail = "Keeps notes in step with the server";
    notesSync.runningPids = {501};

    StartupItem acmeAgent = vendorItem("acme-agent", "Acme Updater", "Acme Software", Kind::agent, When::scheduled);
    acmeAgent.label = "acme-updater.timer";
    StartupItem acmeDaemon = vendorItem("acme-daemon", "Acme Licence Service", "Acme Software", Kind::daemon);
    acmeDaemon.label = "acme-licence.service";
    acmeDaemon.scope = LaunchdPlist::Scope::system;
    acmeDaemon.runningPids = {700};

    StartupItem old1 = missingItem(vendorItem("old-1", "Old Sync", "Old Tool"));
    StartupItem old2 = missingItem(vendorItem("old-2", "Old Sync Helper", "Old Tool", Kind::daemon));

    StartupItem spooler = vendorItem("spool", "Print Spooler", "Print System", Kind::daemon);
    spooler.label = "print-spooler.service";
    spooler.runningPids = {800};
    StartupItem browse = vendorItem("browse", "Printer Finder", "Print System", Kind::daemon, When::onDemand);
    browse.label = "printer-finder.service";
    browse.enabled = false;
    browse.offReason = StartupItem::OffReason::switchedOff;

    StartupItem busy = startupItem("backup", "Nightly Backup", Kind::agent, When::scheduled);
    busy.label = "nightly-backup.timer";
    busy.publisher = "Not signed";
    busy.scriptPath = "/home/u/bin/backup.sh";
    return {notes, notesSync, acmeAgent, acmeDaemon, old1, old2, spooler, browse, busy};
}

// Only the pid and the memory differ between samples. The test shifts its figures left by 20, so
// 310 becomes 310 × 1,048,576 = 325,058,560.
ProcSample running(std::int32_t pid, std::uint64_t memory)
{
    ProcSample p(pid, 1, 1000, "me", "p", std::nullopt, pid, 1.7e9, false, true, true);
    p.memory = memory;
    return p;
}

class X11DeclarativeStartupTest : public ModelFixture {
protected:
    // A skip here keeps the test body from running, but TearDown still runs, so it must not depend
    // on the icon hook or the model having been set up.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        // Only paths containing "notes" get a themed icon; every other path gets a null QIcon.
        Icons::setWorkspaceIcons([](const QString &path) {
            Symbols::useDesktopIconTheme();
            return path.contains("notes") ? QIcon::fromTheme("accessories-text-editor") : QIcon();
        });
        makeModel();
    }

    void TearDown() override
    {
        // The loop's last pass leaves dark forced on the shared Appearance, and an ASSERT can
        // leave it early, so the override is cleared here and not in the test body.
        Appearance::shared().setOverride(std::nullopt);
        Icons::setWorkspaceIcons({});
    }

    // Shows the window, lets it settle, has a separate program write its picture to a file, and
    // reads that file back. The EXPECTs do not stop the function, so the caller must check for a
    // null image.
    QImage picture(QWidget &window, const QString &name)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, test::patienceMs));
        // Twenty rounds of 50 ms give the page at least a second to lay out and paint.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QTest::qWait(50);
        }
        // Whatever still moves comes to rest first, however long a busy machine takes to play it.
        EXPECT_TRUE(test::waitUntil([&] { return !test::animationsRunning(window); }));
        const QString shots = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
        QDir().mkpath(shots);
        const QString path = shots + "/" + name;
        // execute() blocks until the tool ends and returns a negative value if it cannot start or
        // crashes, so comparing with 0 covers those cases as well as a failing exit code.
        EXPECT_EQ(QProcess::execute(QStringLiteral(CORVINT_BINARY_DIR "/tools/corvint-xshot"),
                                    {path, QString::number(window.winId())}),
                  0);
        return QImage(path);
    }
};

TEST_F(X11DeclarativeStartupTest, pageInBothAppearances)
{
    // The items have to be in place before the load starts, and the load must finish before the
    // pages are built from the model.
    startup->list.items = fixtureItems();
    model->loadStartup(AppModel::Reload::besideRunning, {});
    ASSERT_TRUE(settle([&] { return !model->startupLoading(); }));
    Snapshot snapshot;
    snapshot.processes = {running(500, 310ull << 20), running(501, 42ull << 20), running(800, 6ull << 20)};
    sampler->deliver(snapshot);
    model->setStartupBusy({"backup"});

    // Indexed by the loop's bool: 0 holds the light page, 1 the dark one.
    double lightness[2] = {0, 0};
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the page is built, so its widgets are created under the appearance being
        // pictured.
        Appearance::shared().setOverride(dark);
        StartupPageController page(*model);
        // Declared after the controller and so destroyed before it; the layout makes the page's
        // view a child of this window.
        QWidget window;
        window.setWindowTitle("Startup Apps");
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page.view());
        window.resize(760, 980);

        StartupView &view = page.startupView();
        StartupRow *notes = view.loginSection()->row("app:notes");
        ASSERT_TRUE(notes);
        // Opened before the picture is taken, so the shot shows both Notes lines and picture()
        // waits for the opening to finish.
        notes->setOpen(true);
        EXPECT_EQ(view.loginSection()->rows().size(), 3u) << "Notes, the vendor with an agent and a daemon, the backup";
        EXPECT_EQ(view.leftoverSection()->rows().size(), 1u);
        EXPECT_EQ(view.everyoneSection()->rows().size(), 1u);
        StartupRow *backup = view.loginSection()->row("item:backup");
        ASSERT_TRUE(backup);
        EXPECT_EQ(backup->shownTrailing().kind, StartupRow::Trailing::Kind::spinner);

        const QImage shot = picture(window, QString("startup-") + (dark ? "dark" : "light") + ".png");
        ASSERT_FALSE(shot.isNull());
        // The shot is in device pixels: at a ratio of 2, a 760 by 980 window gives 1520 by 1960.
        EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatio());
        EXPECT_FALSE(notes->isAnimating());
        EXPECT_EQ(notes->lines().size(), 2u);
        lightness[dark] = meanLightness(shot);
    }
    EXPECT_LT(lightness[1], lightness[0]) << "the dark page is darker";
}

} // namespace
