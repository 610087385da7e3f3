/*
 * Gives the wall-clock time as fractional seconds since 1970.
 */
#include "core/Date.h"

#include <chrono>

namespace corvint {

Date now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace corvint
