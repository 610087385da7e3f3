#pragma once

#include "core/GroupFigure.h"
#include "core/ProcSample.h"
#include "core/ProcessSection.h"
#include "platform/AppInfo.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvint {

// One row of the process list: an app with every process that belongs to it, or a process of no app with the
// processes it is held responsible for. Figures are worked out from the members on every read; groups live for
// one snapshot only, so nothing is cached.
struct ProcessGroup {
    // "app:<pid>", "proc:<leader pid>" or "same:<merge key>"; stable across snapshots.
    QString id;
    ProcessSection section = ProcessSection::apps;
    QString title;
    ProcSample leader;
    std::optional<AppInfo> app;
    // Leader first.
    std::vector<ProcSample> members;

    ProcessGroup() = default;
    ProcessGroup(QString id, ProcessSection section, QString title, ProcSample leader, std::optional<AppInfo> app,
                 std::vector<ProcSample> members)
        : id(std::move(id)),
          section(section),
          title(std::move(title)),
          leader(std::move(leader)),
          app(std::move(app)),
          members(std::move(members))
    {}
    ProcessGroup(QString id, ProcessSection section, QString title, ProcSample leader, std::vector<ProcSample> members)
        : ProcessGroup(std::move(id), section, std::move(title), std::move(leader), std::nullopt, std::move(members))
    {}

    // Shares of the whole machine, so capped at 1.0.
    double cpu() const;
    double gpu() const;

    std::uint64_t memory() const;
    double diskRate() const;
    double netRate() const;
    double energyImpact() const;
    double cpuTime() const;
    std::uint64_t diskReadTotal() const;
    std::uint64_t diskWriteTotal() const;
    std::uint64_t netTotal() const;
    double energyTotal() const;
    std::int64_t threads() const;
    // One of the figures above as a real number.
    double figure(GroupFigure figure) const;

    // Never zombie: a group stands for something the user can act on.
    ProcStatus status() const;
    bool efficiencyMode() const;
    bool isCurrentUser() const { return leader.isCurrentUser; }

    bool operator==(const ProcessGroup &) const = default;
};

} // namespace corvint
