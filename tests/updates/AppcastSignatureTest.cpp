/*
 * Checks that an archive is accepted only with a matching signature, a usable public key and,
 * where the item states one, the right length. A helper struct signs a small archive with a fresh
 * key and fills in an item that verifies; the tests then spoil one thing at a time, so that a
 * refusal has a single cause. The remaining tests cover the texts that keys and signatures are
 * read from, down to the strict base64 decoder.
 */
#include "updates/AppcastSignature.h"
#include "updates/StrictBase64.h"

#include "support/SigningKey.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

// A signed archive of 840 bytes (21 times 40) with its item and public key. The key is declared
// first, so it exists by the time the constructor body signs with it.
struct Signed {
    test::SigningKey key;
    QByteArray archive = QByteArray("Debian package bytes ").repeated(40);
    AppcastItem item;
    std::optional<AppcastSignature::PublicKey> publicKey;

    Signed()
    {
        item.url = QUrl(QStringLiteral("https://updates.corvint.example/Corvint-2.deb"));
        item.build = 2;
        item.shortVersion = QStringLiteral("2");
        item.edSignature = key.signBase64(archive);
        item.length = archive.size();
        publicKey = AppcastSignature::publicKey(key.publicBase64());
    }
};

} // namespace

TEST(AppcastSignature, acceptsOnlyTheSignedArchiveOfTheStatedSize)
{
    Signed pkg;
    // Without a key verify refuses everything, and the refusals expected below would then pass for
    // the wrong reason.
    ASSERT_TRUE(pkg.publicKey);
    EXPECT_TRUE(AppcastSignature::verify(pkg.archive, pkg.item, pkg.publicKey));

    QByteArray tampered = pkg.archive;
    // Flipping the lowest bit turns the 'y' at index 100 into 'x'. The size stays 840, so the
    // length check passes and only the signature can give the change away.
    tampered[100] = char(tampered[100] ^ 1);
    EXPECT_FALSE(AppcastSignature::verify(tampered, pkg.item, pkg.publicKey));

    AppcastItem unstated = pkg.item;
    for (qint64 length : {0, -5}) {
        unstated.length = length;
        EXPECT_TRUE(AppcastSignature::verify(pkg.archive, unstated, pkg.publicKey)) << "length " << length;
    }

    test::SigningKey other;
    EXPECT_FALSE(AppcastSignature::verify(pkg.archive, pkg.item, AppcastSignature::publicKey(other.publicBase64())));
    EXPECT_FALSE(AppcastSignature::verify(pkg.archive, pkg.item, std::nullopt));
}

TEST(AppcastSignature, statedLengthIsCheckedEvenForAValidSignature)
{
    test::SigningKey key;
    const QByteArray archive(999, 'x');
    AppcastItem item;
    item.edSignature = key.signBase64(archive);
    item.length = 1000;
    const auto publicKey = AppcastSignature::publicKey(key.publicBase64());
    // The signature is valid for these 999 bytes, so only the stated 1000 can cause the refusal;
    // the same item passes once it states 999.
    EXPECT_FALSE(AppcastSignature::verify(archive, item, publicKey));
    item.length = 999;
    EXPECT_TRUE(AppcastSignature::verify(archive, item, publicKey));
}

TEST(AppcastSignature, signatureTextMustBeStrictBase64OfSixtyFourBytes)
{
    Signed pkg;
    const QByteArray raw = QByteArray::fromBase64(pkg.item.edSignature.toLatin1());
    const QString good = pkg.item.edSignature;
    // 64 bytes encode to 88 characters, the last two being padding. 65 bytes also give 88, with
    // one padding sign, so the size has to be checked on the decoded bytes and not on the text.
    const QString cases[] = {
        QString::fromLatin1(raw.left(63).toBase64()),
        QString::fromLatin1((raw + 'x').toBase64()),
        good.left(40) + QStringLiteral(" ") + good.mid(40),
        good.left(40) + QStringLiteral("\n") + good.mid(40),
        good.chopped(2),                      // no padding
        good.left(86) + QStringLiteral("=="), // the same text, still valid: sanity for the mutations above
    };
    for (qsizetype i = 0; i < 5; ++i) {
        AppcastItem item = pkg.item;
        item.edSignature = cases[i];
        EXPECT_FALSE(AppcastSignature::verify(pkg.archive, item, pkg.publicKey)) << "case " << i;
    }
    AppcastItem same = pkg.item;
    same.edSignature = cases[5];
    EXPECT_TRUE(AppcastSignature::verify(pkg.archive, same, pkg.publicKey));
}

TEST(AppcastSignature, keys)
{
    test::SigningKey key;
    EXPECT_TRUE(AppcastSignature::publicKey(key.publicBase64()));
    EXPECT_FALSE(AppcastSignature::publicKey(QString()));
    EXPECT_FALSE(AppcastSignature::publicKey(key.publicBase64().chopped(1)));
    // 31, 32 and 33 bytes all encode to 44 characters, so a check of the text's length could not
    // tell these two from a real key.
    EXPECT_FALSE(AppcastSignature::publicKey(QString::fromLatin1(QByteArray(31, 'k').toBase64())));
    EXPECT_FALSE(AppcastSignature::publicKey(QString::fromLatin1(QByteArray(33, 'k').toBase64())));
    // GTEST_SKIP returns from the test, so the lines below run only in a build without a key; the
    // checks above have run by then.
    if (!AppcastSignature::publicKeyBase64().isEmpty())
        GTEST_SKIP() << "this build was configured with the maker's key";
    // The build configures no key unless the maker gives one: then nothing verifies.
    EXPECT_FALSE(AppcastSignature::publicKey());
    Signed pkg;
    EXPECT_FALSE(AppcastSignature::verify(pkg.archive, pkg.item, AppcastSignature::publicKey()));
}

TEST(StrictBase64, refusesWhatLenientDecodersAccept)
{
    // Empty text decodes to an empty array and is no error, so callers that need a certain size
    // have to check it themselves. Padding is accepted only at the very end and only where it
    // completes a group of four. The case with '-' and '_' uses the URL-safe alphabet, which is
    // refused as well.
    const std::pair<const char *, std::optional<QByteArray>> cases[] = {
        {"", QByteArray()},
        {"TQ==", QByteArray("M")},
        {"TWE=", QByteArray("Ma")},
        {"TWFu", QByteArray("Man")},
        {"TWFuTWFu", QByteArray("ManMan")},
        {"+/+/", QByteArray("\xfb\xff\xbf")},
        {"TQ=", std::nullopt},
        {"TQ", std::nullopt},
        {"T===", std::nullopt},
        {"====", std::nullopt},
        {"TQ==TWFu", std::nullopt},
        {"T=Fu", std::nullopt},
        {"TW Fu", std::nullopt},
        {"TWFu\n", std::nullopt},
        {"TW-_", std::nullopt},
        {"TWF\xc3\xa9", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(StrictBase64::decode(QString::fromUtf8(text)), expected) << text;
}
