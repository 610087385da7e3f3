#include "ui/table/GridAccessibility.h"

#include <QAccessible>

namespace corvint::GridAccessibility {

namespace {

Sink &sink()
{
    static Sink shared;
    return shared;
}

} // namespace

bool listening()
{
    return sink() || QAccessible::isActive();
}

void announce(QAccessibleEvent &event)
{
    if (sink())
        sink()(event);
    else
        QAccessible::updateAccessibility(&event);
}

void setSink(Sink to)
{
    sink() = std::move(to);
}

} // namespace corvint::GridAccessibility
