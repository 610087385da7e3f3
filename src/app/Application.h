#pragma once

namespace corvint {

// The application itself, after the entry point has ruled out the watchdog role: the single-instance check, the
// model and the window shell, and the event loop until Corvint quits. Returns the process's exit status.
int runApplication(int argc, char **argv);

// `corvint --dev <entry> [arguments]`: a developer entry (scripts/devtool.sh), only inside an isolated home. The
// same model services and window as the application, no single-instance check; returns the entry's status, 2 for
// a refusal or bad arguments.
int runDeveloperEntry(int argc, char **argv);

} // namespace corvint
