/*
 * Builds the sentence shown for a failed action: notPermitted wraps text in one, failed passes it
 * through unchanged, and notFound ignores it.
 */
#include "core/ActionError.h"

#include "platform/PlatformWords.h"

namespace corvint {

std::optional<QString> ActionError::errorDescription() const
{
    switch (kind) {
    case Kind::notPermitted:
        return PlatformWords::apply(QStringLiteral("macOS only lets an administrator change ") + text +
                                    QLatin1Char('.'));
    case Kind::failed:
        return text;
    case Kind::notFound:
        return QStringLiteral("That process has already ended.");
    case Kind::cancelled:
        return std::nullopt;
    }
    // Reached only if kind holds a value outside the enumerators.
    return std::nullopt;
}

} // namespace corvint
