#pragma once

#include "updates/AppcastItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvint {

// Whether a downloaded package is the one a feed item describes, signed with the maker's Ed25519 key.
namespace AppcastSignature {

// A raw 32-byte Ed25519 public key that OpenSSL accepts.
struct PublicKey {
    QByteArray raw;
};

// The maker's key as configured at build time; empty when none was.
const QString &publicKeyBase64();
// Worked out on each call; none when the configured text is not a usable key, so every package is refused.
std::optional<PublicKey> publicKey();
// None unless the text is strict base64 of 32 bytes that make an Ed25519 key.
std::optional<PublicKey> publicKey(const QString &base64);

// False without a key, for a signature that is not strict base64 of 64 bytes, for a stated length (1 or more) the
// archive does not have, and for a signature that does not verify over the whole archive.
bool verify(QByteArrayView archive, const AppcastItem &item, const std::optional<PublicKey> &key);

} // namespace AppcastSignature

} // namespace corvint
