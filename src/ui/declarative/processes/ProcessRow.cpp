/*
 * Holds the values behind one process row and announces a value only when it reads differently
 * from the one kept. The setters share one pattern: store() compares and assigns, and the signal
 * follows with the field already updated, so a receiver that reads the row sees the new value.
 * Figures and histories are compared through sameFigure, other fields with plain equality. The
 * append methods slide a history along by one value.
 */
#include "ui/declarative/processes/ProcessRow.h"

#include <algorithm>
#include <functional>

namespace corvint {

namespace {

bool sameSeries(const std::vector<double> &a, const std::vector<double> &b)
{
    // The four-iterator form also compares lengths, so series of different length are never the
    // same.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameFigure);
}

// Whether the series reads differently afterwards: only a full series of this one figure stays the same.
bool appendKeeping(std::vector<double> &values, double value, std::size_t keep)
{
    // A full {5, 5, 5} given another 5 would look as before, so nothing is done. A series that
    // isn't full yet changes by its length alone.
    const bool changed = values.size() != keep ||
                         std::any_of(values.begin(), values.end(), [value](double v) { return !sameFigure(v, value); });
    if (!changed)
        return false;
    // Makes room first: with keep 3, {1, 2, 3} drops one and becomes {2, 3, 4}. Five values drop
    // three, leaving two plus the new one. With keep 0 the series is emptied and the value isn't
    // added.
    const std::size_t drop = values.size() + 1 > keep ? values.size() + 1 - keep : 0;
    values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(drop, values.size())));
    if (keep > 0)
        values.push_back(value);
    return true;
}

// Takes the value when it reads differently from the field's; says whether it did, so the setter announces it.
template <typename T, typename Same = std::equal_to<>> bool store(T &field, const T &value, Same same = {})
{
    // On a match the field keeps its older value, so small steps are measured against the last
    // value taken and can't slip by unannounced one after another.
    if (same(field, value))
        return false;
    field = value;
    return true;
}

} // namespace

ProcessRow::ProcessRow(QString id, QObject *parent) : QObject(parent), m_id(std::move(id))
{}

void ProcessRow::setTitle(const QString &title)
{
    if (store(m_title, title))
        emit titleChanged(m_title);
}

void ProcessRow::setDetail(const std::optional<QString> &detail)
{
    if (store(m_detail, detail))
        emit detailChanged(m_detail);
}

void ProcessRow::setSymbol(const QString &symbol)
{
    if (store(m_symbol, symbol))
        emit symbolChanged(m_symbol);
}

void ProcessRow::setCount(std::int64_t count)
{
    if (store(m_count, count))
        emit countChanged(m_count);
}

void ProcessRow::setCpu(double cpu)
{
    if (store(m_cpu, cpu, sameFigure))
        emit cpuChanged(m_cpu);
}

void ProcessRow::setMemory(std::uint64_t memory)
{
    if (store(m_memory, memory))
        emit memoryChanged(m_memory);
}

void ProcessRow::setEnergy(double energy)
{
    if (store(m_energy, energy, sameFigure))
        emit energyChanged(m_energy);
}

void ProcessRow::setDisk(double disk)
{
    if (store(m_disk, disk, sameFigure))
        emit diskChanged(m_disk);
}

// Separate from the figure, so a change is announced even if the disk value stays the same.
void ProcessRow::setDiskKnown(bool known)
{
    if (store(m_diskKnown, known))
        emit diskKnownChanged(m_diskKnown);
}

void ProcessRow::setNetwork(double network)
{
    if (store(m_network, network, sameFigure))
        emit networkChanged(m_network);
}

void ProcessRow::setGpu(double gpu)
{
    if (store(m_gpu, gpu, sameFigure))
        emit gpuChanged(m_gpu);
}

void ProcessRow::setTag(const std::optional<StatusKind> &tag)
{
    if (store(m_tag, tag))
        emit tagChanged(m_tag);
}

void ProcessRow::setEfficient(bool efficient)
{
    if (store(m_efficient, efficient))
        emit efficientChanged(m_efficient);
}

void ProcessRow::setIsApp(bool isApp)
{
    if (store(m_isApp, isApp))
        emit isAppChanged(m_isApp);
}

void ProcessRow::setCpuHistory(const std::vector<double> &values)
{
    if (store(m_cpuHistory, values, sameSeries))
        emit cpuHistoryChanged(m_cpuHistory);
}

void ProcessRow::setMemoryHistory(const std::vector<double> &values)
{
    if (store(m_memoryHistory, values, sameSeries))
        emit memoryHistoryChanged(m_memoryHistory);
}

void ProcessRow::appendCpuHistory(double value, std::size_t keep)
{
    if (appendKeeping(m_cpuHistory, value, keep))
        emit cpuHistoryChanged(m_cpuHistory);
}

void ProcessRow::appendMemoryHistory(double value, std::size_t keep)
{
    if (appendKeeping(m_memoryHistory, value, keep))
        emit memoryHistoryChanged(m_memoryHistory);
}

void ProcessRow::setStamp(std::int64_t stamp)
{
    // The inspector follows this signal and not those of the histories, so values appended before
    // the stamp is set reach its charts with that refresh.
    if (store(m_stamp, stamp))
        emit stampChanged(m_stamp);
}

double ProcessRow::value(Metric metric) const
{
    switch (metric) {
    case Metric::cpu:
        return m_cpu;
    case Metric::memory:
        // Converted so that the metrics share one type; a double holds whole bytes exactly up to
        // 2^53.
        return static_cast<double>(m_memory);
    case Metric::energy:
        return m_energy;
    case Metric::disk:
        return m_disk;
    case Metric::network:
        return m_network;
    case Metric::gpu:
        return m_gpu;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

} // namespace corvint
