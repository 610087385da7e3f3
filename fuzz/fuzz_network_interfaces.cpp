#include "FuzzCheck.h"

#include "platform/NetworkInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint;

// The text as /proc/net/dev.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (const auto &[name, counters] : NetworkInterfaces::parseNetDev(text)) {
        // The name goes into a /sys path as it stands.
        FUZZ_CHECK(!name.empty());
        FUZZ_CHECK(name.find_first_of(":|\n") == std::string::npos);
        FUZZ_CHECK(counters.baud == 0 && !counters.up);
    }
    return 0;
}
