#include "FuzzCheck.h"

#include "samplers/SocketOwners.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint::tools;

// The text as a descriptor's link target, which the nettop stand-in reads to find a process's sockets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (SocketOwners::socketInode(text))
        FUZZ_CHECK(text.starts_with("socket:[") && text.ends_with(']'));
    return 0;
}
