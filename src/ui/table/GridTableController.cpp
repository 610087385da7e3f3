// The table's view and what the user does with it: columns and their saved layout, selection, menus, row fades.
#include "ui/table/GridTableController.h"

#include "platform/SettingsStore.h"
#include "proc/PeakCapacity.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/CanvasView.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiFont.h"
#include "ui/table/GridCellDelegate.h"
#include "ui/table/GridHeaderView.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/OverlayScrollBars.h"
#include "ui/table/RoundedEdge.h"
#include "ui/table/SidewaysScrollBars.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvint {

namespace {

constexpr int kInset = 20;
constexpr int kLayoutSaveDelayMs = 500;
constexpr std::chrono::milliseconds kFade{200};

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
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
      m_settings(settings),
      m_clock(clock),
      m_sortColumn(sortColumn),
      m_ascending(ascending)
{
    sortProvider = [](const GridNode &node, const QString &) { return SortKey::text(node.id); };
    typeSelectText = [](const GridNode &) { return std::optional<QString>(); };
    m_model = new GridItemModel(columns, this);
    m_model->setShowsMeters(showsMeters);
    m_model->setCellProvider([this](const GridNode &node, const QString &column) {
        return cellProvider ? cellProvider(node, column) : GridCell();
    });
    m_model->setTypeSelectText(
        [this](const GridNode &node) { return typeSelectText ? typeSelectText(node) : std::optional<QString>(); });
    for (std::size_t i = 0; i < columns.size(); ++i)
        m_model->setInitialOrder(int(i), columns[i].descendingFirst ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_widths.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        m_widths.push_back(clampedWidth(int(i), columns[i].width));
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
        delete m_canvas;
    }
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

int GridTableController::clampedWidth(int logical, double width) const
{
    const GridColumn &column = columns[std::size_t(logical)];
    const double maximum = logical == 0 ? GridColumn::treeMaxWidth : GridColumn::maxWidth;
    if (!std::isfinite(width))
        width = column.width;
    return int(std::lround(std::clamp(width, std::min(column.minWidth, maximum), maximum)));
}

void GridTableController::loadView()
{
    CanvasView *canvas = makeViews();
    makeCellDelegate();
    setUpOutline();
    setUpHeader();
    showColumns();
    showSortIndicator();
    makeHeaderMenu();
    connectHeader();
    connectOutline();
    makeOverlays();
    makeFadeTimer();
    watchCanvas(canvas);
    recolour();
    layoutCanvas();
}

CanvasView *GridTableController::makeViews()
{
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

QStringList GridTableController::savedHiddenColumns() const
{
    const std::optional<QStringList> saved = m_settings.stringList(QStringLiteral("hidden.") + tableID);
    if (saved)
        return *saved;
    QStringList hidden;
    for (const GridColumn &column : columns) {
        if (column.hiddenByDefault)
            hidden.append(column.id);
    }
    return hidden;
}

void GridTableController::showColumns()
{
    // The hidden columns are read once; afterwards the header is the truth.
    const QStringList hidden = savedHiddenColumns();
    m_clamping = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const GridColumn &column = columns[i];
        GridHeaderView::Cell cell;
        cell.label = column.title;
        cell.align = column.alignment;
        m_header->setCell(int(i), cell);
        m_header->resizeSection(int(i), m_widths[i]);
        // The tree column is always shown, whatever the saved list says.
        m_header->setSectionHidden(int(i), i > 0 && column.canHide && hidden.contains(column.id));
    }
    readLayout();
    m_clamping = false;
}

void GridTableController::showSortIndicator()
{
    const int section = sortSection();
    m_markingSort = true;
    m_header->setSortIndicator(section, m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_markingSort = false;
    markSortColumn();
}

void GridTableController::makeHeaderMenu()
{
    m_headerMenu = new QMenu(m_header);
    connect(m_headerMenu, &QMenu::aboutToShow, this, [this] { fillColumnMenu(m_headerMenu); });
    connect(m_headerMenu, &QMenu::triggered, this, [this](QAction *action) {
        const QVariant id = action->data();
        if (id.typeId() == QMetaType::QString)
            toggleColumn(id.toString());
    });
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_headerMenu->popup(m_header->mapToGlobal(pos)); });
}

void GridTableController::connectHeader()
{
    // Widths and order are saved a moment after the last change.
    m_layoutSave = new QTimer(this);
    m_layoutSave->setSingleShot(true);
    m_layoutSave->setInterval(kLayoutSaveDelayMs);
    connect(m_layoutSave, &QTimer::timeout, this, &GridTableController::saveLayout);
    connect(m_header, &QHeaderView::sectionResized, this, &GridTableController::sectionResized);
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        if (!m_clamping)
            m_layoutSave->start();
    });
    connect(m_header, &QHeaderView::sortIndicatorChanged, this, &GridTableController::sortIndicatorChanged);
}

void GridTableController::connectOutline()
{
    m_outline->setOnDelete([this] {
        if (onDelete)
            onDelete();
    });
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

void GridTableController::makeFadeTimer()
{
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setInterval(16);
    connect(m_fadeTimer, &QTimer::timeout, this, &GridTableController::fadeTick);
}

void GridTableController::watchCanvas(CanvasView *canvas)
{
    // A page may delete the canvas with its own widgets: then the next view() makes a new one.
    connect(canvas, &QObject::destroyed, this, [this] {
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

int GridTableController::sortSection() const
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].id == m_sortColumn)
            return int(i);
    }
    return 0;
}

QString GridTableController::sortColumn() const
{
    for (const GridColumn &column : columns) {
        if (column.id == m_sortColumn)
            return m_sortColumn;
    }
    return columns.empty() ? QString() : columns.front().id;
}

void GridTableController::markSortColumn()
{
    if (!m_header)
        return;
    const QString sorting = sortColumn();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        m_header->setSortAscending(int(i), columns[i].id == sorting ? std::optional<bool>(m_ascending) : std::nullopt);
    }
}

void GridTableController::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    if (m_markingSort || section < 0 || section >= int(columns.size()))
        return;
    m_sortColumn = columns[std::size_t(section)].id;
    m_ascending = order == Qt::AscendingOrder;
    m_forceResort = true;
    update(clone(roots()));
}

void GridTableController::sectionResized(int logical, int, int newSize)
{
    if (m_clamping || logical < 0 || logical >= int(columns.size()))
        return;
    if (m_header->isSectionHidden(logical))
        return;
    // The header knows one minimum and maximum for all sections; each column has its own.
    const int bounded = clampedWidth(logical, newSize);
    if (bounded != newSize) {
        m_clamping = true;
        m_header->resizeSection(logical, bounded);
        m_clamping = false;
    }
    m_widths[std::size_t(logical)] = bounded;
    if (logical != 0)
        QTimer::singleShot(0, this, &GridTableController::fitFirstColumn);
    m_layoutSave->start();
}

void GridTableController::fitFirstColumn()
{
    if (!m_outline || columns.empty())
        return;
    const int available = m_outline->viewport()->width();
    if (available <= 0)
        return;
    int others = 0;
    for (int i = 1; i < int(columns.size()); ++i) {
        if (!m_header->isSectionHidden(i))
            others += m_header->sectionSize(i);
    }
    const int width = clampedWidth(0, available - others);
    if (m_header->sectionSize(0) != width) {
        m_clamping = true;
        m_header->resizeSection(0, width);
        m_clamping = false;
        m_widths[0] = width;
    }
}

void GridTableController::readLayout()
{
    const std::optional<QVariant> saved = m_settings.object(layoutKey());
    if (!saved || saved->typeId() != QMetaType::QVariantMap)
        return;
    const QVariant list = saved->toMap().value(QStringLiteral("columns"));
    if (list.typeId() != QMetaType::QVariantList)
        return;
    std::vector<bool> placed(columns.size(), false);
    placed[0] = true;
    int visual = 1;
    for (const QVariant &entry : list.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap fields = entry.toMap();
        const QVariant id = fields.value(QStringLiteral("id"));
        if (id.typeId() != QMetaType::QString)
            continue;
        const auto found = std::find_if(columns.begin(), columns.end(),
                                        [&](const GridColumn &column) { return column.id == id.toString(); });
        if (found == columns.end())
            continue;
        const int logical = int(found - columns.begin());
        const QVariant width = fields.value(QStringLiteral("width"));
        if (isNumber(width) && std::isfinite(width.toDouble())) {
            m_widths[std::size_t(logical)] = clampedWidth(logical, width.toDouble());
            m_header->resizeSection(logical, m_widths[std::size_t(logical)]);
        }
        if (placed[std::size_t(logical)])
            continue;
        placed[std::size_t(logical)] = true;
        m_header->moveSection(m_header->visualIndex(logical), visual++);
    }
}

void GridTableController::saveLayout()
{
    if (!m_header)
        return;
    QVariantList list;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (logical < 0 || logical >= int(columns.size()))
            continue;
        const int width =
            m_header->isSectionHidden(logical) ? m_widths[std::size_t(logical)] : m_header->sectionSize(logical);
        list.append(
            QVariantMap{{QStringLiteral("id"), columns[std::size_t(logical)].id}, {QStringLiteral("width"), width}});
    }
    m_settings.set(layoutKey(), QVariantMap{{QStringLiteral("columns"), list}});
}

QString GridTableController::layoutKey() const
{
    return QStringLiteral("grid.%1.v3").arg(tableID);
}

void GridTableController::fillColumnMenu(QMenu *menu) const
{
    menu->clear();
    for (std::size_t i = 1; i < columns.size(); ++i) {
        const GridColumn &column = columns[i];
        if (!column.canHide)
            continue;
        QAction *action = menu->addAction(column.title);
        action->setCheckable(true);
        action->setChecked(!m_header || !m_header->isSectionHidden(int(i)));
        action->setData(column.id);
    }
}

void GridTableController::toggleColumn(const QString &id)
{
    if (!m_header)
        return;
    const auto found =
        std::find_if(columns.begin(), columns.end(), [&](const GridColumn &column) { return column.id == id; });
    // The tree column and a column that cannot hide stay shown.
    if (found == columns.begin() || found == columns.end() || !found->canHide)
        return;
    const int logical = int(found - columns.begin());
    const bool hide = !m_header->isSectionHidden(logical);
    if (hide)
        m_widths[std::size_t(logical)] = m_header->sectionSize(logical);
    m_clamping = true;
    m_header->setSectionHidden(logical, hide);
    if (!hide)
        m_header->resizeSection(logical, m_widths[std::size_t(logical)]);
    m_clamping = false;
    fitFirstColumn();
    QStringList hidden;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int index = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(index))
            hidden.append(columns[std::size_t(index)].id);
    }
    m_settings.set(QStringLiteral("hidden.") + tableID, hidden);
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
    if (!menuProvider)
        return nullptr;
    return menuProvider(selectedNodes());
}

void GridTableController::doubleClicked(const QModelIndex &index)
{
    const NodePtr n = m_model->nodePtr(index);
    if (!n)
        return;
    if (n->kind == GridNode::Kind::row) {
        if (onDoubleClick)
            onDoubleClick(n);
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
    if (onSelection)
        onSelection(nodes);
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
    if (onSelection)
        onSelection(nodes);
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

void GridTableController::startFades()
{
    // Only nodes of the new tree stay: the others are released once the update ends.
    const MonoTime now = m_clock.monotonic();
    if (m_fades) {
        for (const GridNode *n : m_inserted)
            m_fadeStart[n] = now;
    }
    std::erase_if(m_fadeStart, [&](const auto &entry) { return !wasAdopted(entry.first); });
    if (!m_fadeStart.empty() && !m_fadeTimer->isActive())
        m_fadeTimer->start();
}

double GridTableController::rowOpacity(const GridNode *node) const
{
    if (m_fadeStart.empty())
        return 1;
    const auto found = m_fadeStart.find(node);
    if (found == m_fadeStart.end())
        return 1;
    const double elapsed = std::chrono::duration<double>(m_clock.monotonic() - found->second).count();
    return std::clamp(elapsed / std::chrono::duration<double>(kFade).count(), 0.0, 1.0);
}

void GridTableController::fadeTick()
{
    // Repaints only the fading rows that are on screen; a row that ends its fade is painted once more, opaque.
    if (!m_outline) {
        m_fadeStart.clear();
        m_fadeTimer->stop();
        return;
    }
    // The rows on screen are looked up among the fading ones, not the other way round: after a burst of processes
    // tens of thousands fade at once, and placing a row the view doesn't show costs a walk over the rows above it.
    const MonoTime now = m_clock.monotonic();
    const QRect viewport = m_outline->viewport()->rect();
    QRegion dirty;
    for (QModelIndex index = topRow(); index.isValid(); index = m_outline->indexBelow(index)) {
        QRect row = m_outline->visualRect(index);
        if (row.top() >= viewport.height())
            break;
        if (m_fadeStart.contains(GridItemModel::node(index))) {
            row.setLeft(0);
            row.setRight(viewport.right());
            dirty += row;
        }
    }
    std::erase_if(m_fadeStart, [&](const auto &entry) { return now - entry.second >= kFade; });
    PeakCapacity::fitTable(m_fadeStart);
    if (!dirty.isEmpty())
        m_outline->viewport()->update(dirty);
    if (m_fadeStart.empty())
        m_fadeTimer->stop();
}

} // namespace corvint
