/*
 * Checks that the package name and version are read from a Debian package held in memory, that
 * malformed or ambiguous packages give nothing, and that versions sort as dpkg sorts them.
 * Packages are built layer by layer with the helpers in deb: control text goes into a tar, which
 * may be compressed, and then into an ar archive. Two stored packages stand beside the built ones.
 * The refusal cases damage one layer at a time, and the good forms they start from are asserted
 * first, so that a helper producing rubbish cannot make them pass.
 */
#include "updates/DebianPackage.h"

#include "support/DebianPackages.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace corvint;
namespace deb = corvint::test::DebianPackages;

namespace {

// The version holds '+', '~' and '-', so a reader that stops at one of these signs is noticed.
const DebianControl expected{QStringLiteral("corvint"), QStringLiteral("1.2+deb12u1~rc2-1")};

QByteArray controlFile()
{
    return deb::control(expected.package, expected.version);
}

// A file that does not open gives an empty array and no failure here. The case using it still
// fails, because an empty package has no control data.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(CORVINT_FIXTURES "/debian/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DebianPackage, readsTheControlFileOfEachForm)
{
    const QByteArray plainTar = deb::tar(deb::controlEntries(controlFile()));
    const std::vector<std::pair<const char *, QByteArray>> packages = {
        {"gzip, as CPack writes it", deb::withControlArchive("control.tar.gz", deb::gzip(plainTar))},
        {"xz, as dpkg-deb writes it", deb::withControlArchive("control.tar.xz", deb::xz(plainTar))},
        {"uncompressed", deb::withControlArchive("control.tar", plainTar)},
        {"a folder entry first, no ./",
         deb::withControlArchive("control.tar.gz", deb::gzip(deb::tar({{"./", {}, '5'}, {"control", controlFile()}})))},
        {"a member dpkg skips before the control archive",
         deb::ar({{"debian-binary", "2.0\n"}, {"_extra", "x"}, {"control.tar", plainTar}, {"data.tar", "d"}})},
        {"field names in other cases, other fields over several lines",
         deb::withControlArchive("control.tar",
                                 deb::tar({{"./control", "package: corvint\nDescription: a\n b\nVERSION:   " +
                                                             expected.version.toUtf8() + "  \n\n\n"}}))},
        {"a name spelled the long way",
         deb::withControlArchive("control.tar", deb::tar({{"./md5sums", "x"}, {"././control", controlFile()}}))},
        {"CPack's own package of a small project", fixture("cpack.deb")},
        {"dpkg-deb's own package", fixture("dpkg-deb.deb")},
    };
    // The optional is compared as a whole, so a refused package shows up as a plain mismatch under
    // the case's name.
    for (const auto &[what, package] : packages)
        EXPECT_EQ(DebianPackage::control(package), std::optional(expected)) << what;
}

TEST(DebianPackage, refusesWhatIsNotAWellFormedPackage)
{
    const QByteArray good = deb::package(expected.package, expected.version);
    const QByteArray plainTar = deb::tar(deb::controlEntries(controlFile()));
    // Wraps control text in an uncompressed tar with a single entry, so that the cases built with
    // it differ only in that text.
    const auto withControl = [](const QByteArray &file) {
        return deb::withControlArchive("control.tar", deb::tar({{"./control", file}}));
    };
    QByteArray damagedGzip = deb::gzip(plainTar);
    // The flipped bits lie in the middle, away from the gzip header and trailer. The damage shows
    // either as a decoding error or as a wrong CRC at the end.
    damagedGzip[damagedGzip.size() / 2] = char(damagedGzip[damagedGzip.size() / 2] ^ 0x55);
    // The owner's name in the control file's header: read by nothing but the checksum.
    QByteArray badSum = plainTar;
    // A tar header fills one block of 512 bytes. Offset 1024 is where the control file's header
    // starts, and the owner's name lies 265 bytes into it; the stored checksum is a sum over the
    // header's bytes, so one changed letter breaks it.
    badSum[1024 + 265] = 'R';
    QByteArray noMagic = deb::tar({{"./control", controlFile()}});
    std::memset(noMagic.data() + 257, 0, 8);
    QByteArray oversizeEntry = deb::tar({{"./control", controlFile()}});
    // Cuts off the two zero blocks that close a tar (1024 bytes) and one block of content (512),
    // so the remaining header promises data that is not there.
    oversizeEntry.chop(1024 + 512);
    QByteArray arSizeTooLarge = good;
    // The second member's header starts at 72: 8 bytes of archive magic, a 60-byte header and the
    // 4 bytes of "2.0\n". Its size field lies 48 bytes further on and is 10 wide, so the new text
    // is padded with spaces to 10 and nothing after it moves.
    arSizeTooLarge.replace(8 + 60 + 4 + 48, 10, "999999    ");

    // Some cases depend on exact sizes. A gzip stream ends in 8 bytes of checksum and length, so
    // chopping 9 also takes the last byte of compressed data. In the case past the cap, the first
    // file alone is as large as the cap, and the tar headers take it over. The control file with a
    // NUL is given its length, 31, because a plain literal would end at the NUL. Cases with a
    // second control file or a repeated field are refused because two readers could pick different
    // ones.
    const std::vector<std::pair<const char *, QByteArray>> packages = {
        {"nothing", {}},
        {"not an ar archive", "PK\x03\x04 a zip file"},
        {"only the magic", "!<arch>\n"},
        {"cut inside a member", good.left(good.size() / 2)},
        {"a member larger than the archive", arSizeTooLarge},
        {"a damaged member header", QByteArray(good).replace(8 + 58, 2, "xx")},
        {"format 3", deb::ar({{"debian-binary", "3.0\n"}, {"control.tar", plainTar}})},
        {"no debian-binary first", deb::ar({{"control.tar", plainTar}, {"debian-binary", "2.0\n"}})},
        {"data before control", deb::ar({{"debian-binary", "2.0\n"}, {"data.tar", "d"}, {"control.tar", plainTar}})},
        {"no control archive", deb::ar({{"debian-binary", "2.0\n"}})},
        {"a compression not read", deb::withControlArchive("control.tar.zst", deb::gzip(plainTar))},
        {"gzip named xz", deb::withControlArchive("control.tar.xz", deb::gzip(plainTar))},
        {"damaged gzip", deb::withControlArchive("control.tar.gz", damagedGzip)},
        {"gzip cut short", deb::withControlArchive("control.tar.gz", deb::gzip(plainTar).chopped(9))},
        {"xz cut short", deb::withControlArchive("control.tar.xz", deb::xz(plainTar).chopped(9))},
        {"unpacks past the cap",
         deb::withControlArchive("control.tar.gz",
                                 deb::gzip(deb::tar({{"./md5sums", QByteArray(DebianPackage::maxControlArchive, '0')},
                                                     {"./control", controlFile()}})))},
        {"a header checksum that does not add up", deb::withControlArchive("control.tar", badSum)},
        {"an old tar without the ustar magic", deb::withControlArchive("control.tar", noMagic)},
        {"an entry longer than the archive", deb::withControlArchive("control.tar", oversizeEntry)},
        {"cut inside an entry", deb::withControlArchive("control.tar", plainTar.left(700))},
        {"no control file", deb::withControlArchive("control.tar", deb::tar({{"./md5sums", "x"}}))},
        {"two control files",
         deb::withControlArchive("control.tar", deb::tar({{"./control", controlFile()}, {"control", controlFile()}}))},
        {"a second control file spelled another way (unpacking keeps the last)",
         deb::withControlArchive("control.tar",
                                 deb::tar({{"./control", controlFile()}, {"././control", "Package: other\n"}}))},
        {"a second control file by way of a folder",
         deb::withControlArchive("control.tar", deb::tar({{"./control", controlFile()}, {"x/../control", "x"}}))},
        {"control as a link", deb::withControlArchive("control.tar", deb::tar({{"./control", {}, '2'}}))},
        {"control as a folder", deb::withControlArchive("control.tar", deb::tar({{"./control", {}, '5'}}))},
        {"an extended header that could rename an entry",
         deb::withControlArchive("control.tar",
                                 deb::tar({{"./PaxHeaders/x", "20 path=./control\n", 'x'}, {"./x", controlFile()}}))},
        {"a control file over its cap",
         withControl(controlFile() + "X-Pad: " + QByteArray(DebianPackage::maxControlFile, 'p') + '\n')},
        {"no Version", withControl("Package: corvint\n")},
        {"no Package", withControl("Version: 1.0\n")},
        {"an empty Version", withControl("Package: corvint\nVersion:\n")},
        {"Version twice", withControl("Package: corvint\nVersion: 1.0\nVersion: 99.0\n")},
        {"Package twice in other cases", withControl("Package: other\nPACKAGE: corvint\nVersion: 1.0\n")},
        {"Version over two lines", withControl("Package: corvint\nVersion: 1.0\n 99\n")},
        {"a second paragraph", withControl("Package: corvint\nVersion: 1.0\n\nPackage: other\n")},
        {"a line without a field", withControl("Package: corvint\nVersion: 1.0\nnot a field\n")},
        {"a continuation before any field", withControl(" x\nPackage: corvint\nVersion: 1.0\n")},
        {"a NUL byte", withControl(QByteArray("Package: corvint\0\nVersion: 1.0\n", 31))},
    };
    ASSERT_TRUE(DebianPackage::control(good)) << "the good package the cases start from";
    // Shows that the withControl wrapper gives a readable package, so that the cases using it are
    // refused for their text.
    ASSERT_TRUE(DebianPackage::control(withControl(controlFile())));
    // Plain expectations instead of asserts let the loop go on, so one run names all the cases
    // that were wrongly accepted.
    for (const auto &[what, package] : packages)
        EXPECT_EQ(DebianPackage::control(package), std::nullopt) << what;
}

TEST(DebianPackage, comparesVersionsAsDpkgDoes)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    // Runs of digits compare as numbers, so 1.9 comes before 1.10 and leading zeros do not count.
    // '~' sorts before even the end of the text, and letters before other signs. An absent epoch
    // counts as 0, which lets 1:0.1 beat 9.9. The upstream part decides before the revision: 1.0-9
    // is older than 1.0+1-1 because 1.0 is older than 1.0+1. The longest numbers do not fit in 64
    // bits, so they cannot be compared by converting them to such an integer.
    const Case cases[] = {
        {"1.0", "1.0", 0},        {"01.00", "1.0", 0},    {"0:1.0", "1.0", 0},
        {"1.0", "1.1", -1},       {"1.9", "1.10", -1},    {"1.0~rc1", "1.0", -1},
        {"1.0~~", "1.0~", -1},    {"1.0", "1.0a", -1},    {"1.0a", "1.0+", -1},
        {"1.0", "1.0.0", -1},     {"1.0-1", "1.0-2", -1}, {"1.0-1", "1.0.1", -1},
        {"1.0-9", "1.0+1-1", -1}, {"9.9", "1:0.1", -1},   {"99999999999999999999.0", "100000000000000000000.0", -1},
        {"", "0.1", -1},
    };
    for (const Case &c : cases) {
        // Only the sign of the result is compared, so compareVersions may return any positive or
        // negative number.
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(DebianPackage::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b))), c.sign)
            << c.a << " against " << c.b;
        // With the arguments swapped the sign has to turn round, or sorting by this function would
        // not give a consistent order.
        EXPECT_EQ(sign(DebianPackage::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a))), -c.sign)
            << c.b << " against " << c.a;
    }
}
