/*
 * Shows memory in use over time, what it is made up of, and a smaller chart of memory pressure.
 * The constructor lays the widgets out once, and refresh() passes one snapshot to the headline,
 * bar and stats while the two charts draw from the model's histories. The pressure level drives
 * the wording, the headline's flag and the small chart's colour, and these share the same cut-off
 * at 4. Stats are filled by index, in the order of the constructor's labels.
 */
#include "ui/pages/performance/MemoryPane.h"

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
#include "ui/pages/performance/MemoryBar.h"
#include "ui/pages/performance/PaneHeader.h"
#include "ui/pages/performance/ScaledChart.h"
#include "ui/pages/performance/Stat.h"
#include "ui/pages/performance/TopApps.h"
#include "ui/shared/FigureText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace corvint {

MemoryPane::MemoryPane(AppModel &model, QWidget *parent)
    : PerfPane(model, parent),
      m_figure(new BigFigure),
      m_chart(new ScaledChart(170)),
      m_bar(new MemoryBar),
      m_pressure(new LiveChartView)
{
    cardColumn()->addWidget(m_figure);
    m_chart->setAccessibleName(QStringLiteral("Memory chart"));
    cardColumn()->addWidget(m_chart);
    cardColumn()->addWidget(m_bar);
    FlowRow *row = addStatRow();
    for (const char *label : {"Pressure", "Available", "Swap used"}) {
        auto *stat = new Stat(QString::fromLatin1(label));
        m_stats.push_back(stat);
        row->addWidget(stat);
    }
    auto *pressure = new QVBoxLayout;
    pressure->setSpacing(4);
    pressure->addWidget(new FitLabel(QStringLiteral("Memory pressure"), uiFont(11), DynamicColor::secondaryLabel()));
    Accessibility::setRole(m_pressure, QAccessible::Chart);
    m_pressure->setAccessibleName(QStringLiteral("Memory pressure chart"));
    m_pressure->setFixedHeight(44);
    pressure->addWidget(m_pressure);
    cardColumn()->addLayout(pressure);

    // The list's figures are doubles, so wholeBytes() converts them before they are formatted as a
    // byte count.
    setTopApps(new TopApps(
        model, QStringLiteral("Using the most memory"), GroupFigure::memory,
        [](double v) { return Format::bytes(wholeBytes(v)); }, 0.25));
}

QString MemoryPane::pressureText(std::int64_t level)
{
    // Levels 2 and 3 both read "Rising". The 4 below must stay in step with the tests in
    // refresh(), or the word and the warning colour would disagree.
    if (level < 2)
        return QStringLiteral("Normal");
    if (level < 4)
        return QStringLiteral("Rising");
    return QStringLiteral("High");
}

void MemoryPane::refresh(const PerfFrame &frame)
{
    const MemoryStats &m = m_model.snapshot().system.memory;
    const Histories &history = m_model.history();
    const QString total = FigureText::memoryTotal(m.total);
    header()->set(QStringLiteral("Memory"), total + QStringLiteral(" installed"));
    // For a whole-number level, above 3 is the same as 4 or more, the point where pressureText()
    // says "High".
    m_figure->set(Format::bytes(m.used()), QStringLiteral("in use"), m.pressureLevel > 3);

    ScaledChart::Data data;
    data.values = history.memory.values;
    data.stamp = frame.stamp;
    // The history is plotted as a share from 0 to 1, so the axis is fixed and doesn't follow the
    // peak.
    data.top = 1;
    data.interval = frame.interval;
    // The top stands for the installed memory.
    data.label = [total](double) { return total; };
    data.valueLabel = [](double v) { return Format::percent(v); };
    data.speed = frame.speed;
    m_chart->set(data);
    m_bar->setStats(m);

    m_stats[0]->setValue(pressureText(m.pressureLevel));
    m_stats[1]->setValue(Format::bytes(m.available()));
    m_stats[2]->setValue(Format::bytes(m.swapUsed));

    LiveChart pressure;
    pressure.values = history.pressure.values;
    pressure.stamp = frame.stamp;
    pressure.color = m.pressureLevel < 4 ? DynamicColor::accent() : DS::critical();
    pressure.top = 1;
    pressure.floor = 0;
    pressure.interval = frame.interval;
    pressure.capacity = 60;
    pressure.lineWidth = 1.3;
    pressure.showsDot = true;
    pressure.bottomCorners = 0;
    pressure.apply(*m_pressure);
    // Set only when the wording changes: a move from level 2 to 3 leaves the description alone.
    if (const QString level = pressureText(m.pressureLevel); m_pressure->accessibleDescription() != level)
        m_pressure->setAccessibleDescription(level);

    // A quarter of the installed memory is the scale, so 16 GiB gives 4 GiB. Raising a total of 0
    // to 1 keeps it above zero, at the same 0.25 the constructor passes.
    topApps()->setScale(static_cast<double>(std::max<std::uint64_t>(m.total, 1)) / 4);
    topApps()->refresh();
}

} // namespace corvint
