#include "FuzzCheck.h"

#include "updates/AppcastParser.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace corvint;

// Every item the reader keeps can be offered: it has an address and a version to show.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = AppcastParser::parse(bytes);
    if (const auto *items = std::get_if<std::vector<AppcastItem>>(&parsed)) {
        FUZZ_CHECK(!items->empty());
        for (const AppcastItem &item : *items) {
            FUZZ_CHECK(item.url.isValid() && !item.url.isEmpty());
            FUZZ_CHECK(!item.shortVersion.isEmpty());
        }
    }
    return 0;
}
