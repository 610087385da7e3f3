#pragma once

#include "core/History.h"
#include "core/SystemStats.h"

#include <QString>

#include <map>
#include <vector>

namespace corvint {

// The machine-wide series the views draw, one value per ingested snapshot, in the units SystemStats gives.
struct Histories {
    static constexpr std::int64_t capacity = 60;

    History cpu{capacity};
    // One per processor core; started over, empty, when the number of cores changes.
    std::vector<History> perCore;
    // Memory in use as a fraction of the total, at most 1.
    History memory{capacity};
    History pressure{capacity};
    History diskActive{capacity};
    History diskRead{capacity};
    History diskWrite{capacity};
    History gpu{capacity};
    // By interface name; an interface no longer listed keeps its series, which stops growing.
    std::map<QString, History> netSend;
    std::map<QString, History> netReceive;

    void append(const SystemStats &stats);

    bool operator==(const Histories &) const = default;
};

} // namespace corvint
