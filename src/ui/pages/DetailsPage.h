#pragma once

#include "core/ProcSample.h"
#include "ui/pages/PageColumns.h"
#include "ui/pages/ProcessMenuTargets.h"
#include "ui/pages/TablePageBase.h"
#include "ui/shared/ProcessCommands.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/SortKey.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace corvint {

// The All Processes page: every process of the last snapshot on a flat row of
// its own, and what the toolbar, the row menu, double-click, the Delete keys and the Process menu do with the selected
// ones. The model confirms, refuses and acts; the page only gathers the processes and names them.
class DetailsPage final : public TablePageBase, public DetailsPageSelection {
    Q_OBJECT
public:
    // Runs work away from the main thread.
    using Runner = std::function<void(std::function<void()>)>;

    // An empty runner means the global thread pool.
    explicit DetailsPage(AppModel &model, ProcessCommands commands = ProcessCommands::system(), Runner background = {},
                         QObject *parent = nullptr);
    ~DetailsPage() override;

    static const std::vector<GridColumn> &columns();
    // The Set Priority choices: title and nice value, the lowest within what the kernel accepts.
    static const std::vector<std::pair<QString, int>> &priorities();
    // The Priority column's word for a nice value.
    static QString priorityWord(std::int32_t nice);

    Page page() const override { return Page::details; }
    std::vector<ToolbarAction> toolbarActions() const override;

    // The processes of the selected rows, in row order.
    std::vector<ProcSample> selectedProcesses() const override;
    bool allEfficient() const;
    bool allSuspended() const;

    // force none lets the model decide: forced only when it already asked these processes to end.
    void endSelected(bool tree, std::optional<bool> force) override;
    void toggleEfficiency() override;
    void suspendSelected() override;
    // Gives each process the nice value (clamped to what the kernel takes), in order, away from the main thread: the
    // first refusal is reported and the rest are left alone. The sampler is asked for a fresh snapshot either way.
    void setPriority(const std::vector<ProcSample> &processes, int nice);

    // The row menu for these rows; none when none of them is a process.
    std::unique_ptr<QMenu> menu(const GridNode::List &nodes) override;
    std::optional<QString> typeSelectText(const GridNode &node) const override;

    GridCell cell(const GridNode &node, const QString &column) const override;
    SortKey sortKey(const GridNode &node, const QString &column) const override;

    DetailsPageSelection *detailsSelection() override { return this; }
    // DetailsPageSelection.
    bool selectionAllSuspended() const override { return allSuspended(); }
    bool selectionAllEfficient() const override { return allEfficient(); }

    void pageDidAppear() override;
    void pageShownAgain() override;

protected:
    void rebuild() override;
    QString noMatchText(const QString &query) const override;
    void loadView() override;

private:
    static const PageColumns<DetailsPage, ProcSample> &columnSet();
    bool allEfficient(const std::vector<ProcSample> &processes) const;
    static bool allSuspended(const std::vector<ProcSample> &processes);
    static QString titleFor(const std::vector<ProcSample> &processes);
    void selectPending();

    ProcessCommands m_commands;
    Runner m_background;
};

} // namespace corvint
