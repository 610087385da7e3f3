#include "FuzzCheck.h"

#include "core/TopStreamAccumulator.h"

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace corvint;

namespace {

std::vector<TopTable> feedInChunks(QStringView text, qsizetype chunk)
{
    TopStreamAccumulator accumulator;
    std::vector<TopTable> tables;
    for (qsizetype at = 0; at < text.size(); at += chunk) {
        auto completed = accumulator.feed(text.sliced(at, std::min(chunk, text.size() - at)));
        std::move(completed.begin(), completed.end(), std::back_inserter(tables));
    }
    if (auto last = accumulator.flush())
        tables.push_back(std::move(*last));
    return tables;
}

} // namespace

// The first byte picks a chunk size; the rest is the top child's text. However the text arrives, the same tables
// come out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + data[0] % 97;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const auto whole = feedInChunks(text, std::max<qsizetype>(1, text.size()));
    const auto pieces = feedInChunks(text, chunk);
    FUZZ_CHECK(whole == pieces);
    for (const TopTable &table : whole) {
        FUZZ_CHECK(!table.empty());
        for (const auto &[pid, row] : table)
            FUZZ_CHECK(pid == row.pid && pid >= 0);
    }
    return 0;
}
