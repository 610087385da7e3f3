#include "core/StartupGrouping.h"

#include "core/StartupNaming.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace corvint::StartupGrouping {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The order a file manager gives names: runs of digits by their value, the rest in the user's collation ignoring
// case. The collator's own numeric mode is not used: the C locale has none.
class NaturalOrder {
public:
    NaturalOrder() : m_collator(QLocale()) { m_collator.setCaseSensitivity(Qt::CaseInsensitive); }

    int compare(const QString &a, const QString &b) const
    {
        qsizetype i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            const bool digits = isDigit(a[i]);
            if (digits != isDigit(b[j]))
                return text(a.mid(i), b.mid(j));
            const qsizetype startA = i, startB = j;
            while (i < a.size() && isDigit(a[i]) == digits)
                ++i;
            while (j < b.size() && isDigit(b[j]) == digits)
                ++j;
            const QStringView runA = QStringView(a).sliced(startA, i - startA);
            const QStringView runB = QStringView(b).sliced(startB, j - startB);
            const int c = digits ? number(runA, runB) : text(runA.toString(), runB.toString());
            if (c != 0)
                return c;
        }
        return (i < a.size()) - (j < b.size());
    }

private:
    int text(const QString &a, const QString &b) const
    {
        const int c = m_collator.compare(a.toCaseFolded(), b.toCaseFolded());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }

    static int number(QStringView a, QStringView b)
    {
        while (a.size() > 1 && a.front() == u'0')
            a = a.sliced(1);
        while (b.size() > 1 && b.front() == u'0')
            b = b.sliced(1);
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        const int c = a.compare(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }

    QCollator m_collator;
};

} // namespace

QString publisher(const std::vector<StartupItem> &items)
{
    QStringList candidates;
    for (const StartupItem &item : items) {
        if (!item.missing)
            candidates << item.publisher;
    }
    if (std::any_of(candidates.begin(), candidates.end(),
                    [](const QString &p) { return p != StartupNaming::uncheckable; }))
        candidates.removeAll(StartupNaming::uncheckable);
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
    for (const StartupItem &item : items) {
        if (!item.ownerAppPath)
            continue;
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
                const bool qualifies = k == vendor || (k.size() >= 5 && vendor.startsWith(k));
                if (qualifies && (!chosen || k.size() > chosen->size()))
                    chosen = &k;
            }
            key = chosen ? QStringLiteral("app:") + *chosen : QStringLiteral("vendor:") + vendor;
        } else {
            key = QStringLiteral("item:") + item.id;
        }
        if (!byKey.contains(key))
            order << key;
        byKey[key].push_back(item);
    }

    const NaturalOrder collate;
    std::vector<StartupGroup> groups;
    groups.reserve(std::size_t(order.size()));
    for (const QString &key : order) {
        std::vector<StartupItem> members = std::move(byKey[key]);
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

        const auto owned = std::find_if(group.items.begin(), group.items.end(),
                                        [](const StartupItem &i) { return i.ownerAppPath.has_value(); });
        if (owned != group.items.end()) {
            group.displayName = owned->ownerAppName.value_or(owned->displayName);
            group.appPath = owned->ownerAppPath;
        } else if (group.items.size() == 1) {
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
    std::stable_sort(groups.begin(), groups.end(), [&](const StartupGroup &a, const StartupGroup &b) {
        return collate.compare(a.displayName, b.displayName) < 0;
    });
    return groups;
}

} // namespace corvint::StartupGrouping
