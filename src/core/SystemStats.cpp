/*
 * Adds up the send and receive rates of the machine's network interfaces; with no interfaces both
 * sums are 0.
 */
#include "core/SystemStats.h"

namespace corvint {

double SystemStats::networkSendRate() const
{
    double sum = 0;
    for (const auto &n : networks)
        sum += n.sendRate;
    return sum;
}

double SystemStats::networkReceiveRate() const
{
    double sum = 0;
    for (const auto &n : networks)
        sum += n.receiveRate;
    return sum;
}

} // namespace corvint
