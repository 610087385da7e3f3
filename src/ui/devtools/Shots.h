#pragma once

#include "ui/MainWindowController.h"
#include "ui/Page.h"

#include <QImage>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace corvint {

class AppModel;
class GridOutlineView;
class GridTableController;
class LiveFeed;
class MenuPanel;
class PageController;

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
// A picture of the whole top-level window, toolbar included (the window manager's title bar is not ours).
bool captureNow(QWidget *window, const QString &path);

// The readout sheet: the tray's three readouts of the model's last snapshot on a light strip above a dark one,
// 960 x 192 pixels for 240 x 48 points.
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
};

// Pictures every selected page (raw values; none: all) light and dark, then the special pictures, the tray panel
// and the readout sheet, then the diagnostics. Returns 0, or 1 when a picture could not be written.
int run(Setup setup, const QString &outDir, double wait, const QStringList &pages);

} // namespace Shots

} // namespace corvint
