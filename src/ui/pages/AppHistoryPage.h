#pragma once

#include "core/ProcessGroup.h"
#include "ui/pages/PageColumns.h"
#include "ui/pages/TablePageBase.h"
#include "ui/shared/ProcessCommands.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/SortKey.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class QMenu;

namespace corvint {

// The apps and background programs of the last snapshot with what each has used since it started, every figure with
// a bar against the largest among the rows shown. Read-only: its menu only switches, goes to the process or shows
// the program's file.
class AppHistoryPage final : public TablePageBase {
    Q_OBJECT
public:
    explicit AppHistoryPage(AppModel &model, ProcessCommands commands = ProcessCommands::system(),
                            QObject *parent = nullptr);
    ~AppHistoryPage() override;

    static const std::vector<GridColumn> &columns();

    Page page() const override { return Page::appHistory; }
    std::vector<ToolbarAction> toolbarActions() const override { return {}; }

    // The largest figure of each usage column over the rows of the last rebuild.
    const QHash<QString, double> &maxima() const { return m_maxima; }
    // A group's figure for a column: seconds open (negative when the leader started after the snapshot), the
    // totals; 0 for any other column.
    double value(const ProcessGroup &group, const QString &column) const;

    // The menu of the first of these rows; none when it is not a group.
    std::unique_ptr<QMenu> menu(const GridNode::List &nodes) override;
    std::optional<QString> typeSelectText(const GridNode &node) const override;

    GridCell cell(const GridNode &node, const QString &column) const override;
    SortKey sortKey(const GridNode &node, const QString &column) const override;

protected:
    void rebuild() override;
    QString noMatchText(const QString &query) const override;

private:
    struct Row;
    struct Figure;

    // The columns after Name, each a figure worked out once per rebuild.
    static const std::vector<Figure> &figures();
    static const PageColumns<AppHistoryPage, Row> &columnSet();
    // The row a node shows; null for any other node.
    static const Row *rowOf(const GridNode &node);

    ProcessCommands m_commands;
    QHash<QString, double> m_maxima;
};

} // namespace corvint
