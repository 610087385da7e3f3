#include "FuzzCheck.h"

#include "core/NumberText.h"

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace corvint;

namespace {

// An optional sign from `signs`, then one or more ASCII digits.
bool isInteger(QStringView s, QStringView signs)
{
    if (!s.isEmpty() && signs.contains(s.front()))
        s = s.sliced(1);
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

// The strict number readers behind the tool-output parsers: what they accept is a plain ASCII decimal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (NumberText::toInt32(text))
        FUZZ_CHECK(isInteger(text, u"+-"));
    if (NumberText::toInt64(text))
        FUZZ_CHECK(isInteger(text, u"+-"));
    if (NumberText::toUInt64(text))
        FUZZ_CHECK(isInteger(text, u"+"));
    if (const auto value = NumberText::toDouble(text)) {
        FUZZ_CHECK(std::isfinite(*value));
        for (const QChar c : text)
            FUZZ_CHECK(QStringView(u"0123456789.eE+-").contains(c));
    }
    return 0;
}
