/*
 * Puts a real ProcessesPage in a window over a fixed set of processes, so that tests can read and
 * drive its grid by row id. desktopSnapshot() builds the processes through sample(), the fixture's
 * constructor delivers them, and outline() turns the resulting tree into text that a test can
 * compare whole. The page's commands are replaced by lambdas that append a line to ran, so a test
 * sees what would have been launched. The model has to exist before the page and outlive it.
 */
#pragma once

// The Processes page on a model with fakes, fed one snapshot of a small desktop: an editor app with three processes,
// an accessory app, a lone process of pid 123, a group led by a zombie, two copies of one program folded into a
// "same:" group, and a root daemon whose storage counters were refused.

#include "ModelFixture.h"

#include "ui/GridItemModel.h"
#include "ui/GridOutlineView.h"
#include "ui/GridTableController.h"
#include "ui/ProcessesPage.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace corvint::test {

// Memory follows from the pid, so rows have distinct, predictable sizes: pid 100 uses 100 MiB and
// pid 401 uses 401 MiB.
inline ProcSample sample(std::int32_t pid, const QString &name, std::optional<QString> path, double cpu,
                         std::int32_t ppid = 1, std::int32_t responsible = 0)
{
    // A responsible pid of 0 stands for the process itself: pid 300 gets 300, while its child 301
    // is passed 300 explicitly.
    ProcSample p(pid, ppid, 1000, "me", name, std::move(path), responsible ? responsible : pid, 1.7e9 + pid, false,
                 true, true);
    p.cpu = cpu;
    // The cast widens before the multiplication; in 32-bit signed arithmetic a pid of 2048 would
    // already overflow.
    p.memory = std::uint64_t(pid) * 1024 * 1024;
    return p;
}

inline Snapshot desktopSnapshot(Date time = 1.8e9)
{
    // The order matters, because two entries are changed by index below: 5 is pid 300 and 9 is pid
    // 500. A row added above them shifts both.
    std::vector<ProcSample> processes = {
        sample(100, "editor", "/opt/editor/editor", 0.30),
        sample(101, "editor-helper", "/opt/editor/helper", 0.05, 100),
        sample(102, "renderer", "/opt/editor/libexec/renderer", 0.02, 100),
        sample(123, "backupd", "/usr/lib/backupd/backupd", 0.045),
        sample(150, "notes", "/usr/bin/notes", 0.01),
        sample(300, "reaper", "/usr/bin/reaper", 0.0),
        sample(301, "reaper-child", "/usr/bin/reaper-child", 0.20, 300, 300),
        sample(400, "worker", "/usr/bin/worker", 0.03),
        sample(401, "worker", "/usr/bin/worker", 0.01),
        sample(500, "sysd", "/usr/sbin/sysd", 0.06),
    };
    processes[5].status = ProcStatus::zombie;
    // This reference points into the vector, so nothing may be added to the vector while it is in
    // use.
    ProcSample &daemon = processes[9];
    // sample() makes every process belong to user "me" with uid 1000, so the uid, the user name
    // and the current-user flag have to change together.
    daemon.uid = 0;
    daemon.user = "root";
    daemon.isCurrentUser = false;
    daemon.diskKnown = false;

    AppInfo editor;
    editor.pid = 100;
    editor.name = "Editor";
    editor.bundlePath = "/opt/editor";
    AppInfo notes;
    notes.pid = 150;
    notes.name = "Notes";
    notes.kind = AppInfo::Kind::accessory;

    SystemStats system;
    system.cpu.total = 0.42;
    // Out of 1000 MiB, the parts below add up to 300 + 100 + 50 = 450 MiB, which is 45 %.
    system.memory.total = 1000 * 1024 * 1024;
    system.memory.app = 300 * 1024 * 1024;
    system.memory.wired = 100 * 1024 * 1024;
    system.memory.compressed = 50 * 1024 * 1024;
    system.memory.pressureLevel = 1;
    system.disk.readRate = 1024 * 1024;
    system.disk.writeRate = 1024 * 1024;
    system.gpu.utilization = 0.25;
    system.networks = {NetworkInterfaceStats("eth0", "Ethernet", NetworkInterfaceStats::Kind::ethernet)};
    system.networks[0].sendRate = 125000;
    system.networks[0].receiveRate = 0;
    return Snapshot(time, 1.0, std::move(processes), {editor, notes}, system);
}

// The ids of the shown tree, one line per row, indented by two spaces per level.
inline QStringList outline(const GridNode::List &nodes, int depth = 0)
{
    // Walks depth first with each parent ahead of its children, so one list comparison checks both
    // order and nesting.
    QStringList lines;
    for (const GridNode::Ptr &n : nodes) {
        lines << QString(depth * 2, ' ') + n->id;
        lines << outline(n->children, depth + 1);
    }
    return lines;
}

class ProcessesFixture : public ModelFixture {
protected:
    ProcessesFixture()
    {
        // The page takes a reference to the model, so the model is made first.
        makeModel();
        ProcessCommands commands;
        // The lambdas capture the fixture, which is sound because the destructor drops the page
        // before the fixture's members go.
        commands.switchTo = [this](std::int32_t pid) { ran << QStringLiteral("switchTo %1").arg(pid); };
        commands.reveal = [this](const QString &path) { ran << "reveal " + path; };
        commands.searchOnline = [this](const QString &name) { ran << "search " + name; };
        commands.showProperties = [this](const ProcSample &p) { ran << QStringLiteral("properties %1").arg(p.pid); };
        page = std::make_unique<ProcessesPage>(*model, std::move(commands));
        // With fading off, a test does not have to wait for rows to finish appearing or leaving.
        page->grid().setFadesRows(false);
        window.resize(1180, 740);
        page->view()->setParent(&window);
        page->view()->setGeometry(0, 0, 1180, 740);
        sampler->deliver(desktopSnapshot());
        page->pageDidAppear();
    }

    ~ProcessesFixture() override
    {
        // The page goes first because it was built on a reference to the model.
        page.reset();
        model.reset();
    }

    GridTableController &grid() { return page->grid(); }
    QStringList shown() { return outline(grid().roots()); }
    // Searches depth first, testing a node before its children, and returns null when no node has
    // the id. Closed groups are searched too, since this reads the tree and not the rows on
    // screen.
    GridNode::Ptr find(const QString &id, const GridNode::List &in) const
    {
        for (const GridNode::Ptr &n : in) {
            if (n->id == id)
                return n;
            if (GridNode::Ptr found = find(id, n->children))
                return found;
        }
        return nullptr;
    }
    // A missing id is recorded as a failure but does not stop the test, and the result is then
    // null. cell() and select() use the result at once, so pass them ids that exist.
    GridNode::Ptr node(const QString &id)
    {
        GridNode::Ptr n = find(id, grid().roots());
        EXPECT_TRUE(n) << "no row " << id.toStdString();
        return n;
    }
    GridCell cell(const QString &id, const QString &column) { return grid().cellProvider(*node(id), column); }
    // Selects exactly these rows, as clicks would.
    void select(const QStringList &ids)
    {
        // Groups are opened first so that rows nested inside them can be selected like top-level
        // ones.
        grid().expandAll(true);
        QItemSelection selection;
        for (const QString &id : ids) {
            const QModelIndex index = grid().model()->indexOf(node(id).get());
            selection.select(index, index);
        }
        // ClearAndSelect drops the earlier selection, and Rows widens each single index to its
        // whole row.
        grid().outline()->selectionModel()->select(selection,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Delivers events already posted without entering the event loop, so timers do not fire here.
    static void drain() { QCoreApplication::sendPostedEvents(); }

    // Declared before page, hence destroyed after it; the page's view is a child of this window.
    QWidget window;
    std::unique_ptr<ProcessesPage> page;
    QStringList ran;
};

} // namespace corvint::test
