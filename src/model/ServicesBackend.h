#pragma once

#include "core/ActionError.h"
#include "core/ServiceItem.h"
#include "core/ServicesLoader.h"

#include <vector>

namespace corvint {

// What the model asks of the services engine. Blocks; the model calls it on background threads.
class ServicesBackend {
public:
    virtual ~ServicesBackend() = default;

    // The user's services, then the system's, and whether a service manager answered at all; never fails.
    virtual ServicesLoader::Listing load() = 0;
    // Starts, stops or restarts one service; blocks for the tool or the password prompt. cancelled when the prompt
    // was dismissed.
    virtual ActionResult perform(ServicesLoader::Verb verb, const ServiceItem &service) = 0;
};

} // namespace corvint
