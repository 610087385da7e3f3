#include "FuzzCheck.h"

#include "platform/BlockStorage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint;

// The text as /proc/diskstats.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (const auto &disk : BlockStorage::parseDiskstats(text)) {
        // The name is one field: it goes into a /sys path as it stands.
        FUZZ_CHECK(!disk.name.empty());
        FUZZ_CHECK(disk.name.find_first_of(" \t\n") == std::string::npos);
        FUZZ_CHECK(!disk.isVirtual && !disk.solidState);
    }
    return 0;
}
