#pragma once

namespace corvint {

// The application itself, after the entry point has ruled out the watchdog role: the single-instance check, the
// model and the window shell, and the event loop until Corvint quits. Returns the process's exit status.
int runApplication(int argc, char **argv);

} // namespace corvint
