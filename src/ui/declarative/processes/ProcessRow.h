#pragma once

#include "core/ProcessGroup.h"
#include "ui/declarative/processes/Metric.h"
#include "ui/kit/StatusKind.h"

#include <QObject>
#include <QPixmap>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvint {

// One long-lived row of the declarative process list, standing for one process group across intakes. Every
// observable field sends <field>Changed only when a write changes it. `icon` and `group` are plain members.
class ProcessRow : public QObject {
    Q_OBJECT

public:
    explicit ProcessRow(QString id, QObject *parent = nullptr);

    const QString &id() const { return m_id; }

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    const std::optional<QString> &detail() const { return m_detail; }
    void setDetail(const std::optional<QString> &detail);
    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    std::int64_t count() const { return m_count; }
    void setCount(std::int64_t count);
    double cpu() const { return m_cpu; }
    void setCpu(double cpu);
    std::uint64_t memory() const { return m_memory; }
    void setMemory(std::uint64_t memory);
    double energy() const { return m_energy; }
    void setEnergy(double energy);
    double disk() const { return m_disk; }
    void setDisk(double disk);
    bool diskKnown() const { return m_diskKnown; }
    void setDiskKnown(bool known);
    double network() const { return m_network; }
    void setNetwork(double network);
    double gpu() const { return m_gpu; }
    void setGpu(double gpu);
    const std::optional<StatusKind> &tag() const { return m_tag; }
    void setTag(const std::optional<StatusKind> &tag);
    bool efficient() const { return m_efficient; }
    void setEfficient(bool efficient);
    bool isApp() const { return m_isApp; }
    void setIsApp(bool isApp);
    const std::vector<double> &cpuHistory() const { return m_cpuHistory; }
    void setCpuHistory(const std::vector<double> &values);
    const std::vector<double> &memoryHistory() const { return m_memoryHistory; }
    void setMemoryHistory(const std::vector<double> &values);
    // Append the newest figure in place, keeping the last `keep`; announced like a write of the longer series.
    void appendCpuHistory(double value, std::size_t keep);
    void appendMemoryHistory(double value, std::size_t keep);
    std::int64_t stamp() const { return m_stamp; }
    void setStamp(std::int64_t stamp);

    // The row's figure for a metric, memory as a double.
    double value(Metric metric) const;

    std::optional<QPixmap> icon;
    std::optional<ProcessGroup> group;

signals:
    void titleChanged(const QString &title);
    void detailChanged(const std::optional<QString> &detail);
    void symbolChanged(const QString &symbol);
    void countChanged(std::int64_t count);
    void cpuChanged(double cpu);
    void memoryChanged(std::uint64_t memory);
    void energyChanged(double energy);
    void diskChanged(double disk);
    void diskKnownChanged(bool known);
    void networkChanged(double network);
    void gpuChanged(double gpu);
    void tagChanged(const std::optional<corvint::StatusKind> &tag);
    void efficientChanged(bool efficient);
    void isAppChanged(bool isApp);
    void cpuHistoryChanged(const std::vector<double> &values);
    void memoryHistoryChanged(const std::vector<double> &values);
    void stampChanged(std::int64_t stamp);

private:
    const QString m_id;
    QString m_title;
    std::optional<QString> m_detail;
    QString m_symbol = QStringLiteral("gearshape");
    std::int64_t m_count = 1;
    double m_cpu = 0;
    std::uint64_t m_memory = 0;
    double m_energy = 0;
    double m_disk = 0;
    bool m_diskKnown = true;
    double m_network = 0;
    double m_gpu = 0;
    std::optional<StatusKind> m_tag;
    bool m_efficient = false;
    bool m_isApp = false;
    std::vector<double> m_cpuHistory;
    std::vector<double> m_memoryHistory;
    std::int64_t m_stamp = 0;
};

// Equality for change checks: two NaNs are the same figure, so a missing figure doesn't announce itself each time.
inline bool sameFigure(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace corvint
