#include "FuzzCheck.h"

#include "platform/DrmAccelerators.h"
#include "platform/PciIds.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint;

// The text as a DRM client's /proc/<pid>/fdinfo file, and as the PCI id database the device's name comes from
// (the first four bytes pick the vendor and device looked up).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto client = DrmAccelerators::parseFdinfo(text)) {
        for (const auto &[engine, capacity] : client->engineCapacity)
            FUZZ_CHECK(capacity > 0);
        client->totalEngineTime();
    }
    if (size >= 4) {
        const auto vendor = std::uint16_t(data[0] << 8 | data[1]);
        const auto device = std::uint16_t(data[2] << 8 | data[3]);
        PciIds::deviceName(text.substr(4), vendor, device);
    }
    return 0;
}
