/*
 * Compares total, perCore and model; readings differing only elsewhere are equal.
 */
#include "core/CPUStats.h"

namespace corvint {

bool CPUStats::operator==(const CPUStats &other) const
{
    return total == other.total && perCore == other.perCore && model == other.model;
}

} // namespace corvint
