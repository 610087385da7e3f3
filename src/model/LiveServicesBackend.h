#pragma once

#include "core/ServicesLoader.h"
#include "model/ServicesBackend.h"

namespace corvint {

// The services engine over this machine's service manager (or over the environment given).
class LiveServicesBackend final : public ServicesBackend {
public:
    explicit LiveServicesBackend(ServicesLoader::Environment environment = ServicesLoader::Environment::live());

    ServicesLoader::Listing load() override;
    ActionResult perform(ServicesLoader::Verb verb, const ServiceItem &service) override;

private:
    ServicesLoader::Environment m_environment;
};

} // namespace corvint
