#include "FuzzCheck.h"

#include "support/DebianPackages.h"
#include "updates/DebianPackage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace corvint;
namespace deb = corvint::test::DebianPackages;

namespace {

void checkControl(const std::optional<DebianControl> &control)
{
    if (!control)
        return;
    FUZZ_CHECK(!control->package.isEmpty() && !control->version.isEmpty());
    FUZZ_CHECK(!control->package.contains(u'\n') && !control->version.contains(u'\n'));
    for (const QString &field : {control->package, control->version}) {
        for (const QChar end : {field.front(), field.back()})
            FUZZ_CHECK(end != u' ' && end != u'\t');
    }
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

// The bytes as a whole package, as its control archive and as its control file, so mutations reach the inner
// readers without having to keep the outer layers intact; and their first two lines as versions to order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkControl(DebianPackage::control(bytes));
    checkControl(DebianPackage::control(deb::withControlArchive("control.tar", bytes)));
    checkControl(DebianPackage::control(deb::withControlArchive("control.tar.gz", bytes)));
    checkControl(DebianPackage::control(deb::withControlArchive("control.tar", deb::tar({{"./control", bytes}}))));

    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    const QString a = lines.value(0);
    const QString b = lines.value(1);
    FUZZ_CHECK(DebianPackage::compareVersions(a, a) == 0);
    FUZZ_CHECK(sign(DebianPackage::compareVersions(a, b)) == -sign(DebianPackage::compareVersions(b, a)));
    return 0;
}
