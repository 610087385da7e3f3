#pragma once

#include "core/BackgroundItemRecord.h"

#include <optional>
#include <vector>

namespace corvint {

// The records of one read of the background-task database: the current user's, then those of the two fixed
// identifiers, each in archive order.
struct BackgroundItemsSnapshot {
    std::vector<BackgroundItemRecord> records;

    // The record of a launchd job: of the wanted kind first, then of any job kind.
    std::optional<BackgroundItemRecord> job(const QString &label, bool daemon) const;
    std::optional<BackgroundItemRecord> record(const QString &identifier) const;
    // The path of the app record that contains this one, when it has an absolute path.
    std::optional<QString> containerAppPath(const BackgroundItemRecord &of) const;
    std::vector<BackgroundItemRecord> appRegisteredJobs() const;
    std::vector<BackgroundItemRecord> openAtLogin() const;

    bool operator==(const BackgroundItemsSnapshot &) const = default;
};

} // namespace corvint
