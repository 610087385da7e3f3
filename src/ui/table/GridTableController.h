#pragma once

#include "core/Clock.h"
#include "platform/Date.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridNode.h"
#include "ui/table/GridSummary.h"
#include "ui/table/SortKey.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QLabel;
class QMenu;
class QModelIndex;
class QTimer;
class QWidget;

namespace corvint {

class CanvasView;
class GridHeaderView;
class GridOutlineView;
class SettingsStore;

// The live table of a page. The page hands it a fresh tree of nodes on every tick; the table changes only what
// changed, keeps selection, expansion and the scroll position by node id, and keeps the row order still while the
// pointer is over it and for `resortEvery` seconds after each re-sort. It owns its canvas, made at the first view()
// or update().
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

    std::function<GridCell(const GridNode &, const QString &column)> cellProvider;
    std::function<SortKey(const GridNode &, const QString &column)> sortProvider;
    // The menu is shown once and then deleted.
    std::function<std::unique_ptr<QMenu>(const NodeList &selected)> menuProvider;
    std::function<void(const NodeList &selected)> onSelection;
    std::function<void(const NodePtr &)> onDoubleClick;
    std::function<void()> onDelete;
    std::function<std::optional<QString>(const GridNode &)> typeSelectText;
    double resortEvery = 2;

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

    void setSummaries(const GridSummaries &summaries);
    void select(const QString &id);
    void expandAll(bool expand);
    NodeList selectedNodes() const;
    // The menu for a right click on a row (an invalid index: below the last row); none for a section.
    std::unique_ptr<QMenu> contextMenu(const QModelIndex &row);
    QString sortColumn() const;
    bool sortAscending() const { return m_ascending; }

    const QSet<QString> &selectedIDs() const { return m_selectedIDs; }
    const QSet<QString> &expandedIDs() const { return m_expandedIDs; }
    const QSet<QString> &collapsedSections() const { return m_collapsedSections; }
    bool pointerInside() const { return m_pointerInside; }
    Date nextResort() const { return m_nextResort; }

    // Inserted rows fade in; tests and benchmarks switch it off.
    void setFadesRows(bool fades) { m_fades = fades; }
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

    // The row order, open for tests of its properties.
    struct SortEntry {
        std::optional<double> number;
        std::optional<QCollatorSortKey> text;
        int previous = std::numeric_limits<int>::max();
        QString id;
        mutable std::optional<QString> composed;
    };
    // A number's value for ordering: two significant digits, halves away from zero; 0, infinities and NaN as given.
    static double roundedForSort(double value);
    static SortEntry sortEntry(const SortKey &key, int previous, const QString &id);
    static bool precedes(const SortEntry &a, const SortEntry &b, bool ascending, bool hold);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    // The steps of loadView(), in their order.
    CanvasView *makeViews();
    void makeCellDelegate();
    void setUpOutline();
    void setUpHeader();
    // Each column's title, width and whether it is hidden, then the saved layout.
    void showColumns();
    QStringList savedHiddenColumns() const;
    void showSortIndicator();
    void makeHeaderMenu();
    void connectHeader();
    void connectOutline();
    // The rounded edge and the empty message, over the rows.
    void makeOverlays();
    void makeFadeTimer();
    // Hears of the canvas's resizing, its appearance and its end, and gives it its first size.
    void watchCanvas(CanvasView *canvas);
    void layoutCanvas();
    void recolour();
    int clampedWidth(int logical, double width) const;
    int sortSection() const;
    QString layoutKey() const;
    void readLayout();
    void saveLayout();
    void sectionResized(int logical, int oldSize, int newSize);
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    void markSortColumn();
    void doubleClicked(const QModelIndex &index);
    void selectionChanged();
    void itemExpanded(const QModelIndex &index);
    void itemCollapsed(const QModelIndex &index);
    void reportSelection();
    void updateRowHeightMode(const NodeList &level);
    void startFades();
    void fadeTick();
    NodePtr find(const QString &id) const;
    // Scrolls the row select() chose into sight while it stays selected and is out of sight.
    void reveal();
    // Every ancestor is expanded.
    bool isShown(const GridNode *node) const;

    NodeList sorted(NodeList level, bool hold) const;
    NodePtr adopt(NodePtr node, GridNode *parentObject, const std::optional<QString> &parentID);
    static void finalize(const NodeList &list);
    void expandRecursively(const NodeList &list);
    void removeGone(GridNode *parent);
    // The node is shown in `list`, the model's children of `parent`.
    static bool standsIn(const GridNode *node, const GridNode *parent, const NodeList &list);
    void apply(GridNode *parent, const NodeList &target);
    // The steps of apply(): one change of layout when many rows would move; the moves and inserts, with which of
    // `target` were inserted; then each kept node's children.
    void reorderWhenManyMove(GridNode *parent, const NodeList &target);
    std::vector<char> moveAndInsertRows(GridNode *parent, const NodeList &target);
    void applyToChildren(const NodeList &target, const std::vector<char> &inserted);
    void syncCollapsed(GridNode *node);
    // What the viewport shows, as far as an update can change it: its geometry and each row on screen.
    struct ShownRow {
        const GridNode *node = nullptr;
        int top = 0;
        int height = 0;
        // Expansion, disclosure, selection, current row and the tree lines' sibling marks.
        std::uint64_t state = 0;
        friend bool operator==(const ShownRow &, const ShownRow &) = default;
    };
    struct Screen {
        // False when the rows on screen could not be read: then everything is repainted.
        bool known = false;
        QSize size;
        QSize header;
        int vertical = 0;
        int horizontal = 0;
        // Each column's left edge and width, or -1 when hidden.
        std::vector<std::pair<int, int>> columns;
        std::vector<ShownRow> rows;
    };
    Screen screen() const;
    QModelIndex topRow() const;
    // The part of the viewport that must be painted again to go from `before` to `after` with these cells changed.
    QRegion changedRegion(const Screen &before, const Screen &after,
                          const std::vector<GridItemModel::CellRef> &cells) const;
    void refreshCells(std::vector<GridItemModel::CellRef> *changed = nullptr);

    // The steps of update(), in their order.
    // Whether this update keeps the row order; when it does not, the next re-sort is due `resortEvery` from now.
    bool decideHold();
    NodeList sortTree(NodeList roots, bool hold);
    // Each node's object for this update, and the set of them for wasAdopted().
    NodeList adoptTree(NodeList level);
    // Into an empty model: the whole tree at once, with the remembered expansion and selection.
    void showFirstTree(NodeList adopted);
    void selectRememberedRows();
    // Into the shown tree: its changes, the scroll position kept, and a repaint of just what changed where it can.
    void changeShownTree(const NodeList &adopted, bool hold);
    // The row under the viewport's top left corner, and its top.
    NodePtr scrollAnchor(int *top) const;
    // Whether the update may hold back the views' own repaints and repaint only the rows and cells that changed.
    bool canRepaintPrecisely() const;
    // The screen before the changes.
    Screen holdRepaints();
    void applyToModel(const NodeList &adopted);
    void keepScrollPosition(const NodePtr &anchor, int anchorTop, bool atTop);
    // The cells on screen read again; those that changed are collected when asked.
    std::vector<GridItemModel::CellRef> refreshShownCells(bool collectChanged);
    void repaintChanges(const Screen &before, const std::vector<GridItemModel::CellRef> &changed);
    // Retires the ids the new tree no longer has.
    void forgetGoneIDs();

    static NodeList clone(const NodeList &list);
    bool isExpanded(const GridNode *node) const;
    void clearAdopted(std::size_t expected);
    void markAdopted(const GridNode *node);
    bool wasAdopted(const GridNode *node) const;

    SettingsStore &m_settings;
    const Clock &m_clock;
    QString m_sortColumn;
    bool m_ascending = true;
    QString m_emptyMessage = QStringLiteral("Nothing to show");

    // The shown object of each id. An update rewrites it in place; objects it replaces stay in m_retired until the
    // update ends, so every object of the last tree lives through the next update.
    QHash<QString, NodePtr> m_live;
    NodeList m_retired;
    // Counts updates, so a node's idSeenIn tells whether this update met its id already.
    std::uint64_t m_pass = 0;
    // The nodes the last update placed, as an open-addressing set of addresses: looked up by address alone, since
    // some of the pointers asked about may name objects already gone.
    std::vector<const GridNode *> m_adopted;
    std::size_t m_adoptedCount = 0;
    bool m_pointerInside = false;
    bool m_forceResort = false;
    Date m_nextResort = distantPast;
    QSet<QString> m_selectedIDs;
    // The row select() chose, kept in sight through the table's resizing until the selection moves off it.
    QString m_revealing;
    QSet<QString> m_expandedIDs;
    QSet<QString> m_collapsedSections;
    bool m_restoring = false;
    bool m_markingSort = false;
    bool m_clamping = false;
    bool m_fades = true;
    std::vector<const GridNode *> m_inserted;
    std::unordered_map<const GridNode *, MonoTime> m_fadeStart;
    std::vector<int> m_widths;
    UpdateTimes m_times;

    GridItemModel *m_model = nullptr;
    QPointer<QWidget> m_canvas;
    GridOutlineView *m_outline = nullptr;
    GridHeaderView *m_header = nullptr;
    QObject *m_viewport = nullptr;
    QWidget *m_frame = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QMenu *m_headerMenu = nullptr;
    QTimer *m_layoutSave = nullptr;
    QTimer *m_fadeTimer = nullptr;
};

} // namespace corvint
