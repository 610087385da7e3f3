#include "FuzzCheck.h"

#include "samplers/ProcReader.h"
#include "samplers/SocketOwners.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint::tools;

// The text as the /proc files the stand-in top reads, and as a descriptor's link target the stand-in nettop reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    ProcCounters counters;
    if (ProcReader::parseStat(text, counters))
        FUZZ_CHECK(counters.comm.size() < size);
    ProcReader::parseStatusMemory(text);
    if (SocketOwners::socketInode(text))
        FUZZ_CHECK(text.starts_with("socket:[") && text.ends_with(']'));
    return 0;
}
