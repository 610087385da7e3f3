#pragma once

#include "core/ServiceItem.h"

#include <vector>

namespace corvint {

// What the model asks of the services engine. Blocks; the model calls it on a background thread.
class ServicesBackend {
public:
    virtual ~ServicesBackend() = default;

    // The user's services, then the system's; never fails.
    virtual std::vector<ServiceItem> load() = 0;
};

} // namespace corvint
