/*
 * Sends both priority calls to the one shared BackgroundPriority, with the start time beside the
 * pid, so separate setters from system() work on the same object.
 */
#include "model/PrioritySetter.h"

#include "platform/BackgroundPriority.h"

namespace corvint {

namespace {

class SystemPriority final : public PrioritySetter {
public:
    void setBackground(std::int32_t pid, Date start) override { BackgroundPriority::shared().set(pid, start); }
    void setNormal(std::int32_t pid, Date start) override { BackgroundPriority::shared().reset(pid, start); }
};

} // namespace

std::unique_ptr<PrioritySetter> PrioritySetter::system()
{
    return std::make_unique<SystemPriority>();
}

} // namespace corvint
