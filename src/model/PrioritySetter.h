#pragma once

#include "platform/Date.h"

#include <cstdint>
#include <memory>

namespace corvint {

// The low background priority of Efficiency Mode. Both calls reach only the process that has the pid and started at
// `start`: a later process that reuses the pid is left alone. Failures are not reported; a process that has gone is
// simply gone.
class PrioritySetter {
public:
    virtual ~PrioritySetter() = default;

    // The system's background priority.
    static std::unique_ptr<PrioritySetter> system();

    virtual void setBackground(std::int32_t pid, Date start) = 0;
    virtual void setNormal(std::int32_t pid, Date start) = 0;
};

} // namespace corvint
