/*
 * Shows the disk's current traffic with its recent history, its stats and the heaviest users. The
 * constructor builds the widgets once; refresh() then refills those same widgets from the model's
 * snapshot and histories, taking the timing values from the frame. Reads are the chart's main
 * series and writes its second, which matches the solid and dashed legend keys. The stats are
 * filled by position, so the label list in the constructor and the indices in refresh() must stay
 * in the same order.
 */
#include "ui/pages/performance/DiskPane.h"

#include "core/Format.h"
#include "model/AppModel.h"
#include "ui/kit/FlowRow.h"
#include "ui/pages/performance/BigFigure.h"
#include "ui/pages/performance/Key.h"
#include "ui/pages/performance/PaneHeader.h"
#include "ui/pages/performance/ScaledChart.h"
#include "ui/pages/performance/Stat.h"
#include "ui/pages/performance/TopApps.h"
#include "ui/shared/LiveSeries.h"

#include <QHBoxLayout>

namespace corvint {

DiskPane::DiskPane(AppModel &model, QWidget *parent)
    : PerfPane(model, parent),
      m_figure(new BigFigure),
      m_chart(new ScaledChart(200)),
      m_read(new Key(false)),
      m_write(new Key(true))
{
    cardColumn()->addWidget(m_figure);
    m_chart->setAccessibleName(QStringLiteral("Disk chart"));
    cardColumn()->addWidget(m_chart);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(16);
    legend->addWidget(m_read);
    legend->addWidget(m_write);
    legend->addStretch(1);
    cardColumn()->addLayout(legend);
    FlowRow *row = addStatRow();
    for (const char *label : {"Busy", "Free", "Capacity", "Type"}) {
        auto *stat = new Stat(QString::fromLatin1(label));
        m_stats.push_back(stat);
        row->addWidget(stat);
    }

    setTopApps(new TopApps(
        model, QStringLiteral("Using the disk the most"), GroupFigure::diskRate,
        [](double v) { return Format::throughput(v); }, 52428800));
}

double DiskPane::top(const Histories &history)
{
    // Both series go in together because they share one axis. The 1048576 floor keeps a trickle of
    // traffic from being stretched to the chart's full height.
    return LiveSeries::rateTop({&history.diskRead.values, &history.diskWrite.values}, 1048576);
}

void DiskPane::refresh(const PerfFrame &frame)
{
    const DiskStats &d = m_model.snapshot().system.disk;
    const Histories &history = m_model.history();
    header()->set(QStringLiteral("Disk"), d.name);
    // The headline adds both directions while the chart draws them apart: reading at 3 MiB/s and
    // writing at 2 MiB/s is headed by the figure for 5 MiB/s, above lines at 3 and 2.
    m_figure->set(Format::throughput(d.readRate + d.writeRate), QStringLiteral("right now"), false);
    ScaledChart::Data data;
    data.values = history.diskRead.values;
    data.second = history.diskWrite.values;
    data.stamp = frame.stamp;
    data.top = top(history);
    data.interval = frame.interval;
    data.label = [](double v) { return Format::throughput(v); };
    data.speed = frame.speed;
    m_chart->set(data);
    m_read->setText(QStringLiteral("Read ") + Format::throughput(d.readRate));
    m_write->setText(QStringLiteral("Write ") + Format::throughput(d.writeRate));
    m_stats[0]->setValue(Format::percent(d.activeTime));
    m_stats[1]->setValue(Format::bytes(d.available));
    m_stats[2]->setValue(Format::bytes(d.capacity));
    m_stats[3]->setValue(d.isSSD ? QStringLiteral("SSD") : QStringLiteral("Hard disk"));
    topApps()->refresh();
}

} // namespace corvint
