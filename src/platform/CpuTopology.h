#pragma once

#include "proc/FsRoot.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What kind of processor the machine has.
namespace corvint::CpuTopology {

// The first "model name" of /proc/cpuinfo; empty when there is none (many ARM kernels print none).
QString brandString(const FsRoot &root);

// Logical processors of the fast and the efficient cluster of a hybrid processor. Both 0 when the processor is
// not hybrid or the kernel doesn't say.
struct Clusters {
    std::int64_t performance = 0;
    std::int64_t efficiency = 0;

    bool operator==(const Clusters &) const = default;
};

// Intel hybrid parts list their cores under /sys/devices/cpu_core and cpu_atom; ARM big.LITTLE parts give each
// core a relative cpu_capacity, the largest being the fast cores.
Clusters clusters(const FsRoot &root);

// The number of processors in a kernel cpu list such as "0-11,16"; 0 for a malformed list.
std::int64_t countCpuList(std::string_view list);

// The processor numbers of a kernel cpu list, ascending; nothing for a malformed list or one naming more
// processors than any machine has.
std::optional<std::vector<std::int64_t>> parseCpuList(std::string_view list);

// The numbers of the efficient processors, ascending: the cpu_atom list of an Intel hybrid part, or the processors
// whose cpu_capacity is below the largest. Empty when the kernel doesn't tell kinds apart.
std::vector<std::int64_t> efficientProcessors(const FsRoot &root);

} // namespace corvint::CpuTopology
