/*
 * Takes pictures of the application's windows and measures its own running cost, driving the real
 * model and windows from code. run pictures the pages in light and dark and then special states;
 * motion records short frame sequences; soak and measure print processor use and footprint over
 * time; audit prints the busiest processes. They share one model and change its settings as they
 * go, so the steps depend on their order. Time passes through spin, which keeps events flowing so
 * that ticks and repaints still arrive. Pictures go through captureNow and save, and a picture
 * that cannot be written turns into exit code 1.
 */
#include "ui/devtools/Shots.h"

#include "core/Format.h"
#include "core/UITiming.h"
#include "model/AppModel.h"
#include "model/LiveFeed.h"
#include "platform/LibProc.h"
#include "platform/OwnUsage.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/kit/Appearance.h"
#include "ui/shared/PropertiesWindow.h"
#include "ui/shell/PageContainer.h"
#include "ui/shell/ShellParts.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"
#include "ui/tray/MenuBarItem.h"
#include "ui/tray/MenuBarReadout.h"
#include "ui/tray/MenuPanel.h"
#include "ui/tray/MenuPanelView.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace corvint::Shots {

namespace {

// Flushed line by line, so the output is there at once even when stdout is a pipe.
void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString sectionName(ProcessSection section)
{
    switch (section) {
    case ProcessSection::apps:
        return QStringLiteral("apps");
    case ProcessSection::background:
        return QStringLiteral("background");
    case ProcessSection::system:
        return QStringLiteral("system");
    }
    return {};
}

// The readout sheet, in points: each readout as the tray item draws it at kSheetSide points, four pixels to the point
// (what a tray at four times the scale shows), on a light strip above a dark one.
constexpr int kSheetScale = 4;
constexpr int kSheetSide = 22;
constexpr int kSheetStrip = 28;
// Margin and gap are in points like the sides above; readoutSheet multiplies by the scale when it
// paints.
constexpr int kSheetMargin = 12;
constexpr int kSheetGap = 28;

// The settle time after showing a page: the startup and services lists load in the background.
double settleTime(Page page)
{
    return page == Page::startup || page == Page::services ? 6.0 : 1.2;
}

// What the Processes page's "select the first app" does, through any table whose group rows carry the group's id:
// the apps-section group with the most members (the first on ties), selected and expanded.
bool selectFirstApp(const AppModel &model, PageController *page)
{
    GridTableController *grid = gridOf(page);
    if (!grid)
        return false;
    const ProcessGroup *best = nullptr;
    for (const ProcessGroup &group : model.groups())
        if (group.section == ProcessSection::apps && (!best || group.members.size() > best->members.size()))
            best = &group;
    if (!best)
        return false;
    grid->select(best->id);
    // Asks the grid again, because the row may not be in the table even though the model has the
    // group.
    if (!grid->selectedIDs().contains(best->id))
        return false;
    if (GridOutlineView *outline = grid->outline())
        outline->expand(selectedRow(*outline));
    // gridOf gives null for a null page, so page is known to be set here.
    if (page->onStateChange)
        page->onStateChange();
    return true;
}

// Matches the end of the title, so whatever stands before the suffix does not matter. With several
// matches, whichever Qt lists first wins.
QWidget *visibleWindowTitled(const QString &suffix)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle().endsWith(suffix))
            return widget;
    return nullptr;
}

// findChildren searches the whole tree below the window. isWindow() keeps dialogs embedded as
// plain child widgets out.
QDialog *sheetOf(QWidget *window)
{
    for (QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isVisible() && dialog->isWindow())
            return dialog;
    return nullptr;
}

} // namespace

// Runs the event loop in slices of at most 50 ms and works out the rest from the clock each time:
// 0.12 seconds gives about 50, 50 and 20 ms. A slow event handler can make it overrun. With zero
// or negative seconds it returns at once without handling any events.
void spin(double seconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const auto total = static_cast<qint64>(seconds * 1000);
    for (qint64 left = total - elapsed.elapsed(); left > 0; left = total - elapsed.elapsed()) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(std::min<qint64>(left, 50)), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

// Waits until the last snapshot is between 0.45 and 0.8 seconds old: its changes have had time to
// reach the screen and the next is not yet due. At an age of 0.9 it has to wait for another
// snapshot, so stalled sampling runs into the limit and gives false.
bool waitForQuietMoment(const AppModel &model, double limit)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (static_cast<double>(elapsed.elapsed()) < limit * 1000) {
        const double age = model.clock().wall() - model.snapshotAt();
        if (age > 0.45 && age < 0.8)
            return true;
        spin(0.02);
    }
    return false;
}

// Encodes in memory first, so a picture that cannot be encoded leaves the disk alone. QSaveFile
// puts the new file in place on commit, so a failed write keeps an older picture of that name. An
// empty reason stands for success.
bool save(const QImage &image, const QString &path)
{
    QString reason;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        reason = QStringLiteral("the picture could not be encoded");
    } else {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            reason = file.errorString();
    }
    if (!reason.isEmpty()) {
        say(QStringLiteral("couldn't write %1: %2").arg(path, reason));
        return false;
    }
    say(QStringLiteral("wrote ") + path);
    return true;
}

// Moves the pointer to the screen's last pixel so that no hover effect gets into a picture. When
// it is already there the function returns without the wait, which keeps repeated captures quick.
void parkPointer()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint corner = screen->geometry().bottomRight();
    if (QCursor::pos() == corner)
        return;
    QCursor::setPos(corner);
    // The window system tells the windows the pointer left them on its own time.
    spin(0.2);
}

// Any widget will do, as its top-level window is pictured. grab() renders the widgets themselves,
// so other windows lying on top do not show, and neither do separate dialogs.
bool captureNow(QWidget *window, const QString &path)
{
    parkPointer();
    if (!window) {
        say(QStringLiteral("couldn't write %1: there is no window to picture").arg(path));
        return false;
    }
    QWidget *top = window->window();
    // The pixmap goes before the next picture is taken.
    return save(top->grab().toImage(), path);
}

QImage readoutSheet(const AppModel &model)
{
    // Room for three readouts: 24 + 66 + 56 = 146 points, or 584 pixels. The 3 has to match the
    // number of entries in allMenuBarStyles, or the last ones fall off the sheet.
    constexpr int width = 2 * kSheetMargin + 3 * kSheetSide + 2 * kSheetGap;
    QImage sheet(QSize(width, 2 * kSheetStrip) * kSheetScale, QImage::Format_ARGB32_Premultiplied);
    if (sheet.isNull())
        return sheet;
    const SystemStats &system = model.snapshot().system;
    MenuBarReadout::SquareReadout readout;
    readout.cpu = system.cpu.total;
    readout.memory = system.memory.usedFraction();
    readout.bars = MenuBarReadout::lastEight(model.history().cpu.values);

    QPainter painter(&sheet);
    for (const bool dark : {false, true}) {
        const int top = dark ? kSheetStrip : 0;
        painter.fillRect(QRect(0, top * kSheetScale, width * kSheetScale, kSheetStrip * kSheetScale),
                         dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : QColor::fromRgbF(0.93f, 0.93f, 0.93f));
        readout.darkAppearance = dark;
        int x = kSheetMargin;
        for (const MenuBarStyle style : allMenuBarStyles) {
            readout.style = style;
            // Centred in the strip, 3 points below its top; x takes the values 12, 62 and 112.
            const QPoint at(x, top + (kSheetStrip - kSheetSide) / 2);
            painter.drawImage(at * kSheetScale, MenuBarReadout::square(readout, kSheetSide * kSheetScale));
            x += kSheetSide + kSheetGap;
        }
    }
    return sheet;
}

bool writeReadouts(const QString &path, const AppModel &model)
{
    return save(readoutSheet(model), path);
}

// The three actions are empty, so the panel's commands do nothing in a picture. The view is built
// on the caller's model and feed, so both should outlive the returned panel. Publishing comes
// last, when the view is already on screen.
std::unique_ptr<MenuPanel> showPanel(AppModel &model, LiveFeed &feed)
{
    feed.setActive(true);
    auto *view = new MenuPanelView(model, feed, MenuPanelActions{[] {}, [] {}, [] {}});
    view->setTopBy(MenuPanelView::TopMetric::cpu);
    auto panel = std::make_unique<MenuPanel>(view);
    panel->resize(panel->sizeHint());
    panel->move(100, 80);
    panel->show();
    feed.publish();
    return panel;
}

// Finds the controller from the outside: down from the page's view to its outline, through any
// chain of proxy models to the source model, and from there to its QObject parent. A break at any
// link gives null, which callers take as a page without such a table.
GridTableController *gridOf(PageController *page)
{
    QWidget *view = page ? page->view() : nullptr;
    auto *outline = view ? view->findChild<GridOutlineView *>() : nullptr;
    QAbstractItemModel *model = outline ? outline->model() : nullptr;
    while (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
        model = proxy->sourceModel();
    return model ? qobject_cast<GridTableController *>(model->parent()) : nullptr;
}

// An invalid index stands for no selection.
QModelIndex selectedRow(const GridOutlineView &outline)
{
    const QItemSelectionModel *selection = outline.selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? QModelIndex() : rows.front();
}

// Compares the summed widths of the visible columns with the viewport. Columns 900 and clip 1000
// mean the table fits with room to spare; columns above clip mean it has to scroll sideways. Empty
// for a page without a grid.
QString fitLine(Page page, PageController *controller)
{
    GridTableController *grid = gridOf(controller);
    GridOutlineView *outline = grid ? grid->outline() : nullptr;
    if (!outline)
        return {};
    const QHeaderView *header = outline->header();
    int columns = 0;
    for (int section = 0; section < header->count(); ++section)
        if (!header->isSectionHidden(section))
            columns += header->sectionSize(section);
    const int clip = outline->viewport()->width();
    const int table = std::max(header->length(), clip);
    return QStringLiteral("fit %1: columns %2 clip %3 table %4").arg(rawValue(page)).arg(columns).arg(clip).arg(table);
}

QStringList diagnostics(const AppModel &model)
{
    QStringList lines;
    const Snapshot &snapshot = model.snapshot();
    qsizetype detailed = 0;
    qsizetype topData = 0;
    for (const ProcSample &process : snapshot.processes) {
        if (process.detailed)
            ++detailed;
        else if (process.memory != 0)
            ++topData;
    }
    lines << QStringLiteral("processes: %1 groups: %2 detailed: %3 withTopData: %4")
                 .arg(snapshot.processes.size())
                 .arg(model.groups().size())
                 .arg(detailed)
                 .arg(topData);
    const SystemStats &system = snapshot.system;
    // Passing all strings in one arg call fills the markers in a single pass, so a per cent sign
    // inside a value is not mistaken for a marker.
    lines << QStringLiteral("cpu: %1 mem: %2 / %3 disk: %4 %5 gpu: %6 %7")
                 .arg(Format::percent(system.cpu.total),
                      Format::bytes(system.memory.app + system.memory.wired + system.memory.compressed),
                      Format::bytes(system.memory.total), system.disk.name, Format::percent(system.disk.activeTime),
                      system.gpu.name, Format::percent(system.gpu.utilization));
    QStringList networks;
    for (const NetworkInterfaceStats &network : system.networks)
        networks << QStringLiteral("\"%1 %2 %3\"")
                        .arg(network.bsdName, network.displayName, NetworkInterfaceStats::rawValue(network.kind));
    lines << QStringLiteral("networks: [") + networks.join(QStringLiteral(", ")) + QLatin1Char(']');
    // A copy, since sorting must not disturb the model's own order; the stable sort keeps that
    // order among groups with equal use.
    std::vector<ProcessGroup> busiest = model.groups();
    std::stable_sort(busiest.begin(), busiest.end(),
                     [](const ProcessGroup &a, const ProcessGroup &b) { return a.cpu() > b.cpu(); });
    for (std::size_t i = 0; i < std::min<std::size_t>(busiest.size(), 12); ++i) {
        const ProcessGroup &group = busiest[i];
        lines << QStringLiteral("%1 %2 cpu %3  mem %4  members %5")
                     .arg(group.title.leftJustified(34), sectionName(group.section).leftJustified(10),
                          Format::percent(group.cpu()).rightJustified(6),
                          Format::bytes(group.memory()).rightJustified(10))
                     .arg(group.members.size());
    }
    lines << QStringLiteral("startup items: %1 services: %2")
                 .arg(model.startupItems().size())
                 .arg(model.services().size());
    return lines;
}

// Null when the controller has no window. Otherwise the caller owns the controller and must hold
// on to it as long as it uses the window. The fixed size keeps pictures from different runs
// comparable.
std::unique_ptr<MainWindowController> openWindow(const Setup &setup)
{
    AppModel &model = setup.model;
    model.toolHooks().setFullSampling(true);
    model.setSpeed(UpdateSpeed::normal);
    auto controller = std::make_unique<MainWindowController>(model, setup.options);
    QWidget *window = controller->window();
    if (!window)
        return nullptr;
    // On the screen: a window off it counts as covered, which would turn sampling down.
    window->resize(1240, 780);
    window->move(20, 20);
    window->show();
    window->raise();
    if (model.windowState() != AppModel::WindowState::visible)
        model.setWindowState(AppModel::WindowState::visible);
    return controller;
}

// Returns 1 when the window cannot be opened or any picture failed. Skipped pictures are announced
// but do not count as failures.
int run(Setup setup, const QString &outDir, double wait, const QStringList &pages)
{
    AppModel &model = setup.model;
    int failures = 0;
    auto shot = [&](QWidget *window, const QString &name) {
        // Parking comes first because moving the pointer takes 0.2 seconds, which would use up the
        // quiet moment; the second call inside captureNow then returns at once. If no quiet moment
        // comes, the picture is taken anyway.
        parkPointer();
        waitForQuietMoment(model);
        if (!captureNow(window, QDir(outDir).filePath(name)))
            ++failures;
    };

    const std::unique_ptr<MainWindowController> opened = openWindow(setup);
    if (!opened)
        return 1;
    MainWindowController &controller = *opened;
    QWidget *window = controller.window();
    spin(wait);
    QDir().mkpath(outDir);

    std::vector<Page> selected;
    // The pictures follow the order of allPages, not that of the argument. An empty list selects
    // all pages, and a name that matches no page is ignored.
    for (const Page page : allPages)
        if (pages.isEmpty() || pages.contains(rawValue(page)))
            selected.push_back(page);

    for (const bool dark : {false, true}) {
        const QString appearance = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Appearance::shared().setOverride(dark);
        for (const Page page : selected) {
            const QString name = rawValue(page) + QLatin1Char('-') + appearance + QStringLiteral(".png");
            // Settings live in a window of their own, supplied by the setup, so this page is not
            // shown in the main window.
            if (page == Page::settings) {
                QWidget *settings = setup.settingsWindow ? setup.settingsWindow() : nullptr;
                if (!settings) {
                    say(QStringLiteral("skipped: ") + name + QStringLiteral(" (no settings window)"));
                    continue;
                }
                settings->move(60, 40);
                settings->show();
                settings->raise();
                spin(1.0);
                shot(settings, name);
                settings->hide();
                continue;
            }
            model.show(page);
            spin(settleTime(page));
            shot(window, name);
            const QString fit = fitLine(page, controller.container().current());
            if (!fit.isEmpty())
                say(fit);
        }
    }

    // The special pictures, light.
    Appearance::shared().setOverride(false);
    model.show(Page::processes);
    spin(1.2);
    if (!selectFirstApp(model, controller.container().current()))
        say(QStringLiteral("skipped: selecting the first app (the Processes page has no table of apps)"));
    spin(0.6);
    shot(window, QStringLiteral("processes-selected-light.png"));

    if (PageController *current = controller.container().current()) {
        current->searchChanged(QStringLiteral("spot"));
        spin(1.2);
        shot(window, QStringLiteral("processes-search-light.png"));
        // Clears the search so that the later pictures of this page show the full list.
        current->searchChanged(QString());
    }

    model.setCpuShowsCores(true);
    model.show(Page::performance);
    spin(1.2);
    shot(window, QStringLiteral("performance-cores-light.png"));
    model.setCpuShowsCores(false);

    // A reference into the model's snapshot: the entry found is used before the next spin, during
    // which a tick may replace the snapshot.
    const std::vector<ProcSample> &processes = model.snapshot().processes;
    const auto own = std::find_if(processes.begin(), processes.end(),
                                  [](const ProcSample &process) { return process.pid == getpid(); });
    QWidget *properties = nullptr;
    if (own != processes.end()) {
        PropertiesWindow::show(*own);
        spin(0.5);
        properties = visibleWindowTitled(QStringLiteral("Properties"));
    }
    if (properties) {
        properties->move(80, 60);
        spin(0.3);
        shot(properties, QStringLiteral("properties-light.png"));
    } else {
        say(QStringLiteral("skipped: properties-light.png (no properties window of this process)"));
    }

    if (model.startupCapabilities().loginItemsNeedConsent) {
        model.show(Page::startup);
        // The denied state is forced for the picture, and the flag is then put back to what it
        // was.
        const bool denied = model.loginItemsDenied();
        model.setLoginItemsDenied(true);
        model.setStartupFullyReadable(false);
        spin(0.6);
        shot(window, QStringLiteral("startup-denied-light.png"));
        model.setLoginItemsDenied(denied);
    } else {
        say(QStringLiteral("skipped: startup-denied-light.png (login items here need no consent, so none is ever "
                           "refused)"));
    }

    // The setting is removed before the window is asked to close. If windowShouldClose still
    // answers true, closing asks nothing and both pictures are skipped.
    model.defaults().remove(SettingsKeys::explainedBackground);
    model.show(Page::processes);
    spin(0.6);
    QDialog *sheet = controller.windowShouldClose() ? nullptr : sheetOf(window);
    if (sheet) {
        spin(0.8);
        shot(sheet, QStringLiteral("close-sheet-light.png"));
        waitForQuietMoment(model);
        QImage composite = window->grab().toImage();
        {
            // The sheet is a top-level window of its own and missing from the window's grab, so it
            // is painted in at its place relative to the window. The inner scope ends the painter
            // before the picture is saved.
            QPainter painter(&composite);
            painter.drawImage(window->mapFromGlobal(sheet->mapToGlobal(QPoint(0, 0))), sheet->grab().toImage());
        }
        if (!save(composite, QDir(outDir).filePath(QStringLiteral("close-window-light.png"))))
            ++failures;
        // Ended with neither button: the window closes as it would then.
        sheet->reject();
        spin(0.3);
    } else {
        say(QStringLiteral("skipped: close-sheet-light.png and close-window-light.png (closing asks nothing)"));
    }

    for (const bool dark : {false, true}) {
        Appearance::shared().setOverride(dark);
        // Declared before the panel, so the panel is destroyed first and does not outlive the feed
        // it was built on.
        LiveFeed feed(model, 1);
        const std::unique_ptr<MenuPanel> panel = showPanel(model, feed);
        spin(0.6);
        // Sized again, as the content that arrived during the spin can change the size hint.
        panel->resize(panel->sizeHint());
        shot(panel.get(),
             QStringLiteral("menubar-panel-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        panel->hide();
    }
    // Takes the override away, which hands the choice of light or dark back to the system.
    Appearance::shared().setOverride(std::nullopt);
    if (!writeReadouts(QDir(outDir).filePath(QStringLiteral("menubar-readouts.png")), model))
        ++failures;

    for (const QString &line : diagnostics(model))
        say(line);
    return failures == 0 ? 0 : 1;
}

// The entries are matched by position, so their order must follow the struct. The steady clock
// keeps changes of the system time out of the rates.
SoakMeter SoakMeter::live()
{
    return {[] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
            [] { return OwnUsage::processorSeconds(); },
            [] { return OwnUsage::footprint(); },
            [](double seconds) { Shots::spin(seconds); },
            [] { UITiming::report(10); },
            say};
}

// Prints one line for every window of about ten seconds and stops after the first that reaches the
// end, so 25 seconds give three lines. The negated test also turns away a NaN duration.
void measure(double seconds, const SoakMeter &meter)
{
    double cpu0 = meter.processorSeconds();
    double start = meter.now();
    const double end = start + seconds;
    if (!(start < end))
        return;
    do {
        meter.spin(10);
        meter.report();
        const double cpu1 = meter.processorSeconds();
        const double now = meter.now();
        // Processor seconds per elapsed second, as a share of one core: 0.5 seconds of work in 10
        // gives 5.0%, and several busy threads can pass 100%. A clock that has not moved gives 0
        // instead of a division by zero.
        const double percent = now > start ? (cpu1 - cpu0) / (now - start) * 100 : 0;
        meter.print(QString::asprintf("cpu %.1f%%  footprint ", percent) + Format::bytes(meter.footprint()));
        // Both starting points move on, so each line covers its own window and not the average
        // since the beginning.
        start = now;
        cpu0 = cpu1;
    } while (meter.now() < end);
}

// Measures one of three set-ups: "menubar" with the window state hidden and normal sampling,
// "none" with the state visible but no window opened, so that the sampling shows without the
// drawing, and otherwise a real window on the named page. An unknown name falls back to processes.
int soak(const Setup &setup, const QString &page, double seconds, const SoakMeter &meter)
{
    AppModel &model = setup.model;
    model.setSpeed(UpdateSpeed::normal);
    std::unique_ptr<MainWindowController> controller;
    std::unique_ptr<MenuBarItem> tray;
    QMetaObject::Connection trayWiring;
    if (page == QLatin1String("menubar")) {
        model.toolHooks().setFullSampling(false);
        tray = setup.makeMenuBar ? setup.makeMenuBar(model) : nullptr;
        if (tray) {
            // Wired as the application wires it, so each tick redraws the readout.
            trayWiring = QObject::connect(&model, &AppModel::menuBarSettingApplied, [&tray] { tray->apply(); });
            model.setTrayItem(tray.get());
        }
        model.setMenuBarEnabled(true);
        if (tray)
            tray->apply();
        if (model.windowState() != AppModel::WindowState::hidden)
            model.setWindowState(AppModel::WindowState::hidden);
        model.applySampling();
    } else if (page == QLatin1String("none")) {
        model.toolHooks().setFullSampling(true);
        if (model.windowState() != AppModel::WindowState::visible)
            model.setWindowState(AppModel::WindowState::visible);
    } else {
        // Held outside the branch, so the window stays open while measure runs.
        controller = openWindow(setup);
        if (!controller)
            return 1;
        model.show(pageFromRawValue(page).value_or(Page::processes));
    }
    measure(seconds, meter);
    // The model outlives the tray item, so both the connection and the pointer it was given are
    // withdrawn before the item is destroyed.
    if (tray) {
        QObject::disconnect(trayWiring);
        model.setTrayItem(nullptr);
    }
    return 0;
}

// A process's cpu is its share of the whole computer; times the core count it becomes a share of
// one core, so 0.05 on 8 cores prints as 40.0%.
QStringList auditLines(const Snapshot &snapshot, int cores)
{
    const SystemStats &system = snapshot.system;
    QStringList lines{QString::asprintf("whole computer cpu %.1f%%  memory used ", system.cpu.total * 100) +
                      Format::bytes(system.memory.app + system.memory.wired + system.memory.compressed)};
    // Pointers avoid copying the samples for the sort; they stay good because the snapshot is held
    // by the caller throughout.
    std::vector<const ProcSample *> busiest;
    busiest.reserve(snapshot.processes.size());
    for (const ProcSample &process : snapshot.processes)
        busiest.push_back(&process);
    std::stable_sort(busiest.begin(), busiest.end(),
                     [](const ProcSample *a, const ProcSample *b) { return a->cpu > b->cpu; });
    for (std::size_t i = 0; i < std::min<std::size_t>(busiest.size(), 12); ++i) {
        const ProcSample &process = *busiest[i];
        lines << QString::asprintf("%6d  %6.1f%% of a core  ", process.pid, process.cpu * cores * 100) +
                     Format::bytes(process.memory).rightJustified(10) + QStringLiteral("  ") + process.name;
    }
    return lines;
}

void audit(AppModel &model)
{
    model.toolHooks().setFullSampling(true);
    model.setSpeed(UpdateSpeed::low);
    // Two full ticks from now: the second carries the rates. Counted rather than timed, so that a busy machine's late
    // ticks still come; a minute is the bound.
    int ticks = 0;
    // Connected before the window state changes, so a tick that the change sets off is counted. It
    // is cut again after the wait, because the lambda writes to a local variable.
    const QMetaObject::Connection counting = QObject::connect(&model, &AppModel::ticks, [&ticks] { ++ticks; });
    if (model.windowState() != AppModel::WindowState::visible)
        model.setWindowState(AppModel::WindowState::visible);
    QElapsedTimer waited;
    waited.start();
    // After a timeout the lines are still printed, from whatever snapshot the model then has.
    while (ticks < 2 && waited.elapsed() < 60000)
        spin(0.1);
    QObject::disconnect(counting);
    for (const QString &line : auditLines(model.snapshot(), LibProc::cpuCount()))
        say(line);
}

// Records three sequences: sorting by memory, a plain update, and selecting the first row. Without
// the page's motion controls there is nothing to record, and that counts as success.
int motion(const Setup &setup, const QString &outDir, const MotionPageOf &pageOf, double settle, double quietLimit)
{
    AppModel &model = setup.model;
    const std::unique_ptr<MainWindowController> controller = openWindow(setup);
    if (!controller)
        return 1;
    QWidget *window = controller->window();
    model.show(Page::processes);
    spin(settle);
    QDir().mkpath(outDir);
    const std::optional<MotionPage> grip = pageOf ? pageOf(controller->container().current()) : std::nullopt;
    if (!grip || !grip->sortByMemory || !grip->firstRow || !grip->select) {
        say(QStringLiteral("motion: the Processes page is a table now; nothing to record"));
        return 0;
    }
    parkPointer();
    // Between two snapshots, so the first frames show no update; with sampling stalled, as the window stands.
    QElapsedTimer waited;
    waited.start();
    // Unlike waitForQuietMoment this sets no upper age, so a snapshot that is already old lets it
    // go on at once.
    while (model.clock().wall() - model.snapshotAt() < 0.3 && static_cast<double>(waited.elapsed()) < quietLimit * 1000)
        spin(0.02);

    int failures = 0;
    // Takes the picture without waiting for a quiet moment, which would spoil the spacing of the
    // frames. Two digits keep the files in order by name, as in sort-00.png to sort-13.png.
    const auto frame = [&](const char *sequence, int i) {
        if (!captureNow(window, QDir(outDir).filePath(QString::asprintf("%s-%02d.png", sequence, i))))
            ++failures;
    };
    for (int i = 0; i < 14; ++i) {
        // Frames 0 and 1 show the state before the change; frame 2 is taken right after it is
        // triggered.
        if (i == 2)
            grip->sortByMemory();
        frame("sort", i);
        spin(0.05);
    }
    // Lets the sort settle, so its movement does not run into the next sequence.
    spin(1.5);
    // Nothing is triggered here: sixteen frames, at least 0.08 seconds apart, cover some 1.3
    // seconds in which an update may come in.
    for (int i = 0; i < 16; ++i) {
        frame("tick", i);
        spin(0.08);
    }
    // Read after the sort, which decides what row is first, and kept, so that a later reordering
    // does not change which one is selected.
    const std::optional<QString> first = grip->firstRow();
    for (int i = 0; i < 12; ++i) {
        if (i == 2)
            grip->select(first);
        frame("inspector", i);
        spin(0.05);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace corvint::Shots
