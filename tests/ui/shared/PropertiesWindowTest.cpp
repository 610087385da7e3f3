/*
 * Checks what the properties view and window tell about a process, from single rows up to whole
 * windows. Most tests build a sample, hand it to the view with an environment answered from
 * in-memory maps, and compare the resulting rows by label, value and order. The window tests go
 * through the static map of open windows, where a closed window leaves the map at once but is
 * deleted only when deferred deletions are flushed, so they flush those by hand. The last test
 * uses a real child process and saves a picture of its window in each appearance.
 */
#include "support/AccessibleTree.h"
#include "support/Processes.h"

#include "core/DisplayNames.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Icons.h"
#include "ui/shared/PropertiesView.h"
#include "ui/shared/PropertiesWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <QFileInfo>

#include <map>
#include <thread>

using namespace corvint;

namespace {

using Rows = std::vector<PropertiesView::Row>;

ProcSample sample(std::int32_t pid, const QString &name, std::optional<QString> path)
{
    ProcSample p(pid, 1, 1000, "ann", name, std::move(path), pid, 1.7e9, false, true, true);
    p.memory = 5 * 1024 * 1024;
    p.cpuTime = 3723;
    p.diskReadTotal = 2048;
    p.diskWriteTotal = 0;
    p.threads = 7;
    return p;
}

// A system of fixtures: arguments and open files by pid, desktop entries by program, publishers by path.
struct FakeSystem {
    // A pid or key missing from one of these maps means "not known" and comes back as nullopt,
    // which is different from a known but empty answer.
    std::map<std::int32_t, QStringList> arguments;
    std::map<std::int32_t, int> openFiles;
    std::map<QString, DesktopEntry> entries;
    std::map<QString, QString> publishers;
    // Every path the publisher was asked for, in order and including those with no answer, so
    // tests can check which file was looked up and that none was looked up needlessly.
    QStringList publisherAsked;
    QStringList ran;

    // The callbacks capture this object by pointer, so the FakeSystem must stay in place and
    // outlive every environment, view and window made from it. They read the maps when called, so
    // entries added after this call are still seen.
    PropertiesView::Environment environment()
    {
        PropertiesView::Environment env;
        env.arguments = [this](std::int32_t pid) -> std::optional<QStringList> {
            const auto found = arguments.find(pid);
            return found == arguments.end() ? std::nullopt : std::optional(found->second);
        };
        env.openFileCount = [this](std::int32_t pid) -> std::optional<int> {
            const auto found = openFiles.find(pid);
            return found == openFiles.end() ? std::nullopt : std::optional(found->second);
        };
        env.entryForProgram = [this](const QString &program) -> std::optional<DesktopEntry> {
            const auto found = entries.find(program);
            return found == entries.end() ? std::nullopt : std::optional(found->second);
        };
        env.publisher = [this](const QString &path) -> std::optional<QString> {
            // Noted before the lookup, so a miss is recorded as well.
            publisherAsked << path;
            const auto found = publishers.find(path);
            return found == publishers.end() ? std::nullopt : std::optional(found->second);
        };
        env.architecture = "x86-64";
        // The commands only write down what they were asked to do; no file manager or browser is
        // started by a test.
        env.commands.reveal = [this](const QString &path) { ran << "reveal " + path; };
        env.commands.searchOnline = [this](const QString &name) { ran << "search " + name; };
        return env;
    }
};

// Gives the value of the first row with this label. A missing row gives nullopt and not an empty
// string, so a test can tell "left out" from "shown empty".
std::optional<QString> valueOf(const Rows &rows, const QString &label)
{
    for (const auto &row : rows)
        if (row.label == label)
            return row.value;
    return std::nullopt;
}

// Keeps the order of the rows, so one comparison with a full list checks order, missing rows and
// unexpected rows together.
QStringList labels(const Rows &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out << row.label;
    return out;
}

// A bundle on disk, not an entry in FakeSystem: the App ID and version expected of it are set
// nowhere in the fake.
const QString kFixtureApp = CORVINT_FIXTURES "/properties/Outer.app";

} // namespace

TEST(PropertiesRows, aProcessWithAnEntryShowsEveryFactInOrder)
{
    FakeSystem system;
    DesktopEntry notes;
    notes.id = "org.example.Notes";
    notes.filePath = "/home/me/.local/share/applications/org.example.Notes.desktop";
    notes.icon = "utilities-terminal";
    system.entries["/usr/lib/notes/notes"] = notes;
    // A decoy: the entry file has a publisher of its own, which must not be the one shown for the
    // program.
    system.publishers[notes.filePath] = "Not signed by the entry's package";
    system.publishers["/usr/lib/notes/notes"] = "Example Corp";
    // The first argument is the program itself and is dropped from the row. The rest is joined
    // with single spaces and no quotes, so "a b.txt" reads as if it were two arguments.
    system.arguments[412] = {"/usr/lib/notes/notes", "--new-window", "a b.txt"};
    system.openFiles[412] = 23;
    ProcSample p = sample(412, "notes", "/usr/lib/notes/notes");
    // Different from the process's own pid, which is what makes the "Responsible PID" row appear.
    // In the next test the two are equal and the row is absent.
    p.responsiblePid = 400;
    p.ppid = 399;

    const Rows rows = PropertiesView::rows(p, system.environment());
    EXPECT_EQ(labels(rows), (QStringList{"Process", "Location", "App ID", "Signed by", "Kind", "User", "Parent PID",
                                         "Responsible PID", "Started", "Memory", "CPU time", "Disk read / written",
                                         "Open files and sockets", "Threads", "Arguments"}));
    EXPECT_EQ(valueOf(rows, "Process"), "notes (PID 412)");
    EXPECT_EQ(valueOf(rows, "App ID"), "org.example.Notes");
    EXPECT_EQ(valueOf(rows, "Signed by"), "Example Corp");
    EXPECT_EQ(system.publisherAsked, QStringList{"/usr/lib/notes/notes"})
        << "the package of the program, not of a user's own entry for it";
    EXPECT_EQ(valueOf(rows, "Kind"), "x86-64");
    EXPECT_EQ(valueOf(rows, "Parent PID"), "399");
    EXPECT_EQ(valueOf(rows, "Responsible PID"), "400");
    EXPECT_EQ(valueOf(rows, "Memory"), "5.0 MB");
    // 3723 seconds are 1 * 3600 + 2 * 60 + 3, hence one hour, two minutes and three seconds.
    EXPECT_EQ(valueOf(rows, "CPU time"), "1:02:03");
    EXPECT_EQ(valueOf(rows, "Disk read / written"), "2 KB / 0 B");
    EXPECT_EQ(valueOf(rows, "Open files and sockets"), "23");
    EXPECT_EQ(valueOf(rows, "Threads"), "7");
    EXPECT_EQ(valueOf(rows, "Arguments"), "--new-window a b.txt");
    EXPECT_EQ(valueOf(rows, "Started"), PropertiesView::startedText(1.7e9));

    // Its header shows the entry's icon.
    const QImage icon = PropertiesView::icon(p, system.environment()).toImage();
    // Checked first because two null images compare equal, which would let the pixel comparison
    // below pass with no icon at all.
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon, Icons::entryIcon("utilities-terminal").toImage());
}

TEST(PropertiesRows, leavesOutWhatIsNotKnown)
{
    FakeSystem system;
    system.arguments[90] = {"/usr/sbin/daemon"};
    ProcSample p = sample(90, "kthreadd", std::nullopt);
    // Without details the CPU time and disk rows go, although the sample still carries figures for
    // them; memory and threads stay.
    p.detailed = false;
    // Takes precedence over the architecture the environment reports, which is still "x86-64"
    // here.
    p.isTranslated = true;

    const Rows rows = PropertiesView::rows(p, system.environment());
    EXPECT_EQ(labels(rows),
              (QStringList{"What it is", "Process", "Kind", "User", "Parent PID", "Started", "Memory", "Threads"}))
        << "no path: no location, app or publisher; its own responsible process; no figures it wasn't read for; "
           "one argument";
    EXPECT_EQ(valueOf(rows, "Kind"), "Intel (running through Rosetta)");
    EXPECT_TRUE(system.publisherAsked.isEmpty());
    // Equal cache keys mean the very same shared pixmap, not just equal pixels, so this holds only
    // while the generic icon is made once and reused.
    EXPECT_TRUE(PropertiesView::icon(p, system.environment()).cacheKey() == Icons::executable().cacheKey());

    // With a path but nothing known of it.
    ProcSample plain = sample(91, "tool", "/usr/local/bin/tool");
    const Rows plainRows = PropertiesView::rows(plain, system.environment());
    // A path whose publisher lookup finds nothing still gets a row, saying so. Without a path, as
    // above, the row is left out and nothing is looked up.
    EXPECT_EQ(valueOf(plainRows, "Signed by"), "Not signed");
    EXPECT_FALSE(valueOf(plainRows, "App ID"));
    EXPECT_FALSE(valueOf(plainRows, "Open files and sockets")) << "the count isn't known";
    // The list was still empty after the first process, so this also shows that building the rows
    // asks for the publisher exactly once.
    EXPECT_EQ(system.publisherAsked, QStringList{"/usr/local/bin/tool"});
    PropertiesView::Environment unwired = system.environment();
    // Calling an empty std::function throws, so the rows must test the callback before using it.
    // The result then reads the same as an unknown publisher.
    unwired.publisher = nullptr;
    EXPECT_EQ(valueOf(PropertiesView::rows(plain, unwired), "Signed by"), "Not signed");
}

TEST(PropertiesRows, startedIsAnAbbreviatedDateAndATimeWithSeconds)
{
    // Built from local time, so the expected texts hold in whatever time zone the test runs, as
    // long as the text is local time too.
    const double at = static_cast<double>(QDateTime(QDate(2026, 12, 15), QTime(15, 31, 8)).toSecsSinceEpoch());
    const struct {
        const char *locale;
        QString text;
    } cases[] = {
        {"en_US", "Dec 15, 2026 at 3:31:08 PM"},
        {"en_GB", "15 Dec 2026 at 15:31:08"},
        {"de_DE", "15. Dez. 2026 15:31:08"},
        {"ja_JP", QString::fromUtf8("2026年12月15日 15:31:08")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PropertiesView::startedText(at, QLocale(QString::fromLatin1(c.locale))), c.text) << c.locale;
}

TEST(PropertiesRows, aProgramInsideNestedAppsShowsTheOutermostApp)
{
    FakeSystem system;
    system.publishers[kFixtureApp] = "Outer Inc";
    // Two bundles enclose this program, Outer.app and, within it, Inner.app. The identifier,
    // version, publisher and icon must all come from the outer one.
    const ProcSample p = sample(500, "inner", kFixtureApp + "/Contents/Frameworks/Inner.app/Contents/MacOS/inner");
    const Rows rows = PropertiesView::rows(p, system.environment());
    EXPECT_EQ(valueOf(rows, "App ID"), "org.example.outer");
    EXPECT_EQ(valueOf(rows, "Version"), "2.1");
    EXPECT_EQ(valueOf(rows, "Signed by"), "Outer Inc");
    // Asked once and for the bundle only, neither for Inner.app nor for the program file inside
    // it.
    EXPECT_EQ(system.publisherAsked, QStringList{kFixtureApp});
    int asked = 0;
    // Replaces the icon source for the whole process with one that counts requests for the outer
    // app. The view and Icons::large should share one cached pixmap, so at most one request is
    // made, or none if the icon was cached before.
    Icons::setWorkspaceIcons([&](const QString &path) {
        if (path == kFixtureApp)
            ++asked;
        return Icons::fileTypeIcon(path);
    });
    EXPECT_EQ(PropertiesView::icon(p, system.environment()).cacheKey(), Icons::large(kFixtureApp).cacheKey());
    EXPECT_LE(asked, 1);
    // The counting lambda refers to a local variable, so it must be replaced before this test
    // returns.
    Icons::setWorkspaceIcons(Icons::fileTypeIcon);
}

TEST(PropertiesRows, longArgumentListsAreCutAndMarkupStaysText)
{
    FakeSystem system;
    // 1,048,576 characters, far more than the row may show, so "tail" after it never gets a place.
    const QString huge(1024 * 1024, QLatin1Char('x'));
    system.arguments[600] = {"/usr/bin/tool", huge, "tail"};
    system.arguments[601] = {"/usr/bin/tool", "<b>x</b><img src=y>"};
    const auto longRows = PropertiesView::rows(sample(600, "tool", "/usr/bin/tool"), system.environment());
    // A missing row becomes an empty string here and fails the size check instead of throwing.
    const QString arguments = valueOf(longRows, "Arguments").value_or(QString());
    // The text is cut at the limit and one ellipsis character is added after it, hence the one
    // extra.
    EXPECT_EQ(arguments.size(), PropertiesView::maxArgumentsLength + 1);
    EXPECT_TRUE(arguments.endsWith(QChar(0x2026)));

    // A QLabel left at its default format guesses whether its text is rich text, so tags in a
    // process name or argument would be rendered. Each label must therefore be set to plain text
    // explicitly.
    PropertiesView view(sample(601, "<i>tool</i>", "/usr/bin/tool"), system.environment());
    bool sawMarkup = false;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        sawMarkup = sawMarkup || label->text() == "<b>x</b><img src=y>";
    }
    // Shows that the argument reached a label unchanged; without it the loop would also pass if
    // the text had been dropped or escaped.
    EXPECT_TRUE(sawMarkup);

    // A megabyte of arguments still makes a window of a sensible size.
    PropertiesView big(sample(600, "tool", "/usr/bin/tool"), system.environment());
    EXPECT_EQ(big.width(), 520);
    // The height depends on how the text wraps at the given width, so it is asked for at the real
    // width of 520.
    EXPECT_LT(big.heightForWidth(520), 900);
}

TEST(PropertiesRows, theFooterRevealsTheProgramAndSearchesForTheName)
{
    FakeSystem system;
    PropertiesView withPath(sample(700, "tool", "/usr/bin/tool"), system.environment());
    const auto buttons = withPath.findChildren<QPushButton *>();
    // Stops the test here if the count is wrong, since the buttons are indexed below.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Show in File Manager");
    buttons[0]->click();
    buttons[1]->click();
    EXPECT_EQ(system.ran, (QStringList{"reveal /usr/bin/tool", "search tool"}));

    PropertiesView noPath(sample(701, "tool", std::nullopt), system.environment());
    // With no path there is nothing to reveal, so that button is not created at all, and the
    // search moves to the first place.
    ASSERT_EQ(noPath.findChildren<QPushButton *>().size(), 1);
    EXPECT_EQ(noPath.findChildren<QPushButton *>()[0]->text(), "Search Online");
}

TEST(PropertiesWindowMap, oneWindowPerProcessUntilItCloses)
{
    FakeSystem system;
    const auto env = system.environment();
    ProcSample first = sample(412, "editor", "/usr/bin/editor");
    PropertiesWindow::show(first, env);
    QWidget *window = PropertiesWindow::window(first);
    ASSERT_TRUE(window);
    // Showing the same process again must find the open window instead of making another.
    PropertiesWindow::show(first, env);
    EXPECT_EQ(PropertiesWindow::window(first), window);
    EXPECT_EQ(PropertiesWindow::openCount(), 1u);
    EXPECT_EQ(window->windowTitle(), DisplayNames::title(first) + " Properties");
    EXPECT_EQ(window->width(), 520);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed size";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Closed, then asked again: a new window from the new sample, even before the old one is deleted.
    window->close();
    ProcSample later = first;
    later.memory = 9 * 1024 * 1024;
    PropertiesWindow::show(later, env);
    QWidget *second = PropertiesWindow::window(later);
    ASSERT_TRUE(second);
    // The old window is closed but its deletion is still pending, so its address can't have been
    // reused and different pointers really mean different windows.
    EXPECT_NE(second, window);
    auto *view = second->findChild<PropertiesView *>();
    ASSERT_TRUE(view);
    // 9 MB in place of the 5 MB of the first sample shows that the new window was built from the
    // new one.
    EXPECT_EQ(valueOf(view->shownRows(), "Memory"), "9.0 MB");
    // No event loop is running, so deferred deletions have to be sent by hand. The first window is
    // destroyed now, and that must not remove the entry of the second, which stands for the same
    // process.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PropertiesWindow::openCount(), 1u);

    // Another process, and a later process that reuses the pid: windows of their own.
    ProcSample other = sample(413, "viewer", "/usr/bin/viewer");
    PropertiesWindow::show(other, env);
    ProcSample reused = later;
    // Same pid but started a minute later: a process is told apart by its pid and start time
    // together.
    reused.startTime += 60;
    PropertiesWindow::show(reused, env);
    EXPECT_EQ(PropertiesWindow::openCount(), 3u);
    EXPECT_EQ(PropertiesWindow::window(later), second) << "the old window stays as it was";
    EXPECT_NE(PropertiesWindow::window(reused), second);
    EXPECT_EQ(PropertiesWindow::window(other)->windowTitle(), DisplayNames::title(other) + " Properties");

    // The views hold callbacks that point into the local FakeSystem, so all windows are closed and
    // deleted before it goes.
    for (const ProcSample &p : {later, other, reused})
        PropertiesWindow::window(p)->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PropertiesWindow::openCount(), 0u);
}

TEST(PropertiesWindowKeys, aDialogWhoseFactsAreLabelledThatOpensOnAMarkedButtonAndClosesByKey)
{
    test::AccessibleTree tree;
    FakeSystem system;
    const auto env = system.environment();
    struct Case {
        const char *what;
        QKeySequence key;
    };
    // Each key closes the window it is tried on, so each round opens a fresh one.
    for (const Case &c :
         {Case{"Esc", QKeySequence(Qt::Key_Escape)}, Case{"Ctrl+W", QKeySequence(Qt::CTRL | Qt::Key_W)}}) {
        ProcSample process = sample(414, "editor", "/usr/bin/editor");
        PropertiesWindow::show(process, env);
        QWidget *window = PropertiesWindow::window(process);
        ASSERT_TRUE(window) << c.what;
        // Focus and key handling depend on the window being active, which the window system grants
        // only some time after show.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << c.what;
        EXPECT_EQ(test::AccessibleTree::role(window), QAccessible::Dialog);
        EXPECT_EQ(test::AccessibleTree::name(window), window->windowTitle());

        // The first button has the focus, and the window draws the keyboard's mark on it.
        QWidget *focus = window->focusWidget();
        ASSERT_TRUE(qobject_cast<QPushButton *>(focus)) << c.what;
        EXPECT_EQ(static_cast<QPushButton *>(focus)->text(), "Show in File Manager");
        // Qt sets this attribute on a window when focus moves by keyboard, and styles use it to
        // decide whether to draw the focus mark. It may come after activation, hence the wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->testAttribute(Qt::WA_KeyboardFocusChange); }));

        // Each fact's label is the label of its value.
        auto *view = window->findChild<PropertiesView *>();
        int labelled = 0;
        for (QLabel *label : view->findChildren<QLabel *>()) {
            // Only a fact's label has a buddy, its value. Other labels, the values among them, are
            // passed over.
            if (!label->buddy())
                continue;
            ++labelled;
            // Asks from the value's side, as a screen reader would: the value must name exactly
            // one label, and it must be this one.
            const auto relations = test::AccessibleTree::of(label->buddy())->relations(QAccessible::Label);
            ASSERT_EQ(relations.size(), 1) << label->text().toStdString();
            EXPECT_EQ(relations.first().first->object(), label);
        }
        // One labelled value for each row shown, so no fact is left without its label.
        EXPECT_EQ(labelled, static_cast<int>(view->shownRows().size()));

        QTest::keySequence(window, c.key);
        EXPECT_FALSE(window->isVisible()) << c.what;
        // The process must be gone from the map as soon as the key is handled, before the window
        // itself is deleted.
        EXPECT_EQ(PropertiesWindow::window(process), nullptr) << c.what;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The window of a real child process, on a real display with a window manager, for a person to look at.
TEST(X11PropertiesWindow, showsARealProcessInLightAndDark)
{
    // Two arguments besides the program give the "Arguments" row something to join, and the
    // process sleeps long enough to outlast the test.
    test::Child child({"/usr/bin/sleep", "30", "1"});
    ASSERT_GT(child.pid(), 0);
    // Wait for the exec, so /proc shows the program and its arguments.
    QStringList arguments;
    // Between fork and exec the child still shows the command line of the test program. The file
    // separates arguments with NUL bytes and ends in one, so empty parts are skipped.
    test::pollFor([&] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child.pid()));
        if (cmdline.open(QIODevice::ReadOnly))
            arguments = QString::fromLocal8Bit(cmdline.readAll()).split(QChar(0), Qt::SkipEmptyParts);
        return arguments.size() >= 3;
    });
    ASSERT_EQ(arguments.size(), 3);
    // getpwuid returns null for a user without an account entry, as can happen in a container, so
    // a fixed name stands in.
    const passwd *me = ::getpwuid(::getuid());
    ProcSample p(child.pid(), ::getpid(), ::getuid(), me ? QString::fromLocal8Bit(me->pw_name) : QString("me"), "sleep",
                 QFileInfo("/usr/bin/sleep").canonicalFilePath(), child.pid(), now(), false, true, true);
    p.memory = 180 * 1024;
    p.threads = 1;

    auto &appearance = Appearance::shared();
    // The appearance is shared by the whole process, so its earlier override is kept and put back
    // at the end.
    const auto before = appearance.override();
    const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        appearance.setOverride(dark);
        // No environment is given, so arguments and open files are read from the running system
        // and not from a fake.
        PropertiesWindow::show(p);
        QWidget *window = PropertiesWindow::window(p);
        ASSERT_TRUE(window);
        // At most 50 rounds of up to 20 ms each, so a window that never appears holds the test up
        // for about a second.
        for (int i = 0; i < 50 && !window->isVisible(); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        auto *view = window->findChild<PropertiesView *>();
        ASSERT_TRUE(view);
        EXPECT_EQ(valueOf(view->shownRows(), "Arguments"), "30 1");
        // Only the presence of the row is checked, since the number depends on the system.
        EXPECT_TRUE(valueOf(view->shownRows(), "Open files and sockets"));
        EXPECT_EQ(window->height(), view->heightForWidth(520)) << "the window fits its content";
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + (dark ? "/properties-dark.png" : "/properties-light.png")));
        window->close();
        // Deletes the window before the next round, which has to build its own in the other
        // appearance.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    appearance.setOverride(before);
}
