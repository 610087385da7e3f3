#pragma once

#include "platform/Date.h"
#include "ui/shell/MainWindowController.h"
#include "ui/table/GridNode.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;
class QWidget;

namespace corvint {

class AppModel;
class GridTableController;
class ProcessesPage;
struct ProcessGroup;

// The self-test driver: scripted runs of the real window against our own probe app, and of its tables, that print
// one PASS or FAIL line per check. Everything runs on the main thread and lets time pass only through the event loop.
namespace Drive {

// A process the driver started or adopted, with its start time: only these may be acted on, and only while the pid
// still names the process that started then.
struct OwnedPid {
    std::int32_t pid = 0;
    Date start = 0;
};

// What the driver reads of one process.
struct ProcFact {
    // /proc/<pid>/stat's state letter.
    char state = '?';
    std::int32_t parent = 0;
    Date start = 0;
    // The path /proc/<pid>/exe names; empty when it can't be read.
    QString command;
};
using FactSource = std::function<std::optional<ProcFact>(std::int32_t pid)>;

// Only grows.
const std::vector<OwnedPid> &ours();
// Adds a running process with its current start time; false when it is gone.
bool adopt(std::int32_t pid);
bool isOurs(std::int32_t pid);
// Never reset.
int failures();

// The facts of a process now; none when it is gone. Tests put in a source of their own (none: /proc again).
std::optional<ProcFact> facts(std::int32_t pid);
// What /proc says.
std::optional<ProcFact> readFacts(std::int32_t pid);
void setFactSource(FactSource source);
// Exists and is no zombie.
bool alive(std::int32_t pid);
// Stopped by a signal or a tracer.
bool stopped(std::int32_t pid);
// The state letters of the process's threads, as /proc gives them ('R' running or waiting to run, 'T' stopped...);
// empty when it is gone.
std::vector<char> threadStates(std::int32_t pid);

// Prints "PASS <label> " or "FAIL <label> <detail>" (the detail made only on a failure) and counts a failure.
void check(const QString &label, bool ok, const std::function<QString()> &detail = {});
// A failure with an empty detail, as a failed launch prints it.
void fail(const QString &label);
// Where the lines go; standard output unless a test says otherwise.
void setOutput(std::FILE *out);
void print(const QString &line);

// How long a step waits, in seconds, for what it expects to happen: far longer than it takes on a machine kept busy by
// other work, so that only a fault runs out of it. A wait ends as soon as the thing happens.
constexpr double patience = 60;

// Runs the event loop in steps of at most 50 ms, reaping the driver's own zombies after each step.
void spin(double seconds);
// True as soon as the condition holds, tested every 0.1 s; after the deadline it is tested once more.
bool waitUntil(double seconds, const std::function<bool()> &condition);

// Runs a command to its end with its output and errors merged; a command that can't start or outlasts the patience
// reads as empty output.
QString run(const QString &program, const QStringList &arguments);

// "[1, 2]"; texts quoted: ["A", "B"].
QString listText(const std::vector<std::int32_t> &pids);
QString listText(const QStringList &titles);

// The first group the pid leads (the model's groups of its last snapshot).
const ProcessGroup *group(const std::vector<ProcessGroup> &groups, std::int32_t pid);
// The members after the leader named exactly "sleep" whose parent is the leader.
std::vector<std::int32_t> helperPids(const ProcessGroup &group);
// Within the patience the pid leads a group of at least two members.
bool waitForGroup(const AppModel &model, std::int32_t pid);
// Starts a new instance of the probe with the mode as its only argument, waits for its group with its helper and
// adopts both; a FAIL line and none when either doesn't come within the patience.
std::optional<std::int32_t> launch(const AppModel &model, const QString &probe, const QString &mode, bool activate);

// Returns when the selection is not empty and every member of the groups it names is ours. Otherwise prints the
// ABORT line, cleans up and ends the process with status 3.
void guardSelection(const std::vector<ProcessGroup> &groups, const std::vector<std::int32_t> &selected);

// The enabled context-menu item of that title (mnemonics and shortcut text left out) for the selected row, triggered.
// False, with "  menu has: [...]" printed, when the item is missing or disabled.
bool menuPick(GridTableController &grid, const QString &title);

// The driver's own window: the real main window on the private display, the Processes page shown.
struct Window {
    std::unique_ptr<MainWindowController> controller;
    ProcessesPage *page = nullptr;

    QWidget *widget() const;
};

// Records alerts instead of showing them (and answers confirmations with `confirmYes`), samples everything fast,
// opens the main window on screen (at `size` when given) marked visible, shows the Processes page and lets the first
// samples arrive. None when there is no window or its Processes page is not the table page.
std::optional<Window> openWindow(AppModel &model, const MainWindowController::Options &options, bool confirmYes,
                                 std::optional<QSize> size = std::nullopt);

// Selects the row of the group the pid leads; true when the page's selected pids are then exactly [pid]. Without such
// a group nothing is selected.
bool select(ProcessesPage &page, const AppModel &model, std::int32_t pid);
// The node of the first selected row.
GridNode::Ptr selectedNode(const ProcessesPage &page);
// What the table shows in that column for the selected row; "?" when no row is selected.
QString cellText(const ProcessesPage &page, const QString &column);
// Every node of the forest, each before its children.
std::vector<GridNode::Ptr> flatten(const GridNode::List &roots);

// The toolbar button of the shown page's action; none when the page has no such action.
QToolButton *button(const MainWindowController &controller, const QString &id);
// Clicks the button when it is there and enabled; whether it was.
bool press(const MainWindowController &controller, const QString &id);
// Types a key into the window's focus widget as the toolkit delivers a typed key: the shortcut override, the press
// and the release.
void typeKey(QWidget *window, int key, Qt::KeyboardModifiers modifiers);

// The header's column menu, built as it opens: triggers the item of that title; false when there is none.
bool pickColumnItem(GridTableController &grid, const QString &title);

// What the runs of the process-action scenario share.
struct Scene {
    AppModel &model;
    MainWindowController &controller;
    ProcessesPage &page;
    // The probe's executable.
    QString probe;
    // The sampler's processor count: a group's share times this is the cores it keeps busy.
    double cores = 1;

    // The toast's text, or "nil".
    QString bannerText() const;
    QStringList alerts() const;
    // The selected row's status cell, or "?".
    QString status() const;
    // The "efficiency" toolbar button's title, or "nil"; and whether it shows on.
    QString buttonTitle() const;
    bool buttonOn() const;
    // The selection guard on the Processes page.
    void guard() const;
};

bool noneAlive(const std::vector<std::int32_t> &pids);
// The state letter, or empty for a gone process.
QString stateText(std::int32_t pid);

// The busy-probe run: Efficiency Mode on and off from every place, suspended under it, an outside limiter, search,
// Restart and Force Quit.
void busyRun(Scene &scene);
// The startup items and services against launch files of the probe written into the user's unit folder.
void startupAndServices(Scene &scene);

// The process-action scenario against the probe executable; 0 all passed, 1 failures, 2 no window.
int run(AppModel &model, const MainWindowController::Options &options, const QString &probe);
// The frozen-app scenario; 0, 1 or 2 as run().
int hang(AppModel &model, const MainWindowController::Options &options, const QString &probe);

// SIGKILL to every process of ours that still runs with the start time it had, and still is the probe or its helper.
// Neither waits nor forgets.
void cleanUp();

// "ALL PASS" or "<n> FAILED", then the clean-up; 0 or 1.
int summary();

struct FuzzOptions {
    // Stop after the iteration in which this many seconds ran out.
    std::optional<double> seconds;
    std::FILE *out = stdout;
};

// Feeds an off-screen outline table random trees, with pointer, expansion and selection changes, and compares what it
// shows and draws with each tree. `iterations` must not be negative. FUZZ_SEED repeats a run, FUZZ_SPIN runs the
// event loop that many seconds after each update. 0 when nothing failed, else 1. Counts its failures on its own.
int gridFuzz(std::int64_t iterations, const FuzzOptions &options = {});

} // namespace Drive

} // namespace corvint
