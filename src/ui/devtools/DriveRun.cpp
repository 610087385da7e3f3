/*
 * Drives the process actions from the user interface down to the real processes. Four runs launch
 * a probe each and pass its pid to a step function; the busy run, the header menu and the startup
 * and service steps then reuse the same window and scene. Steps act through the toolbar, context
 * menu, keyboard or model, then poll until the page, the banner or the process itself shows the
 * outcome. The Scene methods read the current state at each call, which is why they can be used
 * inside those polls. The selection is passed to guard() before each step here that sends an
 * ending or suspending action.
 */
#include "ui/devtools/Drive.h"

#include "core/ProcessGroup.h"
#include "model/AppModel.h"
#include "platform/LibProc.h"
#include "ui/pages/ProcessesPage.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QToolButton>

#include <algorithm>

namespace corvint::Drive {

namespace {

const QString kProbeTitle = QStringLiteral("Pellmark");

// An app without a group gives an empty list, the same as a group without helpers.
std::vector<std::int32_t> helpersOf(const AppModel &model, std::int32_t pid)
{
    const ProcessGroup *found = group(model.groups(), pid);
    return found ? helperPids(*found) : std::vector<std::int32_t>{};
}

QStringList memberNames(const AppModel &model, std::int32_t pid)
{
    QStringList names;
    if (const ProcessGroup *found = group(model.groups(), pid)) {
        for (const ProcSample &member : found->members)
            names << member.name;
    }
    return names;
}

// The helper pids are taken while the app is alive, because its group can't be relied on once it
// has quit. The list must not be empty, or the last check would pass without testing anything.
void endRun1(Scene &scene, std::int32_t pid)
{
    const std::vector<std::int32_t> helpers = helpersOf(scene.model, pid);
    check(QStringLiteral("probe grouped with its helper process"), !helpers.empty(),
          [&] { return QStringLiteral("members: ") + listText(memberNames(scene.model, pid)); });
    check(QStringLiteral("select probe row"), select(scene.page, scene.model, pid));
    scene.guard();
    check(QStringLiteral("End Task button pressed"), press(scene.controller, QStringLiteral("end")));
    check(QStringLiteral("toast explains the quit request"),
          waitUntil(patience,
                    [&] {
                        return scene.model.banner() &&
                               scene.model.banner()->contains(QStringLiteral("Asked Pellmark to quit"));
                    }),
          [&] { return scene.bannerText(); });
    check(QStringLiteral("End Task quits the app"), waitUntil(patience, [&] { return !alive(pid); }));
    check(QStringLiteral("its helper went with it"), waitUntil(patience, [&] { return noneAlive(helpers); }));
}

// The same menu item is used twice: the first pick only asks and the app must survive it, the
// second must force quit. The row is selected once, and both picks act on that selection.
void stubbornRun2(Scene &scene, std::int32_t pid)
{
    const std::vector<std::int32_t> helpers = helpersOf(scene.model, pid);
    GridTableController &grid = scene.page.grid();
    check(QStringLiteral("select stubborn probe"), select(scene.page, scene.model, pid));
    scene.guard();
    check(QStringLiteral("context menu End Task (1st)"), menuPick(grid, QStringLiteral("End Task")));
    // Reads the second line of text in the selected row's name cell. With nothing selected the
    // result is empty, which never equals the expected text and is reported as "nil".
    auto secondary = [&]() -> std::optional<QString> {
        const GridNode::Ptr node = selectedNode(scene.page);
        if (!node)
            return std::nullopt;
        return grid.cell(*node, QStringLiteral("name")).secondary;
    };
    check(QStringLiteral("row shows Quitting"),
          waitUntil(patience, [&] { return secondary() == std::optional<QString>(QStringLiteral("Quitting\u2026")); }),
          [&] { return secondary().value_or(QStringLiteral("nil")); });
    // Told once it has had its time to quit.
    const bool told = waitUntil(patience, [&] {
        return scene.model.banner() && scene.model.banner()->contains(QStringLiteral("is still open"));
    });
    // Checked after the "still open" wait, so the app has had its full time to quit and is alive
    // in spite of it.
    check(QStringLiteral("stubborn app still running after the polite request"), alive(pid));
    const std::optional<Toast> &toast = scene.model.toast();
    // The earlier wait must have succeeded too, so a Force Quit action on an unrelated toast isn't
    // enough.
    check(QStringLiteral("toast says it's still open, with Force Quit"),
          told && toast && toast->actionTitle == std::optional<QString>(QStringLiteral("Force Quit")),
          [&] { return scene.bannerText(); });
    scene.guard();
    check(QStringLiteral("context menu End Task (2nd)"), menuPick(grid, QStringLiteral("End Task")));
    check(QStringLiteral("second End Task force quits"), waitUntil(patience, [&] { return !alive(pid); }));
    // Confirmations are answered without a dialog to click, so the alert log is the evidence that
    // the question was asked.
    check(QStringLiteral("after the unsaved-changes warning"),
          scene.alerts().contains(QStringLiteral("confirm: Force quit Pellmark?")),
          [&] { return listText(scene.alerts()); });
    check(QStringLiteral("force quit ends the helpers too"), waitUntil(patience, [&] { return noneAlive(helpers); }),
          [&] { return listText(helpers); });
}

// Tests both sides of the shortcut on one probe: the plain key must do nothing, then the same key
// with Ctrl must end the app. The order matters, as the second half leaves no process to test.
void deleteKeyRun3(Scene &scene, std::int32_t pid)
{
    check(QStringLiteral("select probe for Delete"), select(scene.page, scene.model, pid));
    scene.guard();
    QWidget *window = scene.controller.window();
    // Keys are typed at the window, so the table takes the focus first to be the widget that
    // receives them.
    if (GridOutlineView *outline = scene.page.grid().outline())
        outline->setFocus(Qt::OtherFocusReason);
    typeKey(window, Qt::Key_Backspace, Qt::NoModifier);
    // Nothing is expected to happen, so there is no condition to poll for. The fixed wait gives an
    // unwanted quit time to show before alive() is asked.
    spin(1.5);
    check(QStringLiteral("a bare Backspace leaves the app alone"), alive(pid));
    scene.guard();
    typeKey(window, Qt::Key_Backspace, Qt::ControlModifier);
    check(QStringLiteral("Ctrl+Backspace ends the selected app"), waitUntil(patience, [&] { return !alive(pid); }));
}

void suspendRun4(Scene &scene, std::int32_t pid)
{
    const ProcessGroup *found = group(scene.model.groups(), pid);
    if (!found) {
        print(QStringLiteral("skipped: run 4: the probe has no group"));
        return;
    }
    // Copied by value: found points into the model's groups, which may be refreshed during the
    // selection and the waits below.
    const ProcSample leader = found->leader;
    const std::vector<std::int32_t> helpers = helperPids(*found);
    check(QStringLiteral("select probe to suspend"), select(scene.page, scene.model, pid));
    scene.guard();
    // Only the leader is passed, so the helpers keep running and the row has to read Suspended on
    // the strength of the leader alone.
    scene.model.suspend({leader}, kProbeTitle, false);
    check(QStringLiteral("app reads Suspended with only its own process stopped"),
          waitUntil(patience, [&] { return scene.status() == QLatin1String("Suspended"); }),
          [&] { return scene.status(); });
    check(QStringLiteral("so the toolbar offers Resume"),
          waitUntil(patience, [&] { return scene.buttonTitle() == QLatin1String("Resume"); }),
          [&] { return scene.buttonTitle(); });
    scene.guard();
    // A stopped process can't act on a quit request until it is continued, so this passes only if
    // End Task resumes the app or kills it outright.
    check(QStringLiteral("End Task on the suspended app"), press(scene.controller, QStringLiteral("end")));
    check(QStringLiteral("a suspended app quits on End Task"), waitUntil(patience, [&] { return !alive(pid); }),
          [&] { return stateText(pid); });
    check(QStringLiteral("its helper went with it"), waitUntil(patience, [&] { return noneAlive(helpers); }));
}

// Toggles the column twice and compares with the state noted first, so it works whether the column
// starts shown or hidden, and a passing run leaves it as it was. Starting shown, hidden() goes
// false, true, false.
void headerMenu(Scene &scene)
{
    GridTableController &grid = scene.page.grid();
    GridOutlineView *outline = grid.outline();
    if (!outline || !outline->header()) {
        print(QStringLiteral("skipped: header menu: the table has no header"));
        return;
    }
    // The position in grid.columns doubles as the header's section number, so the column is found
    // by id and its index kept.
    std::optional<int> pidColumn;
    for (std::size_t i = 0; i < grid.columns.size(); ++i) {
        if (grid.columns[i].id == QLatin1String("pid"))
            pidColumn = int(i);
    }
    auto hidden = [&]() -> std::optional<bool> {
        if (!pidColumn)
            return std::nullopt;
        return outline->isColumnHidden(*pidColumn);
    };
    const std::optional<bool> noted = hidden();
    pickColumnItem(grid, QStringLiteral("PID"));
    check(QStringLiteral("header menu toggles the PID column"), pidColumn && hidden() != noted);
    pickColumnItem(grid, QStringLiteral("PID"));
    check(QStringLiteral("and back"), hidden() == noted);
}

} // namespace

// True for an empty list, so a caller that needs proof must check first that there were pids.
bool noneAlive(const std::vector<std::int32_t> &pids)
{
    return std::none_of(pids.begin(), pids.end(), alive);
}

// Gives the one-letter process state, or an empty string once there are no facts for the pid.
QString stateText(std::int32_t pid)
{
    const std::optional<ProcFact> fact = facts(pid);
    return fact ? QString(QLatin1Char(fact->state)) : QString();
}

QString Scene::bannerText() const
{
    return model.banner().value_or(QStringLiteral("nil"));
}

// A log that isn't there reads as an empty one, so callers can search it without a test.
QStringList Scene::alerts() const
{
    return model.toolHooks().alertLog().value_or(QStringList());
}

QString Scene::status() const
{
    return cellText(page, QStringLiteral("status"));
}

// Suspending an app changes the text of this same button to Resume, which is how run 4 sees the
// offer. A button that can't be found reads as "nil".
QString Scene::buttonTitle() const
{
    const QToolButton *found = button(controller, QStringLiteral("efficiency"));
    return found ? found->text() : QStringLiteral("nil");
}

// A missing button counts as off.
bool Scene::buttonOn() const
{
    const QToolButton *found = button(controller, QStringLiteral("efficiency"));
    return found && found->isChecked();
}

void Scene::guard() const
{
    guardSelection(model.groups(), page.selectedPids());
}

// Returns 2 if no window could be opened, otherwise the result of summary(). The scene holds
// references into window, so window has to outlive every step below.
int run(AppModel &model, const MainWindowController::Options &options, const QString &probe)
{
    std::optional<Window> window = openWindow(model, options, true, QSize(1240, 780));
    if (!window)
        return 2;
    Scene scene{model, *window->controller, *window->page, probe, double(LibProc::cpuCount())};

    // The step functions share one signature, so a run is just a row in the table: heading, probe
    // mode and steps.
    struct Run {
        QString heading;
        QString mode;
        void (*steps)(Scene &, std::int32_t);
    };
    const Run runs[] = {
        {QStringLiteral("run 1: End Task from the toolbar"), QStringLiteral("normal"), endRun1},
        {QStringLiteral("run 2: a stubborn app, End Task twice"), QStringLiteral("stubborn"), stubbornRun2},
        {QStringLiteral("run 3: the Backspace key"), QStringLiteral("normal"), deleteKeyRun3},
        {QStringLiteral("run 4: suspend, then End Task on the suspended app"), QStringLiteral("normal"), suspendRun4},
    };
    for (const Run &each : runs) {
        print(each.heading);
        // A probe that fails to launch skips only its own steps; the later runs still go ahead.
        // Each run needs a new process because its steps are meant to end the one they get.
        if (const std::optional<std::int32_t> pid = launch(model, probe, each.mode, false))
            each.steps(scene, *pid);
    }
    print(QStringLiteral("run 5: a busy app in Efficiency Mode, also from All Processes, an outside limiter, search, "
                         "Go to Details and Restart"));
    busyRun(scene);

    print(QStringLiteral("closing: the header's column menu"));
    headerMenu(scene);
    print(QStringLiteral("closing: startup items and services"));
    startupAndServices(scene);
    // Printed last so that the log covers the alerts of all the runs above.
    print(QStringLiteral("alerts: ") + listText(scene.alerts()));
    return summary();
}

} // namespace corvint::Drive
