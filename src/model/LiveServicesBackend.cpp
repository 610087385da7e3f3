/*
 * Passes each call to ServicesLoader with the environment kept from construction, so listing
 * services and acting on them go through the same one.
 */
#include "model/LiveServicesBackend.h"

namespace corvint {

LiveServicesBackend::LiveServicesBackend(ServicesLoader::Environment environment)
    : m_environment(std::move(environment))
{}

ServicesLoader::Listing LiveServicesBackend::load()
{
    return ServicesLoader::load(m_environment);
}

ActionResult LiveServicesBackend::perform(ServicesLoader::Verb verb, const ServiceItem &service)
{
    return ServicesLoader::perform(verb, service, m_environment);
}

} // namespace corvint
