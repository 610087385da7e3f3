#pragma once

#include "core/Snapshot.h"

namespace corvint {

// Takes each tick's snapshot from a sampler (SamplerControl::setListener): the application model, or a test's
// collector.
class SnapshotListener {
public:
    // On the thread the sampler hands its snapshots to (the main thread).
    virtual void takeSnapshot(Snapshot snapshot) = 0;

protected:
    ~SnapshotListener() = default;
};

} // namespace corvint
