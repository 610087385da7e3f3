#pragma once

#include "core/ProcSample.h"
#include "core/ProcessGroup.h"
#include "ui/pages/PageColumns.h"
#include "ui/pages/ProcessMenuTargets.h"
#include "ui/pages/TablePageBase.h"
#include "ui/shared/ProcessCommands.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/SortKey.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace corvint {

// The processes of the last snapshot grouped into apps, optionally under the three section rows, with machine
// totals in the header; and what the toolbar, the row menu, double-click, the Delete keys and the Process menu do
// with the selected rows. The page never acts on a process itself: the model, the commands and the properties
// window do.
class ProcessesPage final : public TablePageBase, public ProcessesPageSelection {
    Q_OBJECT
public:
    // The payload of a group or member row. Every row of one group shares one copy of the group per rebuild.
    struct Item {
        std::shared_ptr<const ProcessGroup> group;
        // The member's index in the group's members; none for the group's own row.
        std::optional<std::size_t> member;

        bool isMember() const { return member.has_value(); }
        // The leader for a group row.
        const ProcSample &process() const { return isMember() ? group->members[*member] : group->leader; }
        // The processes the row stands for: every member of a group, the one process of a member row.
        std::vector<ProcSample> members() const;
        // What the model's confirmations and toasts call the row.
        QString actionTitle() const;
    };
    // The payload of a section row.
    struct SectionTitle {
        QString title;
        int count = 0;
    };

    explicit ProcessesPage(AppModel &model, ProcessCommands commands = ProcessCommands::system(),
                           QObject *parent = nullptr);
    ~ProcessesPage() override;

    static const std::vector<GridColumn> &columns();

    Page page() const override { return Page::processes; }
    std::vector<ToolbarAction> toolbarActions() const override;

    // The selected rows' payloads, in row order.
    std::vector<Item> selectedItems() const;
    std::optional<ProcessGroup> selectedGroup() const override;
    bool allSuspended() const;
    bool allEfficient() const;
    bool allMine() const;
    std::vector<std::int32_t> selectedPids() const;

    void endTask() override;
    void forceQuitSelected() override;
    void toggleEfficiency() override;
    void suspendSelected() override;
    void resumeSelected();
    // Selects the app with the most processes, alone open.
    void selectFirstApp();

    // The row menu for these rows; none when none of them is a process row.
    std::unique_ptr<QMenu> menu(const GridNode::List &nodes) override;
    std::optional<QString> typeSelectText(const GridNode &node) const override;
    void doubleClicked(const GridNode &node) const;

    // The cells, sort keys and type-select text the table asks for.
    GridCell cell(const GridNode &node, const QString &column) const override;
    SortKey sortKey(const GridNode &node, const QString &column) const override;
    QString title(const GridNode &node) const;
    // The machine's totals over the figure columns, from the last snapshot.
    GridSummaries summaries() const;

    ProcessesPageSelection *processesSelection() override { return this; }
    // ProcessesPageSelection.
    std::size_t selectedRowCount() const override { return selectedItems().size(); }
    bool selectionAllSuspended() const override { return allSuspended(); }
    bool selectionAllEfficient() const override { return allEfficient(); }

protected:
    void rebuild() override;
    QString noMatchText(const QString &query) const override;
    void loadView() override;

private:
    struct ShownRows;

    static const PageColumns<ProcessesPage, Item> &columnSet();
    GridNode::Ptr node(const std::shared_ptr<const ProcessGroup> &group, ShownRows *shown) const;
    GridCell groupName(const ProcessGroup &group) const;
    GridCell memberName(const ProcSample &sample, const ProcessGroup &group) const;
    bool isEfficient(const Item &item) const;
    bool isSuspended(const Item &item) const;
    QString statusCode(ProcStatus status, bool efficient) const;

    ProcessCommands m_commands;
};

} // namespace corvint
