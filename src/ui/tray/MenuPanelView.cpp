/*
 * Builds the panel's widget tree once in the constructor and reuses it for every later update.
 * refresh() reads the model's snapshot and histories, sets the tiles' texts, and for each chart
 * fills a fresh LiveChart value and applies it to the view; then it updates the top list and the
 * key text of the first row. refreshTop() compares the group ids the slots hold with the new
 * ranking, works out how far each moved row has to travel, refills the slots and starts the slide.
 * A slide moves widgets away from the places the layout gave them, so a running one must be
 * brought home before positions are read again.
 */
#include "ui/tray/MenuPanelView.h"

#include "core/Format.h"
#include "model/AppModel.h"
#include "model/LiveFeed.h"
#include "model/RankTop.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/Keys.h"
#include "ui/kit/LiveChart.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/FigureText.h"
#include "ui/shared/LiveSeries.h"
#include "ui/tray/MenuRow.h"
#include "ui/tray/PanelTopRow.h"
#include "ui/tray/SmallTile.h"
#include "ui/tray/Tile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace corvint {

namespace {

// The panel's fixed width in px; the tiles share what the constructor's 10 px margins leave of it,
// 320.
constexpr int kWidth = 340;

// The panel's hairline between the list and the rows.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is resolved at each paint rather than stored, so a change of palette needs
        // nothing but a repaint.
        painter.fillRect(rect(), DS::hairline().resolve(this));
    }
};

// One half of the CPU/Memory picker. It is announced as a radio button because the constructor
// puts both halves in an exclusive group, where exactly one stays checked.
QToolButton *choice(const QString &title, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    Accessibility::setRole(button, QAccessible::RadioButton);
    button->setText(title);
    button->setCheckable(true);
    button->setFont(uiFont(11));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// The settings the panel's charts have in common. Callers add the values and, where they need it,
// a scale or a second series, and may override what is set here: the CPU chart widens the line to
// 1.6, and the memory chart changes its colour under pressure.
LiveChart baseChart(const AppModel &model)
{
    LiveChart chart;
    chart.capacity = 60;
    chart.showsDot = true;
    chart.bottomCorners = 0;
    // The stamp and interval come from the model and not from the single chart, so all charts
    // filled in one refresh() carry the same ones.
    chart.stamp = LiveSeries::stamp(model.history(), model.snapshot().time);
    chart.interval = LiveSeries::interval(model.speed());
    chart.lineWidth = 1.3;
    chart.color = DynamicColor::accent();
    return chart;
}

} // namespace

MenuPanelView::MenuPanelView(AppModel &model, LiveFeed &feed, MenuPanelActions actions, QWidget *parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions))
{
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    // CPU
    auto *cpu = new Tile(6, this);
    auto *cpuHeader = new QHBoxLayout;
    cpuHeader->setContentsMargins(0, 0, 0, 0);
    auto *cpuTitle =
        new FitLabel(QStringLiteral("CPU"), uiFont(12, QFont::DemiBold), DynamicColor::secondaryLabel(), cpu);
    cpuTitle->setMinimumScale(1);
    m_cpuValue = new FitLabel({}, withMonospacedDigits(uiFont(20, QFont::DemiBold)), DynamicColor::label(), cpu);
    m_cpuValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cpuValue->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    cpuHeader->addWidget(cpuTitle, 0, Qt::AlignBottom);
    cpuHeader->addWidget(m_cpuValue, 1);
    cpu->content()->addLayout(cpuHeader);
    m_cpuChart = new LiveChartView(cpu);
    m_cpuChart->setFixedHeight(44);
    cpu->content()->addWidget(m_cpuChart);
    auto *cpuFooter = new QHBoxLayout;
    cpuFooter->setContentsMargins(0, 0, 0, 0);
    cpuFooter->setSpacing(12);
    const QFont small = withMonospacedDigits(uiFont(11));
    m_cpuUser = new FitLabel({}, small, DynamicColor::secondaryLabel(), cpu);
    m_cpuSystem = new FitLabel({}, small, DynamicColor::secondaryLabel(), cpu);
    m_processes = new FitLabel({}, small, DynamicColor::secondaryLabel(), cpu);
    m_processes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (FitLabel *label : {m_cpuUser, m_cpuSystem, m_processes})
        label->setMinimumScale(1);
    cpuFooter->addWidget(m_cpuUser);
    cpuFooter->addWidget(m_cpuSystem);
    cpuFooter->addStretch(1);
    cpuFooter->addWidget(m_processes);
    cpu->content()->addLayout(cpuFooter);
    column->addWidget(cpu);

    // Memory | Disk, Network | GPU, in equal halves.
    Accessibility::setRole(cpu, QAccessible::Grouping);
    cpu->setAccessibleName(QStringLiteral("CPU"));
    m_memory = new SmallTile(QStringLiteral("Memory"), this);
    m_disk = new SmallTile(QStringLiteral("Disk"), this);
    m_network = new SmallTile(QStringLiteral("Network"), this);
    m_gpu = new SmallTile(QStringLiteral("GPU"), this);
    // Equal stretch gives both tiles of a row the same width: 340 less two margins of 10 and a gap
    // of 8 leaves 312, so 156 px each, as long as neither tile's minimum width is larger.
    for (auto pair : {std::pair{m_memory, m_disk}, std::pair{m_network, m_gpu}}) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(pair.first, 1);
        row->addWidget(pair.second, 1);
        column->addLayout(row);
    }

    // Using the most
    m_topTile = new Tile(2, this);
    Accessibility::setRole(m_topTile, QAccessible::List);
    m_topTile->setAccessibleName(QStringLiteral("Using the most"));
    auto *topHeader = new QHBoxLayout;
    topHeader->setContentsMargins(0, 0, 0, 4);
    auto *topTitle = new FitLabel(QStringLiteral("Using the most"), uiFont(12, QFont::DemiBold),
                                  DynamicColor::secondaryLabel(), m_topTile);
    topTitle->setMinimumScale(1);
    topHeader->addWidget(topTitle, 1);
    m_byCpu = choice(QStringLiteral("CPU"), m_topTile);
    m_byMemory = choice(QStringLiteral("Memory"), m_topTile);
    auto *picker = new QButtonGroup(m_topTile);
    picker->setExclusive(true);
    picker->addButton(m_byCpu);
    picker->addButton(m_byMemory);
    // Matches the initial m_topBy. The buttons' signals aren't connected yet, so this doesn't
    // refresh the list.
    m_byCpu->setChecked(true);
    topHeader->addWidget(m_byCpu);
    topHeader->addWidget(m_byMemory);
    topHeader->setSpacing(0);
    m_topTile->content()->addLayout(topHeader);
    // The loop variable is a reference to the pointer, so the assignment fills m_slots itself. The
    // rows are created once; a slot without a group stays in the layout as an empty row.
    for (PanelTopRow *&slot : m_slots) {
        slot = new PanelTopRow(model, m_topTile);
        m_topTile->content()->addWidget(slot);
    }
    // The rows keep their places in the layout; while ranks change, each is drawn on its way there.
    m_reorder = new QVariantAnimation(this);
    m_reorder->setStartValue(0.0);
    m_reorder->setEndValue(1.0);
    m_reorder->setDuration(DS::spring().durationMs());
    m_reorder->setEasingCurve(DS::spring().curve());
    connect(m_reorder, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { placeSliding(value.toDouble()); });
    connect(m_reorder, &QVariantAnimation::finished, this, [this] {
        // Puts the rows exactly at home, whatever value the curve gave last, and then forgets
        // them, so that later values of the animation have nothing to move.
        placeSliding(1);
        m_sliding.clear();
    });
    // Connected to clicked, which setChecked() doesn't emit, so the setChecked() call inside
    // setTopBy() can't lead back here.
    connect(m_byCpu, &QAbstractButton::clicked, this, [this] { setTopBy(TopMetric::cpu); });
    connect(m_byMemory, &QAbstractButton::clicked, this, [this] { setTopBy(TopMetric::memory); });
    column->addWidget(m_topTile);

    auto *divider = new QHBoxLayout;
    divider->setContentsMargins(4, 2, 4, 0);
    divider->addWidget(new Divider(this));
    column->addLayout(divider);

    auto *rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The rows take their actions from m_actions, since the constructor's parameter has been moved
    // from by now. An empty action makes MenuRow disable itself.
    m_open = new MenuRow(QStringLiteral("Open Corvint"), m_actions.openMain, this);
    m_settings = new MenuRow(QStringLiteral("Settings\u2026"), m_actions.openSettings, this);
    m_quit = new MenuRow(QStringLiteral("Quit Corvint"), m_actions.quit, this);
    m_quit->setShortcut(Keys::text(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    rows->addWidget(m_open);
    rows->addWidget(m_settings);
    rows->addWidget(m_quit);
    column->addLayout(rows);

    connect(&feed, &LiveFeed::changed, this, &MenuPanelView::refresh);
    // What the model publishes between ticks, while the panel shows it.
    const auto whileShown = [this] {
        // Skipping while hidden loses nothing lasting: refresh() reads the model's present state
        // each time, not the change that was signalled.
        if (isVisible())
            refresh();
    };
    connect(&model, &AppModel::hotkeyEnabledChanged, this, whileShown);
    connect(&model, &AppModel::speedChanged, this, whileShown);
    connect(&model, &AppModel::efficientKeysChanged, this, whileShown);
    connect(&model, &AppModel::efficientPidsChanged, this, whileShown);
    connect(&model, &AppModel::efficientMembersChanged, this, whileShown);
    // Fills the tiles before the first showing. shortcutAvailable can't have been set by the
    // caller yet, so it counts as available here; a value set later takes effect at the next
    // refresh().
    refresh();
}

// Serves both the clicks and calls from code. A click has already checked its button, and for
// other callers the setChecked() keeps the picker in step with m_topBy. A new metric usually
// changes the ranks, and the rows then slide as they do after a tick.
void MenuPanelView::setTopBy(TopMetric metric)
{
    m_topBy = metric;
    (metric == TopMetric::cpu ? m_byCpu : m_byMemory)->setChecked(true);
    refreshTop();
}

GroupFigure MenuPanelView::figureOf(TopMetric metric)
{
    return metric == TopMetric::cpu ? GroupFigure::cpu : GroupFigure::memory;
}

std::vector<ProcessGroup> MenuPanelView::topGroups(const std::vector<ProcessGroup> &groups, TopMetric metric)
{
    std::vector<ProcessGroup> top;
    // The ranked list is a temporary that lives until the loop ends, so its groups can be moved
    // out instead of copied.
    for (RankedGroup &ranked :
         rankTop(groups, [figure = figureOf(metric)](const ProcessGroup &g) { return g.figure(figure); }))
        top.push_back(std::move(ranked.group));
    return top;
}

std::vector<double> MenuPanelView::networkSeries(const Histories &history, const SystemStats &system, bool send)
{
    const std::map<QString, History> &series = send ? history.netSend : history.netReceive;
    // Pointers into the history's own vectors, which avoids copying each series; they are used
    // only within this call, while the history stays in place.
    std::vector<const std::vector<double> *> listed;
    for (const NetworkInterfaceStats &network : system.networks) {
        // An interface the snapshot lists but the history has no series for is passed over, so it
        // adds nothing to the sum.
        if (const auto found = series.find(network.bsdName); found != series.end())
            listed.push_back(&found->second.values);
    }
    return LiveSeries::newestAlignedSum(listed);
}

// Brings every part up to date from the model, without keeping figures of its own between calls.
// It may be called at any time, shown or hidden; only the slide of the top rows depends on
// visibility.
void MenuPanelView::refresh()
{
    const SystemStats &system = m_model.snapshot().system;
    const Histories &history = m_model.history();

    m_cpuValue->setText(Format::percent(system.cpu.total));
    m_cpuUser->setText(QStringLiteral("User ") + Format::percent(system.cpu.user));
    m_cpuSystem->setText(QStringLiteral("System ") + Format::percent(system.cpu.system));
    m_processes->setText(Format::count(system.processCount, QStringLiteral("process"), QStringLiteral("processes")));
    LiveChart cpu = baseChart(m_model);
    cpu.values = history.cpu.values;
    cpu.top = LiveSeries::cappedTop(cpu.values);
    cpu.lineWidth = 1.6;
    cpu.apply(*m_cpuChart);

    const MemoryStats &memory = system.memory;
    // One flag drives the tile's text, its emphasis and the chart's colour, so they change
    // together: level 3 still reads "of" and the total, level 4 reads "Pressure high".
    const bool pressed = memory.pressureLevel >= 4;
    m_memory->set(Format::bytes(memory.used()),
                  pressed ? QStringLiteral("Pressure high")
                          : QStringLiteral("of ") + FigureText::memoryTotal(memory.total),
                  pressed);
    LiveChart memoryChart = baseChart(m_model);
    memoryChart.values = history.memory.values;
    // A fixed top, so the memory curve's scale doesn't move with its values.
    memoryChart.top = 1;
    if (pressed)
        memoryChart.color = DS::critical();
    memoryChart.apply(*m_memory->chart());

    const DiskStats &disk = system.disk;
    // The large figure is reading and writing together, as is the chart, while the line below it
    // gives reading alone. With 3 MB/s read and 1 MB/s written, the figure stands for 4 and the
    // detail for 3.
    m_disk->set(Format::throughput(disk.readRate + disk.writeRate),
                QStringLiteral("Read ") + Format::throughput(disk.readRate), false);
    LiveChart diskChart = baseChart(m_model);
    diskChart.values = LiveSeries::elementwiseSum(history.diskRead.values, history.diskWrite.values);
    diskChart.floor = 1048576;
    diskChart.apply(*m_disk->chart());

    m_network->set(Format::bitrate(system.networkSendRate() + system.networkReceiveRate()),
                   QStringLiteral("Down ") + Format::bitrate(system.networkReceiveRate()), false);
    LiveChart networkChart = baseChart(m_model);
    // Receiving is the first series and sending the second, drawn apart, although the tile's
    // figure is their sum.
    networkChart.values = networkSeries(history, system, false);
    networkChart.floor = 65536;
    networkChart.second = networkSeries(history, system, true);
    // A function rather than a finished colour: the accent is looked up for the palette it is
    // resolved with, and then made 55% opaque to set sending apart from receiving.
    networkChart.secondColor = DynamicColor([](bool dark, const QPalette &palette) {
        QColor color = DynamicColor::accent().resolve(dark, palette);
        color.setAlphaF(0.55f);
        return color;
    });
    networkChart.apply(*m_network->chart());

    const GPUStats &gpu = system.gpu;
    m_gpu->set(Format::percent(gpu.utilization), QStringLiteral("Graphics memory ") + Format::bytes(gpu.memoryInUse),
               false);
    LiveChart gpuChart = baseChart(m_model);
    gpuChart.values = history.gpu.values;
    gpuChart.top = LiveSeries::cappedTop(gpuChart.values);
    gpuChart.apply(*m_gpu->chart());

    refreshTop();

    const bool shortcut = m_model.hotkeyEnabled() && (!shortcutAvailable || shortcutAvailable());
    // No value hides the key text, so the row doesn't promise a shortcut that is switched off or
    // can't exist on this desktop.
    m_open->setShortcut(shortcut ? std::optional(Keys::text(Keys::globalShortcut())) : std::nullopt);
}

// Collects the stops for the arrow keys from top to bottom. Slots without a group and rows without
// an action are left out, so the focus can't land on an empty or dimmed row.
std::vector<QWidget *> MenuPanelView::walkableRows() const
{
    std::vector<QWidget *> rows;
    for (PanelTopRow *row : m_slots)
        if (row->group())
            rows.push_back(row);
    for (MenuRow *row : {m_open, m_settings, m_quit})
        if (row->isEnabled())
            rows.push_back(row);
    return rows;
}

void MenuPanelView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Other keys go to the base class, which leaves them unaccepted, so they travel on to the
    // parent widget.
    if (key != Qt::Key_Up && key != Qt::Key_Down) {
        QWidget::keyPressEvent(event);
        return;
    }
    const std::vector<QWidget *> rows = walkableRows();
    if (rows.empty())
        return;
    QWidget *focus = QApplication::focusWidget();
    // A focused button inside a top row counts as that row, so an arrow key leaves from there to
    // the neighbouring row.
    const auto at = std::find_if(rows.begin(), rows.end(),
                                 [focus](QWidget *row) { return focus && (row == focus || row->isAncestorOf(focus)); });
    std::ptrdiff_t index = 0;
    // With the focus outside the rows, Down enters at the first and Up at the last. Otherwise the
    // step stops at the ends and doesn't wrap: with eight rows, Down on index 7 gives 8, which is
    // clamped back to 7.
    if (at == rows.end())
        index = key == Qt::Key_Down ? 0 : static_cast<std::ptrdiff_t>(rows.size()) - 1;
    else
        index = std::clamp<std::ptrdiff_t>((at - rows.begin()) + (key == Qt::Key_Down ? 1 : -1), 0,
                                           static_cast<std::ptrdiff_t>(rows.size()) - 1);
    rows[static_cast<std::size_t>(index)]->setFocus(key == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Works in a fixed order: bring running rows home, note which group each slot shows, measure the
// moves, then refill the slots. Measuring after the refill would compare the new ranking with
// itself and find no moves.
void MenuPanelView::refreshTop()
{
    const std::shared_ptr<const std::vector<RankedGroup>> ranked = m_model.top(figureOf(m_topBy));
    const std::vector<RankedGroup> &top = *ranked;
    // A change of ranks while rows are on their way: they go home first, and the new moves start from there.
    if (m_reorder->state() == QAbstractAnimation::Running) {
        // Stopping before the end doesn't emit finished, so the rows are put home by hand. Without
        // that, pos() below would take a halfway point for the row's home.
        m_reorder->stop();
        placeSliding(1);
    }
    std::array<QString, 5> before;
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        before[i] = m_slots[i]->group() ? m_slots[i]->group()->id : QString();
    std::vector<Slide> offsets;
    for (std::size_t i = 0; i < top.size() && i < m_slots.size(); ++i) {
        // Only a group that was already listed in another slot slides; a newcomer or a group that
        // kept its place appears where it belongs. The offset is old y minus new y: a group rising
        // from a slot at y 90 to one at y 30 gets +60 and so starts 60 px below its new home.
        const auto was = std::find(before.begin(), before.end(), top[i].group.id);
        if (was != before.end() && was != before.begin() + static_cast<std::ptrdiff_t>(i))
            offsets.push_back(
                {m_slots[i], m_slots[i]->pos(), m_slots[std::size_t(was - before.begin())]->y() - m_slots[i]->y()});
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (i < top.size()) {
            const ProcessGroup &group = top[i].group;
            // This shared pointer points at one group but shares ownership of the whole ranked
            // list, so the group stays valid in the row after the model moves on to a newer list,
            // without being copied.
            m_slots[i]->setGroup(std::shared_ptr<const ProcessGroup>(ranked, &group),
                                 m_topBy == TopMetric::memory ? Format::bytes(group.memory())
                                                              : Format::percent(group.cpu()));
        } else {
            m_slots[i]->setGroup(nullptr, {});
        }
    }
    // A hidden panel skips the slide; its rows already stand at home.
    if (!offsets.empty() && isVisible())
        slide(std::move(offsets));
}

void MenuPanelView::slide(std::vector<Slide> offsets)
{
    m_reorder->stop();
    m_sliding = std::move(offsets);
    m_reorder->start();
    // Puts the rows at their old places at once, so they can't be painted at their new ones first;
    // valueChanged comes only when the value differs from the last.
    placeSliding(0);
}

void MenuPanelView::placeSliding(double progress)
{
    // The offset shrinks as progress grows: from +60, the row is 60 px below home at 0, 30 at 0.5
    // and level with it at 1. A curve value above 1 carries it past: 1.1 gives 6 px above.
    for (const Slide &s : m_sliding)
        s.slot->move(s.home.x(), s.home.y() + static_cast<int>(std::lround(s.offset * (1 - progress))));
}

} // namespace corvint
