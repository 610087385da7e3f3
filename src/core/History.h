#pragma once

#include <cstdint>
#include <vector>

namespace corvint {

// A bounded series of numbers, oldest first.
struct History {
    std::vector<double> values;
    std::int64_t capacity = 0;

    explicit History(std::int64_t capacity);

    // Appends, then drops from the front beyond capacity.
    void append(double value);
    // Newest value; 0 when empty.
    double last() const;
    // Largest value; 0 when empty, negative when every value is.
    double max() const;

    bool operator==(const History &) const = default;
};

} // namespace corvint
