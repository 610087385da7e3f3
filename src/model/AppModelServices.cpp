// Actions on services in the application model: each runs off the main thread, since a system service waits for
// the administrator prompt for as long as it is open.

#include "model/AppModel.h"

#include "model/ServicesBackend.h"

namespace corvint {

void AppModel::performService(ServicesLoader::Verb verb, const ServiceItem &service,
                              std::function<void(ActionResult)> then)
{
    if (!m_servicesLoader) {
        // Nothing is listed without an engine, so nothing was asked of it: silent, like a dismissed prompt.
        m_mainLine->post([then = std::move(then)] {
            if (then)
                then(ActionError::cancelled());
        });
        return;
    }
    m_background([loader = m_servicesLoader, line = m_mainLine, verb, service, then = std::move(then)]() mutable {
        const ActionResult result = loader->perform(verb, service);
        line->post([result, then = std::move(then)] {
            if (then)
                then(result);
        });
    });
}

} // namespace corvint
