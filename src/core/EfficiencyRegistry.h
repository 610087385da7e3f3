#pragma once

#include "platform/Date.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace corvint {

// The processes the user has put into Efficiency Mode, each by pid and start time, so a later process that reuses a
// pid is never taken for the old one. Written by the Efficiency Mode policy, read by the per-process sampler; every
// call takes the lock.
class EfficiencyRegistry {
public:
    // The one registry of the program, made on first use.
    static EfficiencyRegistry &shared();

    // "<pid>@<milliseconds since 1970, truncated toward zero>".
    static QString key(std::int32_t pid, Date start);

    void set(std::int32_t pid, Date start, bool on);
    bool contains(std::int32_t pid, Date start) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    mutable std::mutex m_lock;
    std::unordered_set<std::string, Hash, std::equal_to<>> m_keys;
};

} // namespace corvint
