/*
 * Holds one network interface's identity, kind, rates, addresses and link state as a plain value,
 * and turns the kind into text and back. The way back compares the text with what rawValue gives
 * for each kind, so the two directions can't drift apart.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace corvint {

struct NetworkInterfaceStats {
    enum class Kind {
        wifi,
        ethernet,
        other,
    };

    QString bsdName;
    QString displayName;
    Kind kind = Kind::other;
    double sendRate = 0;
    double receiveRate = 0;
    QStringList ipv4;
    QStringList ipv6;
    std::uint64_t linkSpeed = 0;
    bool isUp = false;

    NetworkInterfaceStats() = default;
    // Sets the identity only; rates, speed and state keep their zero or false defaults.
    NetworkInterfaceStats(QString bsdName, QString displayName, Kind kind)
        : bsdName(std::move(bsdName)), displayName(std::move(displayName)), kind(kind)
    {}

    const QString &id() const { return bsdName; }

    // "Wi-Fi", "Ethernet", "Network".
    static QString rawValue(Kind kind);
    // Exactly one of the raw values, case-sensitive; anything else gives no kind.
    static std::optional<Kind> kindFromRawValue(const QString &text);

    bool operator==(const NetworkInterfaceStats &) const = default;
};

inline QString NetworkInterfaceStats::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::wifi:
        return QStringLiteral("Wi-Fi");
    case Kind::ethernet:
        return QStringLiteral("Ethernet");
    case Kind::other:
        break;
    }
    // Shared by Kind::other and a value outside the enum.
    return QStringLiteral("Network");
}

inline std::optional<NetworkInterfaceStats::Kind> NetworkInterfaceStats::kindFromRawValue(const QString &text)
{
    // A kind added to the enum must join this list too, or its text gives no kind.
    for (Kind kind : {Kind::wifi, Kind::ethernet, Kind::other}) {
        if (text == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

} // namespace corvint
