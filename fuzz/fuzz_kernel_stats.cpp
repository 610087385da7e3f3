/*
 * Checks that tick counts are never negative and load figures are finite, whatever the text.
 */
#include "FuzzCheck.h"

#include "platform/KernelStats.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint;

// The text as /proc/stat and as /proc/loadavg.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto cores = KernelStats::parseCoreTicks(text)) {
        FUZZ_CHECK(!cores->empty());
        for (const auto &core : *cores)
            FUZZ_CHECK(core.cpu >= 0);
    }
    // The result is ignored: the call only has to return without crashing.
    KernelStats::parseBootTime(text);
    if (const auto load = KernelStats::parseLoadAverage(text)) {
        // Text such as "nan" or "inf" must not get through as a figure.
        for (const double figure : *load)
            FUZZ_CHECK(std::isfinite(figure));
    }
    return 0;
}
