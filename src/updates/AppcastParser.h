#pragma once

#include "updates/AppcastItem.h"

#include <QByteArray>
#include <QStringView>

#include <optional>
#include <variant>
#include <vector>

namespace corvint {

enum class AppcastError {
    // Not a well-formed XML document, a cut one included.
    malformedFeed,
    // Well formed, but no item has both an address and a build.
    noItems,
};

// Reads the items of an update feed (RSS with the appcast's "sparkle:" elements and attributes).
namespace AppcastParser {

// The usable items in document order, or why there are none. Items read before an XML error are discarded.
std::variant<std::vector<AppcastItem>, AppcastError> parse(const QByteArray &feed);

// An optional "+" or "-" and ASCII digits, nothing else, within 64 bits.
std::optional<qint64> decimal(QStringView text);

} // namespace AppcastParser

} // namespace corvint
