/*
 * Takes one main window, then a fresh tray panel for each appearance, through a fixed sequence of
 * states and saves a PNG at each stop. A state is set through the model, the shared appearance
 * override or the table header; the event loop then runs so the change can reach the screen, and
 * only then is the picture taken. Each stop starts from what the previous one left behind, so the
 * order of the steps matters, as do the lines that undo a search, a selection or an appearance. A
 * failed picture is counted and the tour goes on; only a missing window ends it early.
 */
#include "ui/devtools/SiteShots.h"

#include "model/AppModel.h"
#include "model/LiveFeed.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/kit/Appearance.h"
#include "ui/shell/PageContainer.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"
#include "ui/tray/MenuPanel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>

#include <cstdio>

namespace corvint::SiteShots {

namespace {

// Compared with a group's whole title, case included, so "foot" excludes only a group titled
// exactly that.
const QStringList terminals{QStringLiteral("Terminal"),      QStringLiteral("iTerm2"),     QStringLiteral("Warp"),
                            QStringLiteral("Ghostty"),       QStringLiteral("kitty"),      QStringLiteral("Alacritty"),
                            QStringLiteral("WezTerm"),       QStringLiteral("Konsole"),    QStringLiteral("XTerm"),
                            QStringLiteral("Tilix"),         QStringLiteral("Terminator"), QStringLiteral("foot"),
                            QStringLiteral("xfce4-terminal")};

// Flushes after each line, so a reader on a pipe sees it at once and not when the buffer fills.
void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

// Returns a copy, which stays valid while later samples replace the groups it came from. Empty
// when no group qualifies.
std::optional<ProcessGroup> pick(const std::vector<ProcessGroup> &groups, bool demo)
{
    const ProcessGroup *best = nullptr;
    for (const ProcessGroup &group : groups) {
        if (group.section != ProcessSection::apps || terminals.contains(group.title))
            continue;
        // Strictly greater, so the first of equals stays: with 3, 7 and 7 members the second group
        // wins.
        const bool better = !best || (demo ? group.cpu() > best->cpu() : group.members.size() > best->members.size());
        if (better)
            best = &group;
    }
    return best ? std::optional(*best) : std::nullopt;
}

int run(Shots::Setup setup, const QString &outDir, double wait, bool demo)
{
    AppModel &model = setup.model;
    int failures = 0;
    QDir().mkpath(outDir);
    model.toolHooks().setFullSampling(true);
    model.setSpeed(UpdateSpeed::normal);
    // Comes before the window is made, so the window is built on a model already in demo mode.
    if (demo) {
        model.defaults().set(SettingsKeys::loginItemsAllowed, true);
        model.toolHooks().setDemo(true);
        model.applySampling();
    }

    MainWindowController controller(model, setup.options);
    QWidget *window = controller.window();
    if (!window)
        return 1;
    window->resize(1240, 780);
    window->move(20, 20);
    window->show();
    window->raise();
    if (model.windowState() != AppModel::WindowState::visible)
        model.setWindowState(AppModel::WindowState::visible);

    // The result of the wait is ignored: when no quiet moment comes within its 3 s limit, the
    // picture is taken anyway.
    const auto settled = [&](QWidget *target, const QString &name) {
        Shots::parkPointer();
        Shots::waitForQuietMoment(model);
        if (!Shots::captureNow(target, QDir(outDir).filePath(name)))
            ++failures;
    };
    // Asked anew at each use, because showing another page changes the answer.
    const auto current = [&] { return controller.container().current(); };
    // The column's place in the grid's list serves as the header's section number, so both must
    // keep the same order. An unknown column, or a page without a table, returns at once without
    // waiting.
    const auto sort = [&](const QString &column) {
        GridTableController *grid = Shots::gridOf(current());
        if (!grid || !grid->outline())
            return;
        for (std::size_t section = 0; section < grid->columns.size(); ++section)
            if (grid->columns[section].id == column) {
                grid->outline()->header()->setSortIndicator(static_cast<int>(section), Qt::DescendingOrder);
                Shots::spin(1.2);
                return;
            }
    };
    const auto type = [&](const QString &text) {
        if (!controller.searchField())
            return;
        controller.typeSearch(text);
        Shots::spin(1.2);
    };

    // Started before the first wait, so everything up to the Performance pictures counts towards
    // the 62 s: if 50 s have gone by then, 12 s are left to wait.
    QElapsedTimer sinceSettling;
    sinceSettling.start();
    Shots::spin(wait);

    for (const bool dark : {false, true}) {
        const QString appearance = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Appearance::shared().setOverride(dark);
        model.show(Page::processes);
        Shots::spin(1.2);
        sort(QStringLiteral("cpu"));
        settled(window, QStringLiteral("site-processes-cpu-%1.png").arg(appearance));
        sort(QStringLiteral("memory"));
        settled(window, QStringLiteral("site-processes-memory-%1.png").arg(appearance));
    }

    // The loop ends in dark, and the pictures that follow are light ones.
    Appearance::shared().setOverride(false);
    sort(QStringLiteral("cpu"));
    type(QStringLiteral("spot"));
    settled(window, QStringLiteral("site-search-light.png"));
    // The search must be cleared before the selection, or the chosen app's row could be filtered
    // out of the table.
    type(QString());
    sort(QStringLiteral("memory"));

    const std::optional<ProcessGroup> chosen = pick(model.groups(), demo);
    GridTableController *grid = Shots::gridOf(current());
    if (chosen && grid && grid->outline()) {
        grid->select(chosen->id);
        GridOutlineView *outline = grid->outline();
        // The row to open is found through the selection, so select() has to come first.
        outline->expand(Shots::selectedRow(*outline));
        if (current()->onStateChange)
            current()->onStateChange();
        Shots::spin(1.2);
        settled(window, QStringLiteral("site-selected-light.png"));
        // The member count is the one at the moment of picking; the table may have moved on since.
        say(QStringLiteral("selected: %1 %2").arg(chosen->title).arg(chosen->members.size()));
        // Looked up again because live updates during the waits may have moved the row, and
        // collapsed before the selection is cleared, since without a selection there is no row to
        // find.
        outline->collapse(Shots::selectedRow(*outline));
        outline->clearSelection();
        if (current()->onStateChange)
            current()->onStateChange();
    } else {
        say(QStringLiteral("skipped: site-selected-light.png (%1)")
                .arg(chosen ? QStringLiteral("the Processes page has no table") : QStringLiteral("no app to pick")));
    }
    sort(QStringLiteral("cpu"));

    for (const Page page : {Page::appHistory, Page::startup, Page::services, Page::details}) {
        model.show(page);
        Shots::spin(page == Page::startup || page == Page::services ? 6.0 : 1.2);
        settled(window, QStringLiteral("site-%1-light.png").arg(rawValue(page)));
        if (page == Page::appHistory) {
            sort(QStringLiteral("energy"));
            settled(window, QStringLiteral("site-appHistory-energy-light.png"));
            sort(QStringLiteral("cputime"));
        }
    }

    for (const bool dark : {false, true}) {
        const QString appearance = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Appearance::shared().setOverride(dark);
        // Declared before the panel, so it is destroyed after it and the panel never outlives its
        // feed.
        LiveFeed feed(model, 1);
        const std::unique_ptr<MenuPanel> panel = Shots::showPanel(model, feed);
        for (int k = 1; k <= 6; ++k) {
            Shots::spin(2.5);
            // The content can change size between ticks, so the panel is fitted again before each
            // of its six pictures.
            panel->resize(panel->sizeHint());
            settled(panel.get(), QStringLiteral("site-panel-%1-%2.png").arg(appearance).arg(k));
        }
        panel->hide();
    }

    // The readout sheet draws its own light and dark strips, so it needs no override.
    Appearance::shared().setOverride(std::nullopt);
    if (!Shots::writeReadouts(QDir(outDir).filePath(QStringLiteral("site-readouts.png")), model))
        ++failures;

    // The Performance page's charts fill with live points meanwhile.
    Shots::spin(62.0 - static_cast<double>(sinceSettling.elapsed()) / 1000);

    for (const bool dark : {false, true}) {
        const QString appearance = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Appearance::shared().setOverride(dark);
        model.show(Page::performance);
        Shots::spin(1.2);
        settled(window, QStringLiteral("site-performance-%1.png").arg(appearance));
    }
    Appearance::shared().setOverride(false);
    model.setCpuShowsCores(true);
    Shots::spin(1.2);
    settled(window, QStringLiteral("site-performance-cores-light.png"));
    // The setting lives in the model, not in the page, so it is switched back once its picture is
    // taken.
    model.setCpuShowsCores(false);
    Appearance::shared().setOverride(std::nullopt);
    return failures == 0 ? 0 : 1;
}

} // namespace corvint::SiteShots
