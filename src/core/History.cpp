/*
 * Keeps the newest values in a vector, shifting the rest forward when a full series grows.
 */
#include "core/History.h"

#include <algorithm>

namespace corvint {

// A negative capacity becomes 0, and append() then keeps nothing.
History::History(std::int64_t capacity) : capacity(std::max<std::int64_t>(0, capacity))
{
    values.reserve(static_cast<std::size_t>(std::min<std::int64_t>(this->capacity, 1024)));
}

void History::append(double value)
{
    values.push_back(value);
    const auto cap = static_cast<std::size_t>(capacity);
    // With capacity 3, appending 4 to 1, 2, 3 leaves 2, 3, 4.
    if (values.size() > cap)
        values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() - cap));
}

double History::last() const
{
    return values.empty() ? 0 : values.back();
}

double History::max() const
{
    if (values.empty())
        return 0;
    // Starting from 0 would hide an all-negative series.
    double best = values.front();
    for (double v : values) {
        if (v > best)
            best = v;
    }
    return best;
}

} // namespace corvint
