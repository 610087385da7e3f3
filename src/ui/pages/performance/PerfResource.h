#pragma once

#include <QString>

namespace corvint {

// What the Performance page shows in detail: one of the machine's resources, or a network interface by its name.
struct PerfResource {
    enum class Kind { network, cpu, memory, disk, gpu };

    Kind kind = Kind::cpu;
    // The interface's kernel name; only for network.
    QString name;

    static PerfResource network(QString name) { return {Kind::network, std::move(name)}; }
    static PerfResource cpu() { return {Kind::cpu, {}}; }
    static PerfResource memory() { return {Kind::memory, {}}; }
    static PerfResource disk() { return {Kind::disk, {}}; }
    static PerfResource gpu() { return {Kind::gpu, {}}; }

    bool operator==(const PerfResource &other) const
    {
        return kind == other.kind && (kind != Kind::network || name == other.name);
    }
};

} // namespace corvint
