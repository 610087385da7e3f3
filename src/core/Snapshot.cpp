/*
 * Creates one blank snapshot at first use and shares it afterwards.
 */
#include "core/Snapshot.h"

namespace corvint {

const Snapshot &Snapshot::empty()
{
    static const Snapshot snapshot(distantPast, 1.0, {}, {}, SystemStats());
    return snapshot;
}

} // namespace corvint
