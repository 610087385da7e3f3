/*
 * The states a process sample can carry; a new ProcSample starts as running.
 */
#pragma once

namespace corvint {

enum class ProcStatus {
    running,
    suspended,
    notResponding,
    zombie,
};

} // namespace corvint
