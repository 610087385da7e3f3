#include "model/Histories.h"

namespace corvint {

void Histories::append(const SystemStats &stats)
{
    cpu.append(stats.cpu.total);

    const std::vector<double> &cores = stats.cpu.perCore;
    // Runs on the first snapshot with cores and whenever their number changes: going from 8 to 4
    // replaces all 8 series with 4 empty ones.
    if (perCore.size() != cores.size())
        perCore.assign(cores.size(), History(capacity));
    for (std::size_t i = 0; i < cores.size(); ++i)
        perCore[i].append(cores[i]);

    memory.append(stats.memory.usedFraction());
    pressure.append(stats.memory.pressure);
    diskActive.append(stats.disk.activeTime);
    diskRead.append(stats.disk.readRate);
    diskWrite.append(stats.disk.writeRate);
    gpu.append(stats.gpu.utilization);

    for (const NetworkInterfaceStats &n : stats.networks) {
        // try_emplace makes a series only for a new name and otherwise returns the existing one,
        // so the rate is added either way.
        netSend.try_emplace(n.bsdName, capacity).first->second.append(n.sendRate);
        netReceive.try_emplace(n.bsdName, capacity).first->second.append(n.receiveRate);
    }
}

} // namespace corvint
