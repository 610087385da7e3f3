#pragma once

namespace corvint {

// The pages of the main window, in sidebar order; settings has no sidebar row.
enum class Page { processes, performance, appHistory, startup, details, services, settings };

} // namespace corvint
