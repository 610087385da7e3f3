#pragma once

#include "core/Clock.h"
#include "platform/Date.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridNode.h"
#include "ui/table/GridSortOrder.h"
#include "ui/table/GridSummary.h"
#include "ui/table/GridTableSource.h"
#include "ui/table/SortKey.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QModelIndex;
class QTimer;
class QWidget;

namespace corvint {

class CanvasView;
class GridHeaderView;
class GridLayoutStore;
class GridOutlineView;
class GridRepaint;
class GridRowFades;
class GridTreeSync;
class SettingsStore;

// The live table of a page. The page hands it a fresh tree of nodes on every tick; the table changes only what
// changed, keeps selection, expansion and the scroll position by node id, and keeps the row order still while the
// pointer is over it and for two seconds after each re-sort. It owns its canvas, made at the first view() or
// update(). Its parts: the row order (GridSortOrder), the model brought to each new tree (GridTreeSync), the repaint
// of what an update changed (GridRepaint), the columns' saved layout (GridLayoutStore) and the rows fading in
// (GridRowFades); it sets up the views, keeps selection and expansion, and composes the parts in update().
class GridTableController final : public QObject {
    Q_OBJECT
public:
    using NodePtr = GridNode::Ptr;
    using NodeList = GridNode::List;

    GridTableController(QString id, bool meters, bool summaries, std::vector<GridColumn> columns,
                        const QString &sortColumn, bool ascending, SettingsStore &settings,
                        const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~GridTableController() override;

    const QString tableID;
    const std::vector<GridColumn> columns;
    const bool showsMeters;
    const bool showsSummaries;

    // The page the cells, sort keys, row menus and type-select texts come from; none (the default) or one that
    // outlives the table. The table tells the page of selection, double clicks and deletes by its signals.
    void setSource(GridTableSource *source) { m_source = source; }
    GridTableSource *source() const { return m_source; }
    // The source's answers for a node, or what a table without a source shows.
    GridCell cell(const GridNode &node, const QString &column) const;
    SortKey sortKey(const GridNode &node, const QString &column) const;
    std::optional<QString> typeSelectText(const GridNode &node) const;

    QString emptyMessage() const { return m_emptyMessage; }
    // Shown as plain text: pages put the user's search text in it.
    void setEmptyMessage(const QString &message);

    // Loads the view at the first call.
    QWidget *view();
    bool isViewLoaded() const { return m_canvas != nullptr; }
    GridOutlineView *outline() const { return m_outline; }
    GridItemModel *model() const { return m_model; }
    QLabel *emptyLabel() const { return m_emptyLabel; }

    // The shown tree.
    const NodeList &roots() const;
    void update(NodeList roots);
    // Lets go of the shown tree while the table is out of sight. The next update shows its tree as the first one,
    // with the selection, the expansion and the row at the top as they were; nobody is told of a change between.
    void release();

    void setSummaries(const GridSummaries &summaries);
    void select(const QString &id);
    void expandAll(bool expand);
    NodeList selectedNodes() const;
    // The menu for a right click on a row (an invalid index: below the last row); none for a section.
    std::unique_ptr<QMenu> contextMenu(const QModelIndex &row);
    QString sortColumn() const { return m_sort.column(); }
    bool sortAscending() const { return m_sort.ascending(); }

    const QSet<QString> &selectedIDs() const { return m_selectedIDs; }
    const QSet<QString> &expandedIDs() const { return m_expandedIDs; }
    const QSet<QString> &collapsedSections() const { return m_collapsedSections; }
    bool pointerInside() const { return m_pointerInside; }
    Date nextResort() const { return m_sort.nextResort(); }

    // Inserted rows fade in; tests and benchmarks switch it off.
    void setFadesRows(bool fades);
    // The opacity an inserted row is drawn with at the moment.
    double rowOpacity(const GridNode *node) const;

    // The header's column menu, built as it opens; and what choosing one of its items does.
    void fillColumnMenu(QMenu *menu) const;
    void toggleColumn(const QString &id);
    void fitFirstColumn();

    // Where the last update spent its time, in milliseconds, for benchmarks.
    struct UpdateTimes {
        double total = 0;
        double sort = 0;
        double diff = 0;
        double refresh = 0;
    };
    UpdateTimes lastUpdateTimes() const { return m_times; }

signals:
    // The selected rows changed, by the user or by an update; in the order on screen.
    void selectedRowsChanged(const corvint::GridNode::List &selected);
    // A row, not a section, was double-clicked.
    void rowDoubleClicked(const corvint::GridNode::Ptr &node);
    // The user asked for the table's delete action (Control+Backspace or Control+Delete).
    void deleteRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    // The steps of loadView(), in their order.
    CanvasView *makeViews();
    void makeCellDelegate();
    void setUpOutline();
    void setUpHeader();
    void showSortIndicator();
    void makeHeaderMenu();
    void connectHeader();
    void connectOutline();
    // The rounded edge and the empty message, over the rows.
    void makeOverlays();
    // Hears of the canvas's resizing, its appearance and its end, and gives it its first size.
    void watchCanvas(CanvasView *canvas);
    void layoutCanvas();
    void recolour();
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    void markSortColumn();
    void doubleClicked(const QModelIndex &index);
    void selectionChanged();
    void itemExpanded(const QModelIndex &index);
    void itemCollapsed(const QModelIndex &index);
    void reportSelection();
    void updateRowHeightMode(const NodeList &level);
    NodePtr find(const QString &id) const;
    // Scrolls the row select() chose into sight while it stays selected and is out of sight.
    void reveal();
    // Every ancestor is expanded.
    bool isShown(const GridNode *node) const;
    bool isExpanded(const GridNode *node) const;
    // Opens what the user had open, and every section they did not close, in subtrees just shown.
    void expandRecursively(const NodeList &list);

    // The steps of update(), in their order.
    NodeList sortTree(NodeList roots, bool hold);
    NodeList adoptTree(NodeList level);
    // Into an empty model: the whole tree at once, with the remembered expansion and selection.
    void showFirstTree(NodeList adopted);
    void selectRememberedRows();
    // Into the shown tree: its changes, the scroll position kept, and a repaint of just what changed where it can.
    void changeShownTree(const NodeList &adopted, bool hold);
    void applyToModel(const NodeList &adopted);

    const Clock &m_clock;
    GridTableSource *m_source = nullptr;
    GridSortOrder m_sort;
    QString m_emptyMessage = QStringLiteral("Nothing to show");
    bool m_pointerInside = false;
    QSet<QString> m_selectedIDs;
    // The row select() chose, kept in sight through the table's resizing until the selection moves off it.
    QString m_revealing;
    // The row at the top when the tree was released, brought back to the top by the next tree that has it.
    QString m_releasedTop;
    QSet<QString> m_expandedIDs;
    QSet<QString> m_collapsedSections;
    bool m_restoring = false;
    bool m_markingSort = false;
    UpdateTimes m_times;

    GridItemModel *m_model = nullptr;
    std::unique_ptr<GridTreeSync> m_sync;
    GridLayoutStore *m_layout = nullptr;
    GridRowFades *m_fades = nullptr;
    QPointer<QWidget> m_canvas;
    GridOutlineView *m_outline = nullptr;
    GridHeaderView *m_header = nullptr;
    // Made with the views and gone with them.
    std::unique_ptr<GridRepaint> m_repaint;
    QObject *m_viewport = nullptr;
    QWidget *m_frame = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QMenu *m_headerMenu = nullptr;
};

} // namespace corvint
