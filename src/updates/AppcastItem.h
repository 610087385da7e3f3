#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace corvint {

// One version the update feed offers.
struct AppcastItem {
    QString title;
    qint64 build = 0;
    // Never empty: the build in decimal when the feed names no version.
    QString shortVersion;
    QUrl url;
    // Base64 of the package's Ed25519 signature; empty when the feed gives none.
    QString edSignature;
    // Below 1: not stated.
    qint64 length = 0;
    std::optional<QString> minimumSystemVersion;

    friend bool operator==(const AppcastItem &, const AppcastItem &) = default;
};

} // namespace corvint
