#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvint {

// `corvint --dev limit <pid>`: a second throttle outside the application, holding one process of the user the way
// Efficiency Mode does (with its own watchdog) until it is told to stop or killed.
namespace DevLimit {

// Why the process can't be held: a pid below 2, this very process, a process that is gone or another user's.
// None when it can.
std::optional<QString> refusal(std::int32_t pid);

// Holds the process named by the decimal text until SIGTERM, SIGINT or SIGHUP, then lets it go. 0, or 2 with a line
// on standard error when it refuses.
int run(const QString &pidText);

} // namespace DevLimit

} // namespace corvint
