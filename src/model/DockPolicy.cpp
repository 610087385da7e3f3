/*
 * Holds one policy value for the whole process, regular until setDockPolicy() replaces it.
 */
#include "model/DockPolicy.h"

namespace corvint {

namespace {

DockPolicy current = DockPolicy::regular;

} // namespace

DockPolicy dockPolicy()
{
    return current;
}

void setDockPolicy(DockPolicy policy)
{
    current = policy;
}

} // namespace corvint
