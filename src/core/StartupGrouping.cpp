/*
 * Turns a flat list of startup items into sorted rows for display. A first pass collects the keys
 * of all owning apps; a second gives each item a key of its app, its vendor or its own id, and
 * gathers items by key. Each bucket is then sorted, and its name, icon and publisher are taken
 * from the sorted items, so the item order also settles which value wins. The rows are sorted by
 * name at the end.
 */
#include "core/StartupGrouping.h"

#include "core/StartupNaming.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace corvint::StartupGrouping {

// The C locale orders by code points and knows no numbers, so it gets the neutral English order instead.
QCollator collator()
{
    const QLocale locale = QLocale::system();
    QCollator c(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    // "Agent 2" sorts before "Agent 10".
    c.setNumericMode(true);
    return c;
}

QString publisher(const std::vector<StartupItem> &items)
{
    QStringList candidates;
    for (const StartupItem &item : items) {
        if (!item.missing)
            candidates << item.publisher;
    }
    // One known publisher outweighs any number of uncheckable ones: two uncheckable items and one
    // from "Acme" give "Acme".
    if (std::any_of(candidates.begin(), candidates.end(),
                    [](const QString &p) { return p != StartupNaming::uncheckable; }))
        candidates.removeAll(StartupNaming::uncheckable);
    // Reached when every item is missing, or there are no items.
    if (candidates.isEmpty()) {
        for (const StartupItem &item : items) {
            if (item.vendorName)
                return *item.vendorName;
        }
        return QStringLiteral("Program missing");
    }
    QHash<QString, int> counts;
    for (const QString &c : candidates)
        ++counts[c];
    QString best;
    int bestCount = 0;
    // Walks the list rather than the hash, whose order is arbitrary. The strict comparison lets
    // the earliest win a tie: A, B, B, A gives A.
    for (const QString &c : candidates) {
        if (counts.value(c) > bestCount) {
            best = c;
            bestCount = counts.value(c);
        }
    }
    return best;
}

std::vector<StartupGroup> grouped(const std::vector<StartupItem> &items)
{
    // App keys in first-seen order, so ties between qualifying keys go to the longest, then the first seen.
    QStringList appKeys;
    // Needs a pass of its own, so that a vendor's item listed before the app's items still finds
    // the app.
    for (const StartupItem &item : items) {
        if (!item.ownerAppPath)
            continue;
        // Must be the same expression as in the second pass, or vendor items would join a key that
        // no owned item uses. Apps at different paths with the same normalised name share a group.
        const QString key = StartupNaming::normalized(item.ownerAppName.value_or(item.displayName));
        if (!appKeys.contains(key))
            appKeys << key;
    }

    QStringList order;
    QHash<QString, std::vector<StartupItem>> byKey;
    for (const StartupItem &item : items) {
        QString key;
        if (item.ownerAppPath) {
            key = QStringLiteral("app:") + StartupNaming::normalized(item.ownerAppName.value_or(item.displayName));
        } else if (item.vendorKey && !item.vendorKey->isEmpty()) {
            const QString &vendor = *item.vendorKey;
            const QString *chosen = nullptr;
            for (const QString &k : appKeys) {
                // A short app key must equal the vendor key, as it could begin many unrelated
                // ones: "acme" takes only "acme", while "acmetools" also takes "acmetoolsltd". If
                // "acmet" qualifies as well, the longer "acmetools" is chosen.
                const bool qualifies = k == vendor || (k.size() >= 5 && vendor.startsWith(k));
                if (qualifies && (!chosen || k.size() > chosen->size()))
                    chosen = &k;
            }
            key = chosen ? QStringLiteral("app:") + *chosen : QStringLiteral("vendor:") + vendor;
        } else {
            key = QStringLiteral("item:") + item.id;
        }
        // Has to come before byKey[key], which creates the entry.
        if (!byKey.contains(key))
            order << key;
        byKey[key].push_back(item);
    }

    const QCollator collate = collator();
    std::vector<StartupGroup> groups;
    groups.reserve(std::size_t(order.size()));
    for (const QString &key : order) {
        std::vector<StartupItem> members = std::move(byKey[key]);
        // Positions are sorted instead of items, so that `texts`, built once per item in the
        // original order, stays matched to `members` while comparing.
        std::vector<std::size_t> index(members.size());
        for (std::size_t i = 0; i < members.size(); ++i)
            index[i] = i;
        QStringList texts;
        for (const StartupItem &item : members)
            texts << item.displayName + u' ' + item.detail.value_or(QString());
        std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
            if (members[a].kind != members[b].kind)
                return members[a].kind < members[b].kind;
            return collate.compare(texts[qsizetype(a)], texts[qsizetype(b)]) < 0;
        });
        StartupGroup group;
        group.id = key;
        group.items.reserve(members.size());
        for (const std::size_t i : index)
            group.items.push_back(std::move(members[i]));

        // Every "app:" group has such an item, since its key was taken from one; vendor items that
        // joined don't affect the name.
        const auto owned = std::find_if(group.items.begin(), group.items.end(),
                                        [](const StartupItem &i) { return i.ownerAppPath.has_value(); });
        if (owned != group.items.end()) {
            group.displayName = owned->ownerAppName.value_or(owned->displayName);
            group.appPath = owned->ownerAppPath;
        } else if (group.items.size() == 1) {
            // An item alone in its row is also titled by its vendor when that is known.
            group.displayName = group.items.front().vendorName.value_or(group.items.front().displayName);
        } else {
            const auto vendor = std::find_if(group.items.begin(), group.items.end(),
                                             [](const StartupItem &i) { return i.vendorName.has_value(); });
            group.displayName = vendor != group.items.end() ? *vendor->vendorName : group.items.front().displayName;
        }
        for (const StartupItem &item : group.items) {
            if (item.iconPath) {
                group.iconPath = item.iconPath;
                break;
            }
        }
        group.publisher = publisher(group.items);
        groups.push_back(std::move(group));
    }
    // Being stable, it leaves groups with equal names in the order their first items were given.
    std::stable_sort(groups.begin(), groups.end(), [&](const StartupGroup &a, const StartupGroup &b) {
        return collate.compare(a.displayName, b.displayName) < 0;
    });
    return groups;
}

} // namespace corvint::StartupGrouping
