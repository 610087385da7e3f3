#include "FuzzCheck.h"

#include "platform/UnitFiles.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace corvint;

// The bytes as a service unit and as its timer; no program lookup reaches a real file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const UnitFiles::Specifiers specifiers{QStringLiteral("/home/ann"), QStringLiteral("ann"), QStringLiteral("1000")};
    const FsRoot root("/nonexistent-fuzz-root");
    const UnitFiles::Unit unit = UnitFiles::parse(bytes, bytes, specifiers, root);
    FUZZ_CHECK(unit.program.has_value() == !unit.arguments.isEmpty());
    if (unit.program)
        FUZZ_CHECK(unit.arguments.front() == *unit.program);
    if (const auto words = UnitFiles::splitCommand(QString::fromUtf8(bytes))) {
        for (const QString &w : *words)
            FUZZ_CHECK(!w.isEmpty() || bytes.contains('"') || bytes.contains('\''));
    }
    return 0;
}
