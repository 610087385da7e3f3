#include "ui/pages/performance/CpuPane.h"

#include "core/Format.h"
#include "model/AppModel.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/FlowRow.h"
#include "ui/kit/LiveChart.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/UiFont.h"
#include "ui/pages/performance/BigFigure.h"
#include "ui/pages/performance/PaneHeader.h"
#include "ui/pages/performance/ScaledChart.h"
#include "ui/pages/performance/Stat.h"
#include "ui/pages/performance/TopApps.h"
#include "ui/shared/LiveSeries.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvint {

namespace {

// A core's chart sits on a rounded plate of the canvas colour.
class CorePlate : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::canvas().resolve(this));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

QPushButton *segment(const QString &text)
{
    auto *button = new QPushButton(text);
    // One of two: the arrow keys move between them, and choose as they move.
    button->setCheckable(true);
    Accessibility::setRole(button, QAccessible::RadioButton);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

CpuPane::CpuPane(AppModel &model, QWidget *parent)
    : PerfPane(model, parent),
      m_figure(new BigFigure),
      m_overallButton(segment(QStringLiteral("Overall"))),
      m_eachCoreButton(segment(QStringLiteral("Each Core"))),
      m_overall(new ScaledChart(220)),
      m_grid(new QWidget),
      m_gridLayout(new QGridLayout(m_grid))
{
    auto *top = new QHBoxLayout;
    top->addWidget(m_figure, 0, Qt::AlignBottom);
    top->addStretch(1);
    auto *picker = new QHBoxLayout;
    picker->setSpacing(0);
    picker->addWidget(m_overallButton);
    picker->addWidget(m_eachCoreButton);
    top->addLayout(picker);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(m_overallButton);
    group->addButton(m_eachCoreButton);
    connect(m_overallButton, &QAbstractButton::clicked, this, [this] { m_model.setCpuShowsCores(false); });
    connect(m_eachCoreButton, &QAbstractButton::clicked, this, [this] { m_model.setCpuShowsCores(true); });
    cardColumn()->addLayout(top);
    m_overall->setAccessibleName(QStringLiteral("CPU chart"));
    cardColumn()->addWidget(m_overall);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(10);
    m_gridLayout->setVerticalSpacing(10);
    cardColumn()->addWidget(m_grid);
    m_grid->hide();

    FlowRow *row = addStatRow();
    for (const char *label : {"User", "System", "Processes", "Threads", "Up for", "Cores"}) {
        auto *stat = new Stat(QString::fromLatin1(label));
        m_stats.push_back(stat);
        row->addWidget(stat);
    }

    setTopApps(new TopApps(
        model, QStringLiteral("Using the most CPU"), GroupFigure::cpu, [](double v) { return Format::percent(v); },
        0.5));
}

int CpuPane::columns(int cores)
{
    return cores > 8 ? 4 : std::max(cores / 2, 2);
}

QString CpuPane::coreLabel(const CPUStats &cpu, int index, double last)
{
    const bool efficient = index >= 0 && static_cast<std::size_t>(index) < cpu.coreKinds.size() &&
                           cpu.coreKinds[static_cast<std::size_t>(index)] == CPUStats::CoreKind::efficiency;
    return QStringLiteral("%1 core %2  %3")
        .arg(efficient ? QStringLiteral("Efficiency") : QStringLiteral("Performance"))
        .arg(index + 1)
        .arg(Format::percent(last));
}

QString CpuPane::coresText(const CPUStats &cpu)
{
    if (cpu.efficiencyCores >= 1)
        return QStringLiteral("%1 performance, %2 efficiency").arg(cpu.performanceCores).arg(cpu.efficiencyCores);
    return QString::number(cpu.perCore.size());
}

bool CpuPane::showsCores() const
{
    return !m_grid->isHidden();
}

std::vector<QString> CpuPane::coreLabels() const
{
    std::vector<QString> labels;
    for (const Cell &cell : m_cells)
        labels.push_back(cell.label->text());
    return labels;
}

void CpuPane::bring(Cell &cell)
{
    cell.waiting = false;
    cell.next.apply(*cell.chart);
    cell.label->setText(cell.nextLabel);
}

int CpuPane::cellsWaiting() const
{
    return static_cast<int>(std::count_if(m_cells.begin(), m_cells.end(), [](const Cell &c) { return c.waiting; }));
}

bool CpuPane::eventFilter(QObject *watched, QEvent *event)
{
    // A cell scrolled into view is painted before its chart and label: they take its latest figures first.
    if (event->type() == QEvent::Paint) {
        for (Cell &cell : m_cells) {
            if (cell.widget == watched) {
                if (cell.waiting)
                    bring(cell);
                break;
            }
        }
    }
    return PerfPane::eventFilter(watched, event);
}

std::vector<LiveChartView *> CpuPane::coreCharts() const
{
    std::vector<LiveChartView *> charts;
    for (const Cell &cell : m_cells)
        charts.push_back(cell.chart);
    return charts;
}

void CpuPane::layOutCores(int cores)
{
    const int cols = columns(cores);
    if (static_cast<int>(m_cells.size()) == cores && cols == m_gridColumns)
        return;
    while (static_cast<int>(m_cells.size()) > cores) {
        delete m_cells.back().widget;
        m_cells.pop_back();
    }
    while (static_cast<int>(m_cells.size()) < cores) {
        auto *widget = new QWidget(m_grid);
        widget->installEventFilter(this);
        auto *column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *plate = new CorePlate(widget);
        plate->setFixedHeight(70);
        plate->setMinimumWidth(10);
        auto *plateLayout = new QVBoxLayout(plate);
        plateLayout->setContentsMargins(0, 0, 0, 0);
        auto *chart = new LiveChartView(plate);
        plateLayout->addWidget(chart);
        auto *label = new FitLabel(QString(), withMonospacedDigits(uiFont(11)), DynamicColor::secondaryLabel(), widget);
        column->addWidget(plate);
        column->addWidget(label);
        m_cells.push_back({widget, chart, label, {}, {}, false});
    }
    for (const Cell &cell : m_cells)
        m_gridLayout->removeWidget(cell.widget);
    for (int i = 0; i < cores; ++i)
        m_gridLayout->addWidget(m_cells[static_cast<std::size_t>(i)].widget, i / cols, i % cols);
    for (int c = 0; c < 8; ++c)
        m_gridLayout->setColumnStretch(c, c < cols ? 1 : 0);
    m_gridColumns = cols;
}

void CpuPane::refresh(const PerfFrame &frame)
{
    const Snapshot &snapshot = m_model.snapshot();
    const Histories &history = m_model.history();
    const CPUStats &cpu = snapshot.system.cpu;
    header()->set(QStringLiteral("CPU"), cpu.model);
    m_figure->set(Format::percent(cpu.total), QStringLiteral("in use"), false);
    const bool cores = m_model.cpuShowsCores();
    m_overallButton->setChecked(!cores);
    m_eachCoreButton->setChecked(cores);

    const bool grid = cores && !history.perCore.empty();
    if (grid) {
        const int n = static_cast<int>(history.perCore.size());
        layOutCores(n);
        for (int i = 0; i < n; ++i) {
            const History &series = history.perCore[static_cast<std::size_t>(i)];
            Cell &cell = m_cells[static_cast<std::size_t>(i)];
            LiveChart &chart = cell.next;
            chart.values = series.values;
            chart.stamp = frame.stamp;
            chart.color = DynamicColor::accent();
            chart.top = 1;
            chart.floor = 0;
            chart.interval = frame.interval;
            chart.capacity = 60;
            chart.lineWidth = 1.3;
            chart.showsDot = false;
            chart.bottomCorners = 0;
            cell.nextLabel = coreLabel(cpu, i, series.last());
            // Like a lazily built grid, a cell scrolled out of view does no work until it is drawn again: with
            // many cores most of the grid is out of view, and each chart's redraw is the costly part of a tick.
            cell.waiting = cell.widget->isVisible() && cell.widget->visibleRegion().isEmpty();
            if (!cell.waiting)
                bring(cell);
        }
    } else {
        ScaledChart::Data data;
        data.values = history.cpu.values;
        data.stamp = frame.stamp;
        data.top = LiveSeries::cappedTop(history.cpu.values);
        data.interval = frame.interval;
        data.label = [](double v) { return Format::percent(v); };
        data.speed = frame.speed;
        m_overall->set(data);
    }
    m_grid->setVisible(grid);
    m_overall->setVisible(!grid);

    const SystemStats &system = snapshot.system;
    const QString values[] = {
        Format::percent(cpu.user),           Format::percent(cpu.system), QString::number(system.processCount),
        QString::number(system.threadCount), Format::age(system.uptime),  coresText(cpu),
    };
    for (std::size_t i = 0; i < m_stats.size(); ++i)
        m_stats[i]->setValue(values[i]);
    topApps()->refresh();
}

} // namespace corvint
