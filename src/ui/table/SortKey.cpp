#include "ui/table/SortKey.h"

#include "ui/kit/TextOrder.h"

#include <cmath>
#include <limits>

namespace corvint {

double SortKey::asNumber() const
{
    const double *value = std::get_if<double>(&m_value);
    return value ? *value : std::numeric_limits<double>::quiet_NaN();
}

QString SortKey::asText() const
{
    const QString *value = std::get_if<QString>(&m_value);
    return value ? *value : QString();
}

bool operator==(const SortKey &a, const SortKey &b)
{
    return a.m_value == b.m_value;
}

bool operator<(const SortKey &a, const SortKey &b)
{
    const double *x = std::get_if<double>(&a.m_value);
    const double *y = std::get_if<double>(&b.m_value);
    if (x && y) {
        // NaN goes last among the numbers, so a sort over such keys still has an order.
        if (std::isnan(*x))
            return false;
        if (std::isnan(*y))
            return true;
        return *x < *y;
    }
    if (x || y)
        return x != nullptr;
    return TextOrder::compare(std::get<QString>(a.m_value), std::get<QString>(b.m_value)) < 0;
}

} // namespace corvint
