#pragma once

#include "core/SnapshotListener.h"

#include <functional>
#include <utility>

namespace corvint::test {

// A sampler's listener that hands each snapshot to a function of the test's.
class SnapshotsTo final : public SnapshotListener {
public:
    explicit SnapshotsTo(std::function<void(Snapshot)> take) : m_take(std::move(take)) {}
    void takeSnapshot(Snapshot snapshot) override { m_take(std::move(snapshot)); }

private:
    std::function<void(Snapshot)> m_take;
};

} // namespace corvint::test
