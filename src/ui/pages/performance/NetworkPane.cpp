/*
 * Shows one network interface's traffic, address and link facts, with the heaviest network users
 * below. aim() stores a copy of the interface and refresh() reads the current rates and facts from
 * that copy, so aim() has to come first for the pane to show current figures. The chart's past
 * values come from the model instead, looked up by the interface's bsdName. Received traffic is
 * the main series and sent the second, matching the solid and dashed keys. Stats are filled by
 * index in the constructor's label order.
 */
#include "ui/pages/performance/NetworkPane.h"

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

namespace {

const std::vector<double> &seriesOf(const std::map<QString, History> &series, const QString &name)
{
    // An interface without history yields this shared empty list. It is static because the
    // function returns a reference, which would dangle if it pointed at a local.
    static const std::vector<double> none;
    const auto it = series.find(name);
    return it == series.end() ? none : it->second.values;
}

} // namespace

NetworkPane::NetworkPane(AppModel &model, QWidget *parent)
    : PerfPane(model, parent),
      m_figure(new BigFigure),
      m_chart(new ScaledChart(200)),
      m_received(new Key(false)),
      m_sent(new Key(true))
{
    cardColumn()->addWidget(m_figure);
    m_chart->setAccessibleName(QStringLiteral("Network chart"));
    cardColumn()->addWidget(m_chart);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(16);
    legend->addWidget(m_received);
    legend->addWidget(m_sent);
    legend->addStretch(1);
    cardColumn()->addLayout(legend);
    FlowRow *row = addStatRow();
    for (const char *label : {"Adapter", "Link speed", "IPv4 address"}) {
        auto *stat = new Stat(QString::fromLatin1(label));
        m_stats.push_back(stat);
        row->addWidget(stat);
    }

    setTopApps(new TopApps(
        model, QStringLiteral("Using the network the most"), GroupFigure::netRate,
        [](double v) { return Format::bitrate(v); }, 1250000));
}

QString NetworkPane::title(const NetworkInterfaceStats &interface)
{
    switch (interface.kind) {
    case NetworkInterfaceStats::Kind::wifi:
        return QStringLiteral("Wi-Fi");
    case NetworkInterfaceStats::Kind::ethernet:
        return QStringLiteral("Ethernet");
    // Other kinds leave the switch and fall back to the display name. With no default case,
    // compilers can warn when a new kind isn't handled.
    case NetworkInterfaceStats::Kind::other:
        break;
    }
    return interface.displayName;
}

QString NetworkPane::linkSpeedText(std::uint64_t bitsPerSecond)
{
    // A speed of 0 means there is no figure, so it is put into words and not shown as a rate.
    if (bitsPerSecond == 0)
        return QStringLiteral("Not known");
    // Format::bitrate() is given bytes per second throughout this pane, so the link's bits are
    // divided by 8 first: 1,000,000,000 becomes 125,000,000.
    return Format::bitrate(static_cast<double>(bitsPerSecond) / 8);
}

QString NetworkPane::ipv4Text(const QStringList &addresses)
{
    // Only the first address is shown when there are several; the check keeps first() off an empty
    // list.
    return addresses.isEmpty() ? QStringLiteral("None") : addresses.first();
}

void NetworkPane::refresh(const PerfFrame &frame)
{
    const NetworkInterfaceStats &n = m_interface;
    const Histories &history = m_model.history();
    const std::vector<double> &received = seriesOf(history.netReceive, n.bsdName);
    const std::vector<double> &sent = seriesOf(history.netSend, n.bsdName);

    header()->set(title(n), n.displayName);
    m_figure->set(Format::bitrate(n.sendRate + n.receiveRate), QStringLiteral("right now"), false);
    ScaledChart::Data data;
    data.values = received;
    data.second = sent;
    data.stamp = frame.stamp;
    // Both directions share one axis. The floor of 65536 is in bytes per second like the series,
    // so 64 KiB/s.
    data.top = LiveSeries::rateTop({&received, &sent}, 65536);
    data.interval = frame.interval;
    data.label = [](double v) { return Format::bitrate(v); };
    data.speed = frame.speed;
    m_chart->set(data);
    m_received->setText(QStringLiteral("Received ") + Format::bitrate(n.receiveRate));
    m_sent->setText(QStringLiteral("Sent ") + Format::bitrate(n.sendRate));
    // Passing both names in one arg() call fills the places together, so a "%2" inside a display
    // name is not taken for a placeholder.
    m_stats[0]->setValue(QStringLiteral("%1 (%2)").arg(n.displayName, n.bsdName));
    m_stats[1]->setValue(linkSpeedText(n.linkSpeed));
    m_stats[2]->setValue(ipv4Text(n.ipv4));
    topApps()->refresh();
}

} // namespace corvint
