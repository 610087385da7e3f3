#include "ui/devtools/Drive.h"

namespace corvint::Drive {

void startupAndServices(Scene &)
{
    print(QStringLiteral("skipped: startup items and services: the scenario is not built yet"));
}

} // namespace corvint::Drive
