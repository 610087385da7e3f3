#pragma once

namespace corvint {

// A figure of a process group that lists of the groups using the most rank by; each is a sum over the members.
enum class GroupFigure {
    cpu,
    memory,
    diskRate,
    netRate,
    gpu,
};

} // namespace corvint
