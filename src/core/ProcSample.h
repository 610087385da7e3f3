/*
 * Holds what is known about one process at one moment: its identity, set by the constructor, and
 * its measurements, which start at zero and are filled in afterwards. The combined rates are
 * computed from their two directions on each call, so they follow later changes of the fields.
 */
#pragma once

#include "core/ProcStatus.h"
#include "platform/Date.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace corvint {

// One process in one tick.
struct ProcSample {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::uint32_t uid = 0;
    QString user;
    QString name;
    std::optional<QString> path;
    std::int32_t responsiblePid = 0;
    Date startTime = 0;
    bool isTranslated = false;
    bool isCurrentUser = false;
    bool detailed = false;
    // The storage counters were read: Linux refuses another user's, and their zeros mean nothing.
    bool diskKnown = false;
    double cpu = 0;
    double cpuTime = 0;
    std::uint64_t memory = 0;
    double diskReadRate = 0;
    double diskWriteRate = 0;
    std::uint64_t diskReadTotal = 0;
    std::uint64_t diskWriteTotal = 0;
    double netInRate = 0;
    double netOutRate = 0;
    std::uint64_t netInTotal = 0;
    std::uint64_t netOutTotal = 0;
    double gpu = 0;
    double energyImpact = 0;
    double energyTotal = 0;
    std::int64_t threads = 0;
    ProcStatus status = ProcStatus::running;
    bool efficiencyMode = false;
    std::int32_t nice = 0;

    ProcSample() = default;
    // Parameters share the members' names: inside the parentheses, and so in each std::move, the
    // name means the parameter. The storage counters are taken as known when the process is read
    // in detail; that can be changed later through the field.
    ProcSample(std::int32_t pid, std::int32_t ppid, std::uint32_t uid, QString user, QString name,
               std::optional<QString> path, std::int32_t responsiblePid, Date startTime, bool isTranslated,
               bool isCurrentUser, bool detailed)
        : pid(pid),
          ppid(ppid),
          uid(uid),
          user(std::move(user)),
          name(std::move(name)),
          path(std::move(path)),
          responsiblePid(responsiblePid),
          startTime(startTime),
          isTranslated(isTranslated),
          isCurrentUser(isCurrentUser),
          detailed(detailed),
          diskKnown(detailed)
    {}

    std::int32_t id() const { return pid; }
    double diskRate() const { return diskReadRate + diskWriteRate; }
    double netRate() const { return netInRate + netOutRate; }

    // Compares every field, the measurements included, so two samples of one process differ as
    // soon as one reading does.
    bool operator==(const ProcSample &) const = default;
};

} // namespace corvint
