/*
 * Makes a fresh Ed25519 key pair in memory and signs bytes with its private half, so a signature
 * verifies only against the public key of the same object or a copy of it.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <memory>

namespace corvint::test {

// An Ed25519 key pair made for one test; nothing of it is ever stored.
class SigningKey {
public:
    SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

    QString publicBase64() const
    {
        // A raw Ed25519 public key is 32 bytes, which makes 44 base64 characters.
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key.get(), raw, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(size)).toBase64());
    }

    QByteArray sign(const QByteArray &data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // The digest stays null: Ed25519 does its own hashing and takes the whole message in one
        // call.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()));
        return QByteArray(reinterpret_cast<const char *>(signature), int(size));
    }

    QString signBase64(const QByteArray &data) const { return QString::fromLatin1(sign(data).toBase64()); }

private:
    // Copies share one key, freed with the last of them.
    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace corvint::test
