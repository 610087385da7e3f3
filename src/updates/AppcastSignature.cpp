/*
 * Decides whether a package's bytes carry a valid Ed25519 signature for a feed item. Key text is
 * strictly decoded and tried out as an OpenSSL key before it counts as usable; verify() then runs
 * the cheap checks on signature size and archive length before any cryptography. The OpenSSL
 * functions are reached through a table of pointers filled on first use, and each failure along
 * the way ends in a refusal.
 */
#include "updates/AppcastSignature.h"

#include "core/Product.h"
#include "platform/SharedLibrary.h"
#include "updates/StrictBase64.h"

#include <openssl/evp.h>

#include <memory>

namespace corvint::AppcastSignature {

namespace {

constexpr qsizetype keySize = 32;
constexpr qsizetype signatureSize = 64;

// OpenSSL's library, opened when a key or package is first checked: linked in, it costs some 1.4 MB of every run.
struct Crypto {
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) keyFree = nullptr;
    decltype(&EVP_MD_CTX_new) contextNew = nullptr;
    decltype(&EVP_MD_CTX_free) contextFree = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;
};

// Null when the library or one of its functions is missing: then no key is usable and every package is refused.
const Crypto *crypto()
{
    // Filled once per process, and a failure is remembered too: a library that was missing at
    // first use is not looked for again.
    static const Crypto *const calls = []() -> const Crypto * {
        // Static, so the library stays open as long as the function pointers taken from it are in
        // use.
        static const SharedLibrary library("libcrypto.so.3");
        static Crypto c;
        const bool found =
            library.resolve(c.newRawPublicKey, "EVP_PKEY_new_raw_public_key") &&
            library.resolve(c.keyFree, "EVP_PKEY_free") && library.resolve(c.contextNew, "EVP_MD_CTX_new") &&
            library.resolve(c.contextFree, "EVP_MD_CTX_free") &&
            library.resolve(c.verifyInit, "EVP_DigestVerifyInit") && library.resolve(c.verify, "EVP_DigestVerify");
        return found ? &c : nullptr;
    }();
    return calls;
}

struct KeyFree {
    // No null check is needed: unique_ptr calls its deleter only for a non-null key, and such a
    // key can exist only if the library was loaded.
    void operator()(EVP_PKEY *key) const { crypto()->keyFree(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { crypto()->contextFree(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Key makeKey(const QByteArray &raw)
{
    // The size has to be checked first, because the call below is told to read 32 bytes whatever
    // the array holds.
    if (raw.size() != keySize || !crypto())
        return nullptr;
    return Key(crypto()->newRawPublicKey(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(raw.constData()), keySize));
}

} // namespace

const QString &publicKeyBase64()
{
    return Product::updatePublicKey();
}

std::optional<PublicKey> publicKey()
{
    return publicKey(publicKeyBase64());
}

std::optional<PublicKey> publicKey(const QString &base64)
{
    const std::optional<QByteArray> raw = StrictBase64::decode(base64);
    // The key built here is a trial and is freed at once; just the raw bytes are kept, and
    // verify() builds its own key from them.
    if (!raw || !makeKey(*raw))
        return std::nullopt;
    return PublicKey{*raw};
}

bool verify(QByteArrayView archive, const AppcastItem &item, const std::optional<PublicKey> &key)
{
    if (!key)
        return false;
    const std::optional<QByteArray> signature = StrictBase64::decode(item.edSignature);
    if (!signature || signature->size() != signatureSize)
        return false;
    // A stated length of 5000 refuses an archive of 4999 bytes, while 0 or a negative length skips
    // the comparison.
    if (item.length >= 1 && archive.size() != item.length)
        return false;
    const Key evpKey = makeKey(key->raw);
    if (!evpKey)
        return false;
    const Crypto &c = *crypto();
    const Context context(c.contextNew());
    // No digest is named because Ed25519 hashes internally. It also works in one shot, which is
    // why the whole archive is passed in a single call.
    if (!context || c.verifyInit(context.get(), nullptr, nullptr, nullptr, evpKey.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL can return negative values for errors, which would count as
    // true in a plain boolean test.
    return c.verify(context.get(), reinterpret_cast<const unsigned char *>(signature->constData()),
                    static_cast<size_t>(signature->size()), reinterpret_cast<const unsigned char *>(archive.data()),
                    static_cast<size_t>(archive.size())) == 1;
}

} // namespace corvint::AppcastSignature
