#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace corvint {

// Built-in titles and one-line descriptions of well-known processes, looked up by process name. Made once, on
// first use, from any thread; read-only afterwards.
namespace FriendlyNames {

struct Entry {
    QString title;
    QString about;

    bool operator==(const Entry &) const = default;
};

using PrefixRule = std::pair<QString, Entry>;

// Exact name in `table`, else the first matching `prefixRules`, else the same two steps over the Linux rows.
// Case-sensitive throughout.
std::optional<Entry> lookup(const QString &name);

// Rows of well-known processes and their prefix rules.
const QHash<QString, Entry> &table();
const std::vector<PrefixRule> &prefixRules();

// Rows of the processes of a Linux desktop, consulted only when the rows above give nothing.
const QHash<QString, Entry> &linuxTable();
const std::vector<PrefixRule> &linuxPrefixRules();

} // namespace FriendlyNames

} // namespace corvint
