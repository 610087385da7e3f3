/*
 * Compares a parse of the text with a parse of the text repeated.
 */
#include "FuzzCheck.h"

#include "core/NetTopParser.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <limits>

using namespace corvint;

namespace {

std::uint64_t twice(std::uint64_t n)
{
    // Saturates instead of wrapping, so the parser's sums must also stop at the maximum.
    return n > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max() : 2 * n;
}

} // namespace

// Lines are read one by one, so the text twice over gives every process twice its counters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const NetCounters once = NetTopParser::parse(text);
    // The newline keeps the last line of the first copy from merging with the first line of the
    // second.
    const NetCounters doubled = NetTopParser::parse(text + u'\n' + text);
    FUZZ_CHECK(once.size() == doubled.size());
    for (const auto &[pid, bytes] : once) {
        const auto it = doubled.find(pid);
        FUZZ_CHECK(it != doubled.end());
        FUZZ_CHECK(it->second.bytesIn == twice(bytes.bytesIn) && it->second.bytesOut == twice(bytes.bytesOut));
    }
    return 0;
}
