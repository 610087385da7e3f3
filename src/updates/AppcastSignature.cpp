#include "updates/AppcastSignature.h"

#include "core/Product.h"
#include "updates/StrictBase64.h"

#include <openssl/evp.h>

#include <memory>

namespace corvint::AppcastSignature {

namespace {

constexpr qsizetype keySize = 32;
constexpr qsizetype signatureSize = 64;

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Key makeKey(const QByteArray &raw)
{
    if (raw.size() != keySize)
        return nullptr;
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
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
    if (item.length >= 1 && archive.size() != item.length)
        return false;
    const Key evpKey = makeKey(key->raw);
    const Context context(EVP_MD_CTX_new());
    if (!evpKey || !context)
        return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, evpKey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature->constData()),
                            static_cast<size_t>(signature->size()),
                            reinterpret_cast<const unsigned char *>(archive.data()),
                            static_cast<size_t>(archive.size())) == 1;
}

} // namespace corvint::AppcastSignature
