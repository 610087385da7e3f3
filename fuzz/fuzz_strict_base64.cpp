#include "FuzzCheck.h"

#include "updates/StrictBase64.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace corvint;

// Whatever decodes strictly is canonical enough to round-trip through the standard encoder, up to its padding bits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QByteArray> decoded = StrictBase64::decode(text);
    if (!decoded)
        return 0;
    FUZZ_CHECK(text.size() % 4 == 0);
    FUZZ_CHECK(decoded->size() == text.size() / 4 * 3 - text.count(QLatin1Char('=')));
    const QByteArray again = decoded->toBase64();
    FUZZ_CHECK(again.size() == text.size());
    FUZZ_CHECK(QByteArray::fromBase64(text.toLatin1()) == *decoded);
    return 0;
}
