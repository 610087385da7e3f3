#include "Application.h"
#include "CommandLine.h"
#include "core/Product.h"
#include "core/SpeedLimiter.h"
#include "proc/DescriptorLimit.h"
#include "proc/HeapRelease.h"
#include "ui/devtools/DevLimit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    // Before any thread, so each one does not keep an arena of its own.
    corvint::HeapRelease::limitArenas();
    // Before the sampler works out how many files it may keep open; the programs we start get the limit back.
    corvint::DescriptorLimit::raise();
    // As the throttle's watchdog this process never touches a display.
    corvint::SpeedLimiter::runWatchdogIfAsked(argc, argv);
    // The self-test's outside limiter: no display, no settings, no single-instance check either.
    if (argc == 4 && std::strcmp(argv[1], "--dev") == 0 && std::strcmp(argv[2], "limit") == 0)
        return corvint::DevLimit::run(QString::fromLocal8Bit(argv[3]));
    if (argc >= 2 && std::strcmp(argv[1], "--dev") == 0)
        return corvint::runDeveloperEntry(argc, argv);
    // Before any display, window or single-instance handshake: a running Corvint is not raised for these.
    if (const std::optional<int> status = corvint::CommandLine::answer(argc, argv))
        return *status;

    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        std::fprintf(stderr, "%s needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n",
                     qPrintable(corvint::Product::name()));
        return 1;
    }
    return corvint::runApplication(argc, argv);
}
