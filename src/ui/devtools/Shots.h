#pragma once

#include "model/Page.h"
#include "ui/shell/MainWindowController.h"

#include <QImage>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvint {

class AppModel;
class GridOutlineView;
class GridTableController;
class LiveFeed;
class MenuBarItem;
class MenuPanel;
class PageController;
struct Snapshot;

// The screenshot rig: pictures of the real windows, written as PNG files, and a few diagnostic lines, all on
// standard output. Time passes only through the event loop, so sampling, page loads and timers go on while it
// waits. Main thread only.
namespace Shots {

// Runs the event loop for at least `seconds` in steps of at most 50 ms, sleeping while idle.
void spin(double seconds);

// Waits until the model's last snapshot is between 0.45 s and 0.8 s old, testing every 20 ms for at most 3 s
// (`limit`). False when the moment never came.
bool waitForQuietMoment(const AppModel &model, double limit = 3);

// Writes the image as PNG and prints "wrote <path>", or "couldn't write <path>: <reason>". True when written.
bool save(const QImage &image, const QString &path);
// Moves the pointer to the screen's bottom right corner, away from every window the runs place, and lets the
// windows hear that it left, so no picture shows a hover. Does nothing when it is there already.
void parkPointer();
// A picture of the whole top-level window, toolbar included (the window manager's title bar is not ours), with the
// pointer parked first.
bool captureNow(QWidget *window, const QString &path);

// The readout sheet: the tray item's three square readouts of the model's last snapshot, as a tray shows them at 22
// points, on a light strip above a dark one; 584 x 224 pixels for 146 x 56 points.
QImage readoutSheet(const AppModel &model);
bool writeReadouts(const QString &path, const AppModel &model);

// The tray's panel on its own over the model, fed every tick, its actions doing nothing, sized to its content and
// shown on screen.
std::unique_ptr<MenuPanel> showPanel(AppModel &model, LiveFeed &feed);

// The live table of a page built on it; none for other pages.
GridTableController *gridOf(PageController *page);
// The first selected row of a table; invalid when none is.
QModelIndex selectedRow(const GridOutlineView &outline);
// "fit <page>: columns <C> clip <K> table <T>"; empty for a page without a table.
QString fitLine(Page page, PageController *controller);
// The lines printed at the end of a run: counts, machine figures, interfaces, the twelve busiest groups, lists.
QStringList diagnostics(const AppModel &model);

// Everything a run needs of the application around it.
struct Setup {
    AppModel &model;
    // As the application's window gets them.
    MainWindowController::Options options;
    // The settings window, made as for its first showing; none: no settings pictures.
    std::function<QWidget *()> settingsWindow;
    // The tray item, made as the application makes it; none: a soak of the tray counts it as off.
    std::function<std::unique_ptr<MenuBarItem>(AppModel &)> makeMenuBar = {};
};

// The main window as a run pictures it: full sampling at normal speed, 1240 x 780 on the screen, visible. None when
// the controller made no window.
std::unique_ptr<MainWindowController> openWindow(const Setup &setup);

// Pictures every selected page (raw values; none: all) light and dark, then the special pictures, the tray panel
// and the readout sheet, then the diagnostics. Returns 0, or 1 when a picture could not be written.
int run(Setup setup, const QString &outDir, double wait, const QStringList &pages);

// What a soak reads and how its time passes; live() is this process and the event loop, tests give their own.
struct SoakMeter {
    // Seconds of a monotonic clock.
    std::function<double()> now;
    // The process's own user plus system processor seconds.
    std::function<double()> processorSeconds;
    // The process's own footprint in bytes.
    std::function<std::uint64_t()> footprint;
    std::function<void(double seconds)> spin;
    // Called once per cycle: the ui timing report of its ten ticks.
    std::function<void()> report;
    std::function<void(const QString &line)> print;

    static SoakMeter live();
};

// The measuring part of a soak: from now until `seconds` have passed, whole 10-second cycles, each ending with the
// line "cpu <percent>%  footprint <bytes>" (100% is one core kept busy). Nothing at all when seconds <= 0.
void measure(double seconds, const SoakMeter &meter);

// Keeps one thing live for `seconds` and measures it: a page of the main window (a page's raw value; any other
// text shows the Processes page), the tray item alone with the window hidden ("menubar"), or full sampling without
// any window ("none"). Returns 1 when a page was asked for and no window could be made, else 0.
int soak(const Setup &setup, const QString &page, double seconds, const SoakMeter &meter = SoakMeter::live());

// "whole computer cpu <percent>%  memory used <bytes>", then the processes by processor use (equal ones in the
// snapshot's order), at most 12, each "<pid>  <percent>% of a core  <memory>  <name>".
QStringList auditLines(const Snapshot &snapshot, int cores);
// Samples fully at low speed with no window for 9 s, then prints the audit of the last snapshot.
void audit(AppModel &model);

// What the motion run needs of the declarative Processes page; the run takes frames only when it has all three.
struct MotionPage {
    // Sorts the page's rows by memory inside the page's spring animation.
    std::function<void()> sortByMemory;
    // The id of the first app row; none when there is no row.
    std::function<std::optional<QString>()> firstRow;
    // Selects a row (none: clears the selection) inside the page's animation, bringing in the inspector.
    std::function<void(const std::optional<QString> &groupID)> select;
};
// The declarative page's grip for a page controller; none for any other page.
using MotionPageOf = std::function<std::optional<MotionPage>(PageController *)>;

// Films the Processes page as numbered frames in `outDir`: sort-00 to sort-13 (the sort changes at frame 02),
// tick-00 to tick-15 (a live update), inspector-00 to inspector-11 (the first row is selected at frame 02). On a
// page `pageOf` gives no grip for it prints "motion: the Processes page is a table now; nothing to record" and
// writes nothing. The page settles for `settle` seconds first; `quietLimit` bounds the wait for a snapshot at least
// 0.3 s old. Returns 1 when no window could be made or a frame could not be written, else 0.
int motion(const Setup &setup, const QString &outDir, const MotionPageOf &pageOf, double settle = 8,
           double quietLimit = 10);

} // namespace Shots

} // namespace corvint
