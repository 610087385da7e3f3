/*
 * Shows how busy the GPU is now and over time, with its stats and heaviest users. Widgets are made
 * once in the constructor and refilled by refresh() from the model's snapshot and history. Stats
 * are addressed by index in the order of the constructor's label list, so the two must change
 * together.
 */
#include "ui/pages/performance/GpuPane.h"

#include "core/Format.h"
#include "model/AppModel.h"
#include "ui/kit/FlowRow.h"
#include "ui/pages/performance/BigFigure.h"
#include "ui/pages/performance/PaneHeader.h"
#include "ui/pages/performance/ScaledChart.h"
#include "ui/pages/performance/Stat.h"
#include "ui/pages/performance/TopApps.h"
#include "ui/shared/LiveSeries.h"

#include <QHBoxLayout>

namespace corvint {

GpuPane::GpuPane(AppModel &model, QWidget *parent)
    : PerfPane(model, parent), m_figure(new BigFigure), m_chart(new ScaledChart(220))
{
    cardColumn()->addWidget(m_figure);
    m_chart->setAccessibleName(QStringLiteral("GPU chart"));
    cardColumn()->addWidget(m_chart);
    FlowRow *row = addStatRow();
    for (const char *label : {"Renderer", "Tiler", "Graphics memory"}) {
        auto *stat = new Stat(QString::fromLatin1(label));
        m_stats.push_back(stat);
        row->addWidget(stat);
    }

    setTopApps(new TopApps(
        model, QStringLiteral("Using the GPU the most"), GroupFigure::gpu, [](double v) { return Format::percent(v); },
        0.5));
}

QString GpuPane::subtitle(const GPUStats &gpu)
{
    // A count below 1 is taken as not known and leaves the name alone; a count of 8 appends ", 8
    // cores".
    if (gpu.coreCount >= 1)
        return gpu.name + QStringLiteral(", ") + QString::number(gpu.coreCount) + QStringLiteral(" cores");
    return gpu.name;
}

void GpuPane::refresh(const PerfFrame &frame)
{
    const GPUStats &g = m_model.snapshot().system.gpu;
    const Histories &history = m_model.history();
    header()->set(QStringLiteral("GPU"), subtitle(g));
    m_figure->set(Format::percent(g.utilization), QStringLiteral("in use"), false);
    ScaledChart::Data data;
    data.values = history.gpu.values;
    data.stamp = frame.stamp;
    // Use is a single series, so data.second stays unset and the pane needs no legend keys.
    data.top = LiveSeries::cappedTop(history.gpu.values);
    data.interval = frame.interval;
    data.label = [](double v) { return Format::percent(v); };
    data.speed = frame.speed;
    m_chart->set(data);
    m_stats[0]->setValue(Format::percent(g.renderer));
    // The tiler figure is optional. Visibility is set on every refresh, so the stat comes back
    // once a figure appears, and the value is only read after the check. The stat is hidden rather
    // than removed, which keeps graphics memory at index 2.
    m_stats[1]->setVisible(g.tiler.has_value());
    if (g.tiler)
        m_stats[1]->setValue(Format::percent(*g.tiler));
    m_stats[2]->setValue(Format::bytes(g.memoryInUse));
    topApps()->refresh();
}

} // namespace corvint
