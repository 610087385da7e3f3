#pragma once

#include "platform/NetworkInterfaceStats.h"
#include "ui/pages/performance/PerfPane.h"

#include <vector>

namespace corvint {

class BigFigure;
class Key;
class ScaledChart;
class Stat;

// One network interface: its traffic both ways, the adapter's facts and the apps using the network the most.
// Aimed at an interface by name on each refresh.
class NetworkPane : public PerfPane {
    Q_OBJECT

public:
    NetworkPane(AppModel &model, QWidget *parent = nullptr);

    void aim(const NetworkInterfaceStats &interface) { m_interface = interface; }
    void refresh(const PerfFrame &frame) override;

    // "Wi-Fi", "Ethernet", else the interface's own display name; the tile and the pane both use it.
    static QString title(const NetworkInterfaceStats &interface);
    static QString linkSpeedText(std::uint64_t bitsPerSecond);
    static QString ipv4Text(const QStringList &addresses);

    const NetworkInterfaceStats &interface() const { return m_interface; }
    ScaledChart *chart() const { return m_chart; }
    Key *received() const { return m_received; }
    Key *sent() const { return m_sent; }
    const std::vector<Stat *> &stats() const { return m_stats; }

private:
    NetworkInterfaceStats m_interface;
    BigFigure *m_figure;
    ScaledChart *m_chart;
    Key *m_received;
    Key *m_sent;
    std::vector<Stat *> m_stats;
};

} // namespace corvint
