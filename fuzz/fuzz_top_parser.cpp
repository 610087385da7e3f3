#include "FuzzCheck.h"

#include "core/TopParser.h"

#include <QString>
#include <QStringTokenizer>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace corvint;

// Each line as a row of the top table, and each blank-separated word as a MEM size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        if (const auto row = TopParser::parseRow(line)) {
            // Only digits make the pid and the thread count, and %CPU starts with one.
            FUZZ_CHECK(row->pid >= 0);
            FUZZ_CHECK(row->threads >= 0);
            FUZZ_CHECK(std::isfinite(row->cpuPercent) && row->cpuPercent >= 0);
            FUZZ_CHECK(std::isfinite(row->power));
        }
        for (const QStringView word : line.tokenize(u' ', Qt::SkipEmptyParts))
            TopParser::parseSize(word);
    }
    return 0;
}
