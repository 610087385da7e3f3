/*
 * Shows a column of resource tiles beside the detail pane of the selected one. Clicks and arrow
 * keys end in select(), which stores the selection and calls refresh(), the one place where
 * widgets are brought in line with the model. A refresh first computes the tile contents, then
 * updates, adds or drops tiles, and last picks, shows and refreshes the pane. The tile order kept
 * from the previous refresh serves both arrow navigation and the check whether the column has to
 * be laid out again.
 */
#include "ui/pages/performance/PerformanceTaskView.h"

#include "core/Format.h"
#include "model/AppModel.h"
#include "ui/kit/CachedScrollBar.h"
#include "ui/kit/DS.h"
#include "ui/pages/performance/CpuPane.h"
#include "ui/pages/performance/DiskPane.h"
#include "ui/pages/performance/GpuPane.h"
#include "ui/pages/performance/MemoryPane.h"
#include "ui/pages/performance/NetworkPane.h"
#include "ui/shared/FigureText.h"
#include "ui/shared/LiveSeries.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvint {

namespace {

constexpr int kTileColumnWidth = 262;

const std::vector<double> &seriesOf(const std::map<QString, History> &series, const QString &name)
{
    // Static, because the function returns a reference: an interface without history yet needs an
    // empty series that outlives the call.
    static const std::vector<double> none;
    const auto it = series.find(name);
    return it == series.end() ? none : it->second.values;
}

QScrollArea *scroller(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBar(new CachedScrollBar(Qt::Vertical));
    // The page's canvas shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Tab goes to the tiles and switches in it, each named, not to the nameless area around them; the one Tab
    // reaches is scrolled into sight.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area takes ownership of the content and so, through it, of the tiles or panes
    // inside.
    scroll->setWidget(content);
    // setWidget() turns it on.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

PerformanceTaskView::PerformanceTaskView(AppModel &model, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_selection(PerfResource::cpu()),
      m_tileColumn(new QVBoxLayout),
      m_detailColumn(new QVBoxLayout),
      m_cpuTile(new PerfTile),
      m_memoryTile(new PerfTile),
      m_diskTile(new PerfTile),
      m_gpuTile(new PerfTile)
{
    // It covers itself with the canvas: a chart's frame then repaints from here down, not the window and the
    // containers above it too.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *tiles = new QWidget;
    tiles->setLayout(m_tileColumn);
    m_tileColumn->setContentsMargins(12, 12, 12, 12);
    m_tileColumn->setSpacing(4);
    // The stretch stays last and pushes the tiles to the top; refresh() inserts them at indexes
    // before it.
    m_tileColumn->addStretch(1);
    m_tileScroll = scroller(tiles);
    m_tileScroll->setFixedWidth(kTileColumnWidth);
    row->addWidget(m_tileScroll);

    auto *detail = new QWidget;
    detail->setLayout(m_detailColumn);
    m_detailColumn->setContentsMargins(20, 20, 20, 20);
    m_detailColumn->setSpacing(14);
    m_detailColumn->addStretch(1);
    m_detailScroll = scroller(detail);
    row->addWidget(m_detailScroll, 1);

    // The fixed tiles were created before their container existed, so they get their parent here.
    // They enter the layout only at the first refresh().
    for (PerfTile *tile : {m_cpuTile, m_memoryTile, m_diskTile, m_gpuTile}) {
        tile->setParent(tiles);
        watch(tile);
    }
}

PerformanceTaskView::~PerformanceTaskView() = default;

// The order of the entries is the order of the column: network interfaces stand between disk and
// GPU, in the snapshot's order. CPU, memory and GPU are charted against a fixed top of 1.
std::vector<PerfTile::Content> PerformanceTaskView::tiles(const Snapshot &snapshot, const Histories &history)
{
    const SystemStats &s = snapshot.system;
    std::vector<PerfTile::Content> out;
    out.push_back({PerfResource::cpu(), QStringLiteral("CPU"), Format::percent(s.cpu.total), history.cpu.values, 1, 0});
    out.push_back({PerfResource::memory(), QStringLiteral("Memory"),
                   Format::bytes(s.memory.used()) + QStringLiteral(" of ") + FigureText::memoryTotal(s.memory.total),
                   history.memory.values, 1, 0});
    // Rates have no fixed top, so the floor keeps slight activity from filling the chart. A peak
    // of 262144 against the floor of 1048576 reaches at most a quarter of the height.
    out.push_back({PerfResource::disk(), QStringLiteral("Disk"), Format::throughput(s.disk.readRate + s.disk.writeRate),
                   LiveSeries::elementwiseSum(history.diskRead.values, history.diskWrite.values), std::nullopt,
                   1048576});
    for (const NetworkInterfaceStats &n : s.networks) {
        out.push_back(
            {PerfResource::network(n.bsdName), NetworkPane::title(n), Format::bitrate(n.sendRate + n.receiveRate),
             LiveSeries::elementwiseSum(seriesOf(history.netReceive, n.bsdName), seriesOf(history.netSend, n.bsdName)),
             std::nullopt, 65536});
    }
    out.push_back(
        {PerfResource::gpu(), QStringLiteral("GPU"), Format::percent(s.gpu.utilization), history.gpu.values, 1, 0});
    return out;
}

PerfTile *PerformanceTaskView::tileFor(const PerfResource &resource)
{
    switch (resource.kind) {
    case PerfResource::Kind::cpu:
        return m_cpuTile;
    case PerfResource::Kind::memory:
        return m_memoryTile;
    case PerfResource::Kind::disk:
        return m_diskTile;
    case PerfResource::Kind::gpu:
        return m_gpuTile;
    case PerfResource::Kind::network:
        break;
    }
    // For a new name operator[] inserts a null pointer, and the reference lets the new tile be
    // stored straight into the map. Later refreshes find the same tile again, so it keeps its
    // focus and hover.
    auto &tile = m_networkTiles[resource.name];
    if (!tile) {
        tile = new PerfTile(m_tileScroll->widget());
        watch(tile);
    }
    return tile;
}

void PerformanceTaskView::watch(PerfTile *tile)
{
    // The resource is read when the click comes, not when connecting, as set() fills it in later.
    // Call this once per tile, or each click would select twice.
    connect(tile, &QAbstractButton::clicked, this, [this, tile] { select(tile->resource()); });
    connect(tile, &PerfTile::stepped, this, [this, tile](int direction) { step(tile, direction); });
}

// The arrows walk the column as the selection: the next tile takes the focus and shows its pane.
void PerformanceTaskView::step(PerfTile *from, int direction)
{
    const auto at = std::find(m_order.begin(), m_order.end(), from);
    if (at == m_order.end())
        return;
    // The column does not wrap: from the first tile, index 0, a step of -1 gives -1 and is
    // ignored, as is a step past the last.
    const auto index = (at - m_order.begin()) + direction;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(m_order.size()))
        return;
    PerfTile *next = m_order[static_cast<std::size_t>(index)];
    // The reason tells Qt that the focus came by keyboard, in the direction of the step.
    next->setFocus(direction < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    m_tileScroll->ensureWidgetVisible(next, 0, 12);
    select(next->resource());
}

void PerformanceTaskView::refresh()
{
    ++m_refreshes;
    const Snapshot &snapshot = m_model.snapshot();
    const Histories &history = m_model.history();
    // One frame serves the tiles and the pane, so their charts share the same stamp and interval.
    PerfFrame frame;
    frame.stamp = LiveSeries::stamp(history, snapshot.time);
    frame.interval = LiveSeries::interval(m_model.speed());
    frame.speed = m_model.speed();

    const auto contents = tiles(snapshot, history);
    std::vector<PerfTile *> order;
    order.reserve(contents.size());
    for (const PerfTile::Content &content : contents) {
        PerfTile *tile = tileFor(content.resource);
        // Two interfaces never share a name, but a tile is shown once even if they did.
        if (std::find(order.begin(), order.end(), tile) != order.end())
            continue;
        tile->set(content, frame.stamp, frame.interval, content.resource == m_selection);
        order.push_back(tile);
    }
    // Interfaces no longer listed lose their tiles; later deletion, as one may be handling its own click.
    for (auto it = m_networkTiles.begin(); it != m_networkTiles.end();) {
        // Only network tiles are in this map, so the four fixed ones are never dropped. A tile
        // dropped here also makes the order differ from m_order, which is then replaced below and
        // keeps no pointer to it.
        if (std::find(order.begin(), order.end(), it->second) == order.end()) {
            m_tileColumn->removeWidget(it->second);
            it->second->hide();
            it->second->deleteLater();
            it = m_networkTiles.erase(it);
        } else {
            ++it;
        }
    }
    // An ordinary tick leaves the order alone and skips the layout work. Otherwise the tiles are
    // all taken out and put back at 0, 1, 2 and so on, ahead of the stretch.
    if (order != m_order) {
        for (PerfTile *tile : order)
            m_tileColumn->removeWidget(tile);
        for (std::size_t i = 0; i < order.size(); ++i) {
            m_tileColumn->insertWidget(static_cast<int>(i), order[i]);
            order[i]->show();
            // Tab order follows creation unless set, so a tile for a new interface would otherwise
            // come after the GPU tile.
            if (i > 0)
                QWidget::setTabOrder(order[i - 1], order[i]);
        }
        m_order = std::move(order);
    }

    PerfPane *pane = paneFor(snapshot);
    if (pane != m_shown) {
        // The old pane is hidden before the new one shows, so the two never share the column.
        if (m_shown)
            m_shown->hide();
        pane->show();
        m_shown = pane;
        // Only this pane lists processes by their network use, which the sampler then gathers at its full pace, and
        // only the memory pane by their memory, which it then reads again sooner.
        m_model.setNetworkPaneShown(pane == m_network);
        m_model.setMemoryPaneShown(pane == m_memory);
    }
    // Runs on every refresh, also when the pane stays the same; hidden panes are left as they were
    // until selected again.
    pane->refresh(frame);
}

// Takes the member pointer by reference, so the first call fills it and later calls return the
// same pane.
template <class Pane> Pane *PerformanceTaskView::make(Pane *&slot)
{
    if (!slot) {
        slot = new Pane(m_model, m_detailScroll->widget());
        // Hidden explicitly before it enters the layout, which would otherwise show it along with
        // its parent; refresh() decides when it appears.
        slot->hide();
        m_detailColumn->insertWidget(0, slot);
    }
    return slot;
}

PerfPane *PerformanceTaskView::paneFor(const Snapshot &snapshot)
{
    switch (m_selection.kind) {
    case PerfResource::Kind::cpu:
        break;
    case PerfResource::Kind::memory:
        return make(m_memory);
    case PerfResource::Kind::disk:
        return make(m_disk);
    case PerfResource::Kind::gpu:
        return make(m_gpu);
    case PerfResource::Kind::network:
        // One network pane serves all interfaces, so it is aimed at the selected one before each
        // refresh. If the interface is gone, the CPU pane stands in; the selection is kept, so its
        // pane returns once it is listed again.
        for (const NetworkInterfaceStats &n : snapshot.system.networks) {
            if (n.bsdName == m_selection.name) {
                NetworkPane *pane = make(m_network);
                pane->aim(n);
                return pane;
            }
        }
        break;
    }
    return make(m_cpu);
}

void PerformanceTaskView::select(const PerfResource &resource)
{
    // Copied before refreshing: the argument may refer to a tile's own resource, which refresh()
    // writes to.
    m_selection = resource;
    refresh();
}

std::vector<PerfTile *> PerformanceTaskView::tileWidgets() const
{
    return m_order;
}

void PerformanceTaskView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The opaque paint attribute promises that every pixel is drawn here, so the canvas must fill
    // the whole rectangle.
    painter.fillRect(rect(), DS::canvas().resolve(this));
    // The line takes the last half pixel of the tile column, from 261.5 to 262, and shows through
    // the transparent scroll area.
    painter.fillRect(QRectF(kTileColumnWidth - 0.5, 0, 0.5, height()), DS::hairline().resolve(this));
}

} // namespace corvint
