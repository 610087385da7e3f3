#include "platform/PropertyList.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace corvint;

// XML and binary lists alike; the sanitizers and the leak checker are the checks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    PropertyList::fromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
