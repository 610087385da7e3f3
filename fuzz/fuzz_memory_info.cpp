/*
 * Checks the limits on parsed memory figures and pressure levels.
 */
#include "FuzzCheck.h"

#include "platform/MemoryInfo.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint;

// The text as /proc/meminfo and as /proc/pressure/memory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto memory = MemoryInfo::parseMeminfo(text);
    FUZZ_CHECK(memory.swapUsed <= memory.swapTotal);
    // Parsing meminfo leaves the level unset; it is derived separately from the stall text below.
    FUZZ_CHECK(!memory.pressureLevel);
    // 3 is not a valid level.
    if (const auto level = MemoryInfo::pressureLevelFromStalls(text))
        FUZZ_CHECK(*level == 1 || *level == 2 || *level == 4);
    return 0;
}
