#pragma once

namespace corvint {

// What a status tag says of a process; rows keep it without the widget that shows it.
enum class StatusKind { efficient, efficientPaused, suspended, notResponding, quitting };

} // namespace corvint
