#include "ui/table/GridTableController.h"

#include "core/UITiming.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/CanvasView.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiFont.h"
#include "ui/table/GridAccessibleTable.h"
#include "ui/table/GridCellDelegate.h"
#include "ui/table/GridHeaderView.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridLayoutStore.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridRepaint.h"
#include "ui/table/GridRowFades.h"
#include "ui/table/GridTreeSync.h"
#include "ui/table/OverlayScrollBars.h"
#include "ui/table/RoundedEdge.h"
#include "ui/table/SidewaysScrollBars.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace corvint {

namespace {

constexpr int kInset = 20;

QStringList columnIDs(const std::vector<GridColumn> &columns)
{
    QStringList ids;
    for (const GridColumn &column : columns)
        ids.append(column.id);
    return ids;
}

// Milliseconds since a UITiming::now() reading.
double millisecondsSince(std::int64_t start)
{
    return double(UITiming::now() - start) / 1e6;
}

} // namespace

GridTableController::GridTableController(QString id, bool meters, bool summaries, std::vector<GridColumn> columns_,
                                         const QString &sortColumn, bool ascending, SettingsStore &settings,
                                         const Clock &clock, QObject *parent)
    : QObject(parent),
      tableID(std::move(id)),
      columns(std::move(columns_)),
      showsMeters(meters),
      showsSummaries(summaries),
      m_clock(clock),
      m_sort(columnIDs(columns), sortColumn, ascending)
{
    m_model = new GridItemModel(columns, this);
    m_model->setShowsMeters(showsMeters);
    m_model->setCellProvider([this](const GridNode &node, const QString &column) { return cell(node, column); });
    m_model->setTypeSelectText([this](const GridNode &node) { return typeSelectText(node); });
    for (std::size_t i = 0; i < columns.size(); ++i)
        m_model->setInitialOrder(int(i), columns[i].descendingFirst ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_sync = std::make_unique<GridTreeSync>(
        *m_model, [this](const GridNode *node) { return isExpanded(node); },
        [this](const NodeList &inserted) { expandRecursively(inserted); });
    m_layout = new GridLayoutStore(tableID, columns, settings, this);
    m_fades = new GridRowFades(m_clock, this);
}

GridTableController::~GridTableController()
{
    // The views go before the model they show, and tell this controller nothing while they go.
    if (m_canvas) {
        m_canvas->removeEventFilter(this);
        m_viewport->removeEventFilter(this);
        m_canvas->disconnect(this);
        m_outline->disconnect(this);
        m_outline->selectionModel()->disconnect(this);
        m_header->disconnect(this);
        m_header->disconnect(m_layout);
        m_repaint.reset();
        delete m_canvas;
    }
}

GridCell GridTableController::cell(const GridNode &node, const QString &column) const
{
    return m_source ? m_source->cell(node, column) : GridCell();
}

SortKey GridTableController::sortKey(const GridNode &node, const QString &column) const
{
    return m_source ? m_source->sortKey(node, column) : SortKey::text(node.id);
}

std::optional<QString> GridTableController::typeSelectText(const GridNode &node) const
{
    return m_source ? m_source->typeSelectText(node) : std::nullopt;
}

const GridTableController::NodeList &GridTableController::roots() const
{
    return m_model->roots();
}

QWidget *GridTableController::view()
{
    if (!m_canvas)
        loadView();
    return m_canvas;
}

void GridTableController::setEmptyMessage(const QString &message)
{
    m_emptyMessage = message;
    if (m_emptyLabel) {
        m_emptyLabel->setText(message);
        layoutCanvas();
    }
}

void GridTableController::loadView()
{
    CanvasView *canvas = makeViews();
    makeCellDelegate();
    setUpOutline();
    setUpHeader();
    m_layout->attach(*m_header, *m_outline->viewport());
    showSortIndicator();
    makeHeaderMenu();
    connectHeader();
    connectOutline();
    makeOverlays();
    m_repaint = std::make_unique<GridRepaint>(*m_outline, *m_header, *m_model);
    m_fades->setView(m_outline);
    watchCanvas(canvas);
    recolour();
    layoutCanvas();
}

CanvasView *GridTableController::makeViews()
{
    // Before the first outline exists, so a screen reader never meets one without the table's interface.
    GridAccessibleTable::install();
    auto *canvas = new CanvasView;
    m_canvas = canvas;
    m_outline = new GridOutlineView(m_canvas);
    m_header = new GridHeaderView(m_outline);
    m_outline->setHeader(m_header);
    m_outline->setModel(m_model);
    return canvas;
}

void GridTableController::makeCellDelegate()
{
    auto *delegate = new GridCellDelegate(m_outline);
    delegate->setHeatEnabled(false);
    delegate->setShowsMeter(showsMeters);
    GridItemModel *model = m_model;
    delegate->setCellLookup([model](const QModelIndex &index) -> const GridCell * {
        return &model->cell(GridItemModel::node(index), index.column());
    });
    delegate->setOpacityLookup([this](const QModelIndex &index) { return rowOpacity(GridItemModel::node(index)); });
    m_outline->setItemDelegate(delegate);
}

void GridTableController::setUpOutline()
{
    m_outline->setFrameShape(QFrame::NoFrame);
    m_outline->setIndentation(14);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_outline->setAlternatingRowColors(false);
    m_outline->setExpandsOnDoubleClick(false);
    m_outline->setAllColumnsShowFocus(true);
    m_outline->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_outline->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_outline->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made after the outline, a child of the canvas goes after the outline's scroll bars that use it. Only the
    // vertical bar floats: the sideways one shows only while the columns are wider than the table, and then stays in
    // sight below the rows, where the pointer can take it.
    auto *scrollStyle = new OverlayScrollBars;
    scrollStyle->setParent(m_canvas);
    m_outline->verticalScrollBar()->setStyle(scrollStyle);
    auto *sideways = new SidewaysScrollBars;
    sideways->setParent(m_canvas);
    m_outline->horizontalScrollBar()->setStyle(sideways);
    m_outline->setUniformRowHeights(showsMeters);
    m_outline->setSortingEnabled(false);
    m_outline->viewport()->setAutoFillBackground(true);
}

void GridTableController::setUpHeader()
{
    m_header->setFixedHeight(showsSummaries ? 52 : 34);
    m_header->setSectionsMovable(true);
    m_header->setFirstSectionMovable(false);
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(true);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    int smallest = int(GridColumn::maxWidth);
    for (const GridColumn &column : columns)
        smallest = std::min(smallest, int(std::floor(column.minWidth)));
    m_header->setMinimumSectionSize(std::max(smallest, 1));
    m_header->setMaximumSectionSize(int(GridColumn::treeMaxWidth));
}

void GridTableController::showSortIndicator()
{
    const int section = m_sort.section();
    m_markingSort = true;
    m_header->setSortIndicator(section, m_sort.ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_markingSort = false;
    markSortColumn();
}

void GridTableController::makeHeaderMenu()
{
    m_headerMenu = new QMenu(m_header);
    connect(m_headerMenu, &QMenu::aboutToShow, this, [this] { m_layout->fillColumnMenu(m_headerMenu); });
    connect(m_headerMenu, &QMenu::triggered, this, [this](QAction *action) {
        const QVariant id = action->data();
        if (id.typeId() == QMetaType::QString)
            m_layout->toggleColumn(id.toString());
    });
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_headerMenu->popup(m_header->mapToGlobal(pos)); });
}

void GridTableController::connectHeader()
{
    connect(m_header, &QHeaderView::sortIndicatorChanged, this, &GridTableController::sortIndicatorChanged);
}

void GridTableController::connectOutline()
{
    m_outline->setOnDelete([this] { emit deleteRequested(); });
    m_outline->setContextMenu([this](const QModelIndex &index) { return contextMenu(index); });
    connect(m_outline, &QAbstractItemView::doubleClicked, this, &GridTableController::doubleClicked);
    connect(m_outline, &QTreeView::expanded, this, &GridTableController::itemExpanded);
    connect(m_outline, &QTreeView::collapsed, this, &GridTableController::itemCollapsed);
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GridTableController::selectionChanged);
    // The user scrolling away lets the row select() chose go out of sight.
    connect(m_outline->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_revealing.clear(); });
    m_viewport = m_outline->viewport();
    m_viewport->installEventFilter(this);
}

void GridTableController::makeOverlays()
{
    m_frame = new RoundedEdge(m_canvas);

    m_emptyLabel = new QLabel(m_canvas);
    // Pages put the user's search text into the message: it must never be read as markup.
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setFont(uiFont(13));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyLabel->hide();
}

void GridTableController::watchCanvas(CanvasView *canvas)
{
    // A page may delete the canvas with its own widgets: then the next view() makes a new one.
    connect(canvas, &QObject::destroyed, this, [this] {
        m_repaint.reset();
        m_outline = nullptr;
        m_header = nullptr;
        m_viewport = nullptr;
        m_frame = nullptr;
        m_emptyLabel = nullptr;
        m_headerMenu = nullptr;
    });
    canvas->onAppearance = [self = QPointer<GridTableController>(this)] {
        if (self)
            self->recolour();
    };
    m_canvas->installEventFilter(this);
    m_canvas->resize(800, 500);
}

void GridTableController::recolour()
{
    if (!m_outline)
        return;
    // Resolved against the canvas: it hears of a palette change before its children have taken the new palette.
    QPalette palette = m_outline->viewport()->palette();
    palette.setColor(QPalette::Base, Theme::card().resolve(m_canvas));
    palette.setColor(QPalette::Window, Theme::card().resolve(m_canvas));
    m_outline->viewport()->setPalette(palette);
    QPalette labelPalette = m_emptyLabel->palette();
    labelPalette.setColor(QPalette::WindowText, DynamicColor::secondaryLabel().resolve(m_canvas));
    m_emptyLabel->setPalette(labelPalette);
    m_frame->update();
}

void GridTableController::layoutCanvas()
{
    if (!m_canvas)
        return;
    const QRect bounds = m_canvas->rect();
    const QRect table = bounds.adjusted(kInset, kInset, -kInset, -kInset);
    m_outline->setGeometry(table);
    m_frame->setGeometry(table);
    m_frame->raise();
    const int height = m_emptyLabel->sizeHint().height();
    const int width = std::max(0, bounds.width() - 2 * kInset);
    const int centreY = bounds.height() / 2 + 10;
    m_emptyLabel->setGeometry(kInset, centreY - height / 2, width, height);
    m_emptyLabel->raise();
}

bool GridTableController::eventFilter(QObject *watched, QEvent *event)
{
    // Pointers are compared, never followed: the views may be going when their last events come.
    if (watched == m_viewport) {
        switch (event->type()) {
        case QEvent::Enter:
            m_pointerInside = true;
            break;
        case QEvent::Leave:
            m_pointerInside = false;
            break;
        case QEvent::Resize:
            fitFirstColumn();
            // A row selected for the user stays in sight while the table takes its size.
            reveal();
            break;
        default:
            break;
        }
    } else if (watched == m_canvas && event->type() == QEvent::Resize) {
        layoutCanvas();
    }
    return QObject::eventFilter(watched, event);
}

void GridTableController::markSortColumn()
{
    if (!m_header)
        return;
    const QString sorting = sortColumn();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        m_header->setSortAscending(int(i),
                                   columns[i].id == sorting ? std::optional<bool>(m_sort.ascending()) : std::nullopt);
    }
}

void GridTableController::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    if (m_markingSort || section < 0 || section >= int(columns.size()))
        return;
    m_sort.choose(columns[std::size_t(section)].id, order == Qt::AscendingOrder);
    update(GridTreeSync::clone(roots()));
}

void GridTableController::setFadesRows(bool fades)
{
    m_fades->setEnabled(fades);
}

double GridTableController::rowOpacity(const GridNode *node) const
{
    return m_fades->opacity(node);
}

void GridTableController::fillColumnMenu(QMenu *menu) const
{
    m_layout->fillColumnMenu(menu);
}

void GridTableController::toggleColumn(const QString &id)
{
    m_layout->toggleColumn(id);
}

void GridTableController::fitFirstColumn()
{
    m_layout->fitFirstColumn();
}

void GridTableController::setSummaries(const GridSummaries &summaries)
{
    if (!m_header)
        return;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto found = summaries.constFind(columns[i].id);
        if (found == summaries.constEnd())
            m_header->setSummary(int(i), std::nullopt, std::nullopt);
        else
            m_header->setSummary(int(i), found->value, found->intensity);
    }
}

GridTableController::NodePtr GridTableController::find(const QString &id) const
{
    const auto walk = [&](const auto &self, const NodeList &list) -> NodePtr {
        for (const NodePtr &n : list) {
            if (n->id == id)
                return n;
            if (NodePtr found = self(self, n->children))
                return found;
        }
        return nullptr;
    };
    return walk(walk, roots());
}

bool GridTableController::isShown(const GridNode *node) const
{
    for (const GridNode *up = node->modelParent; up; up = up->modelParent) {
        if (!isExpanded(up))
            return false;
    }
    return true;
}

void GridTableController::select(const QString &id)
{
    if (!m_outline)
        return;
    const NodePtr node = find(id);
    if (!node)
        return;
    std::vector<GridNode *> ancestors;
    for (GridNode *up = node->modelParent; up; up = up->modelParent)
        ancestors.push_back(up);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        m_expandedIDs.insert((*it)->id);
        m_outline->expand(m_model->indexOf(*it));
    }
    if (!isShown(node.get()))
        return;
    const QModelIndex index = m_model->indexOf(node.get());
    m_outline->selectionModel()->setCurrentIndex(index,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_revealing = id;
    reveal();
    m_outline->setFocus(Qt::OtherFocusReason);
}

void GridTableController::reveal()
{
    if (!m_outline || m_revealing.isEmpty())
        return;
    const NodePtr node = m_selectedIDs.contains(m_revealing) ? find(m_revealing) : nullptr;
    if (!node || !isShown(node.get())) {
        m_revealing.clear();
        return;
    }
    const QModelIndex index = m_model->indexOf(node.get());
    const QRect row = m_outline->visualRect(index);
    // In the middle rather than at an edge: the window that shows it may still come up smaller than the table was.
    if (!m_outline->viewport()->rect().contains(row.adjusted(0, 0, 0, -1)) || row.isEmpty())
        m_outline->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void GridTableController::expandAll(bool expand)
{
    if (!m_outline)
        return;
    const auto walk = [&](const auto &self, const NodeList &list) -> void {
        for (const NodePtr &n : list) {
            if (n->kind == GridNode::Kind::row) {
                if (n->children.empty())
                    continue;
                const QModelIndex index = m_model->indexOf(n.get());
                if (expand) {
                    m_outline->expand(index);
                    m_expandedIDs.insert(n->id);
                } else {
                    m_outline->collapse(index);
                    m_expandedIDs.remove(n->id);
                }
            }
            self(self, n->children);
        }
    };
    walk(walk, roots());
}

GridTableController::NodeList GridTableController::selectedNodes() const
{
    NodeList result;
    if (!m_outline)
        return result;
    std::vector<std::pair<std::vector<int>, NodePtr>> rows;
    for (const QModelIndex &index : m_outline->selectionModel()->selectedRows(0)) {
        NodePtr n = m_model->nodePtr(index);
        if (!n || n->kind != GridNode::Kind::row)
            continue;
        std::vector<int> path;
        for (const GridNode *up = n.get(); up; up = up->modelParent)
            path.push_back(up->modelRow);
        std::reverse(path.begin(), path.end());
        rows.emplace_back(std::move(path), std::move(n));
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    result.reserve(rows.size());
    for (auto &row : rows)
        result.push_back(std::move(row.second));
    return result;
}

std::unique_ptr<QMenu> GridTableController::contextMenu(const QModelIndex &row)
{
    const NodePtr n = m_model->nodePtr(row);
    if (!n || n->kind != GridNode::Kind::row)
        return nullptr;
    QItemSelectionModel *selection = m_outline->selectionModel();
    if (!selection->isRowSelected(row.row(), row.parent())) {
        selection->setCurrentIndex(m_model->indexOf(n.get()),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (!m_source)
        return nullptr;
    return m_source->menu(selectedNodes());
}

void GridTableController::doubleClicked(const QModelIndex &index)
{
    const NodePtr n = m_model->nodePtr(index);
    if (!n)
        return;
    if (n->kind == GridNode::Kind::row) {
        emit rowDoubleClicked(n);
        return;
    }
    const QModelIndex first = m_model->indexOf(n.get());
    m_outline->setExpanded(first, !m_outline->isExpanded(first));
}

void GridTableController::selectionChanged()
{
    m_outline->viewport()->update();
    if (m_restoring)
        return;
    const NodeList nodes = selectedNodes();
    QSet<QString> ids;
    for (const NodePtr &n : nodes)
        ids.insert(n->id);
    m_selectedIDs = std::move(ids);
    if (!m_selectedIDs.contains(m_revealing))
        m_revealing.clear();
    emit selectedRowsChanged(nodes);
}

void GridTableController::reportSelection()
{
    const NodeList nodes = selectedNodes();
    QSet<QString> ids;
    for (const NodePtr &n : nodes)
        ids.insert(n->id);
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    emit selectedRowsChanged(nodes);
}

void GridTableController::itemExpanded(const QModelIndex &index)
{
    const GridNode *n = GridItemModel::node(index);
    if (!n)
        return;
    if (n->kind == GridNode::Kind::row)
        m_expandedIDs.insert(n->id);
    else
        m_collapsedSections.remove(n->id);
}

void GridTableController::itemCollapsed(const QModelIndex &index)
{
    const GridNode *n = GridItemModel::node(index);
    if (!n || m_restoring)
        return;
    if (n->kind == GridNode::Kind::row)
        m_expandedIDs.remove(n->id);
    else
        m_collapsedSections.insert(n->id);
}

bool GridTableController::isExpanded(const GridNode *node) const
{
    return m_outline->isExpanded(m_model->indexOf(node));
}

void GridTableController::expandRecursively(const NodeList &list)
{
    for (const NodePtr &n : list) {
        if (n->children.empty())
            continue;
        const bool expand =
            n->kind == GridNode::Kind::section ? !m_collapsedSections.contains(n->id) : m_expandedIDs.contains(n->id);
        if (!expand)
            continue;
        m_outline->expand(m_model->indexOf(n.get()));
        expandRecursively(n->children);
    }
}

void GridTableController::updateRowHeightMode(const NodeList &level)
{
    // One height for every row lets the view skip asking each row for its height.
    bool uniform = showsMeters;
    if (!uniform) {
        uniform = true;
        const auto walk = [&](const auto &self, const NodeList &list) -> void {
            for (const NodePtr &n : list) {
                if (!uniform)
                    return;
                if (n->kind == GridNode::Kind::section) {
                    uniform = false;
                    return;
                }
                if (n->incoming)
                    self(self, *n->incoming);
            }
        };
        walk(walk, level);
    }
    if (m_outline->uniformRowHeights() != uniform)
        m_outline->setUniformRowHeights(uniform);
}

void GridTableController::update(NodeList newRoots)
{
    const std::int64_t begun = UITiming::now();
    m_times = {};
    view();
    const bool hold = m_sort.decideHold(m_clock.wall(), m_pointerInside);

    NodeList level = sortTree(std::move(newRoots), hold);
    markSortColumn();
    // Until the update ends, the selection changes and collapses the view reports are its doing, not the user's.
    m_restoring = true;
    NodeList adopted = adoptTree(std::move(level));
    m_model->beginGeneration([this](const GridNode *n) { return m_sync->wasAdopted(n); });
    updateRowHeightMode(adopted);

    if (m_model->roots().empty())
        showFirstTree(std::move(adopted));
    else
        changeShownTree(adopted, hold);
    m_fades->start(m_sync->inserted(), [this](const GridNode *n) { return m_sync->wasAdopted(n); });
    m_sync->finish();
    m_releasedTop.clear();
    m_restoring = false;
    m_emptyLabel->setVisible(m_model->roots().empty());
    reportSelection();
    m_times.total = millisecondsSince(begun);
}

void GridTableController::release()
{
    if (!m_model || m_model->roots().empty())
        return;
    const QModelIndex top = m_outline->topRow();
    QString topID = top.isValid() ? GridItemModel::node(top)->id : QString();
    // Emptying the model clears the selection, which the rows of the next tree take back.
    const QSet<QString> selected = m_selectedIDs;
    const QString revealing = m_revealing;
    {
        const QSignalBlocker quiet(this);
        update({});
    }
    m_selectedIDs = selected;
    m_revealing = revealing;
    m_releasedTop = std::move(topID);
}

GridTableController::NodeList GridTableController::sortTree(NodeList roots, bool hold)
{
    const std::int64_t start = UITiming::now();
    m_sync->link(roots);
    const auto keyOf = [this](const GridNode &node, const QString &column) { return sortKey(node, column); };
    NodeList level =
        m_sort.sorted(std::move(roots), hold, keyOf, [this](const GridNode &node) { return m_sync->place(node); });
    UITiming::add("grid.sort", start);
    m_times.sort = millisecondsSince(start);
    return level;
}

GridTableController::NodeList GridTableController::adoptTree(NodeList level)
{
    const std::int64_t start = UITiming::now();
    NodeList adopted = m_sync->adopt(std::move(level));
    UITiming::add("grid.adopt", start);
    return adopted;
}

void GridTableController::showFirstTree(NodeList adopted)
{
    GridTreeSync::finalize(adopted);
    m_model->resetRoots(std::move(adopted));
    expandRecursively(m_model->roots());
    selectRememberedRows();
    const NodePtr top = m_releasedTop.isEmpty() ? nullptr : m_sync->live(m_releasedTop);
    if (top && isShown(top.get()))
        m_outline->scrollTo(m_model->indexOf(top.get()), QAbstractItemView::PositionAtTop);
}

void GridTableController::selectRememberedRows()
{
    QItemSelection selection;
    for (const QString &id : std::as_const(m_selectedIDs)) {
        const NodePtr n = m_sync->live(id);
        if (n && n->kind == GridNode::Kind::row && isShown(n.get())) {
            const QModelIndex index = m_model->indexOf(n.get());
            selection.select(index, index);
        }
    }
    m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void GridTableController::changeShownTree(const NodeList &adopted, bool hold)
{
    m_repaint->begin(hold);
    applyToModel(adopted);
    m_repaint->keepScrollPosition();
    const std::int64_t start = UITiming::now();
    const std::vector<GridItemModel::CellRef> changed = m_repaint->refreshShownCells();
    UITiming::add("grid.refresh", start);
    m_times.refresh = millisecondsSince(start);
    m_repaint->end(changed);
}

void GridTableController::applyToModel(const NodeList &adopted)
{
    std::int64_t start = UITiming::now();
    m_sync->removeGone();
    UITiming::add("grid.remove", start);
    start = UITiming::now();
    m_sync->apply(adopted);
    UITiming::add("grid.diff", start);
    m_times.diff = millisecondsSince(start);
}

} // namespace corvint
