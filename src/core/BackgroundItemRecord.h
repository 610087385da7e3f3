/*
 * Holds one background item as plain values and answers simple questions about it from its bit
 * fields and identifier. Optional fields stay empty when the database gave no usable value.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace corvint {

// One item of the system's background-task database.
struct BackgroundItemRecord {
    // The bits of `type`.
    struct ItemType {
        static constexpr quint64 userItem = 1;
        static constexpr quint64 app = 2;
        static constexpr quint64 loginItem = 4;
        static constexpr quint64 agent = 8;
        static constexpr quint64 daemon = 16;
        static constexpr quint64 developer = 32;
        static constexpr quint64 legacy = 0x10000;
        // 4 + 8 + 16 = 28: a mask that matches a record with at least one of these bits.
        static constexpr quint64 jobs = loginItem | agent | daemon;
    };

    QString identifier;
    quint64 type = 0;
    quint64 disposition = 0;
    std::optional<QString> name;
    std::optional<QString> developerName;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> path;
    // When set, path is not absolute and can't be used as a location by itself.
    bool pathIsRelative = false;
    std::optional<QString> executablePath;
    std::optional<QString> container;
    QStringList associatedBundleIdentifiers;
    std::optional<QString> teamIdentifier;

    bool isEnabled() const { return disposition & 1; }
    bool isAllowed() const { return disposition & 2; }
    // Needs both low bits: a disposition of 3 or 7 passes, 1 or 2 does not.
    bool willRun() const { return (disposition & 3) == 3; }

    // The launchd label inside the identifier: the text after a leading decimal number and a dot.
    QString label() const
    {
        // "16.com.example.agent" gives "com.example.agent". "com.example.agent" comes back whole
        // because "com" is not a number, as does an identifier that starts with a dot.
        const qsizetype dot = identifier.indexOf(u'.');
        if (dot <= 0)
            return identifier;
        for (qsizetype i = 0; i < dot; ++i) {
            if (!identifier[i].isDigit())
                return identifier;
        }
        return identifier.mid(dot + 1);
    }

    bool operator==(const BackgroundItemRecord &) const = default;
};

} // namespace corvint
