/*
 * Builds the names launchctl acts on: real uid 501 and label x give "gui/501/x" or "system/x".
 */
#include "core/ServiceItem.h"

#include <unistd.h>

namespace corvint {

QString ServiceItem::domainTarget(Domain domain)
{
    return domain == Domain::user ? QStringLiteral("gui/") + QString::number(::getuid()) : QStringLiteral("system");
}

QString ServiceItem::target() const
{
    return domainTarget(domain) + u'/' + label;
}

} // namespace corvint
