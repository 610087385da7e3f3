#include "core/ProcessGrouper.h"

#include "core/DisplayNames.h"

#include <QHash>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace corvint::ProcessGrouper {

namespace {

constexpr int kMaxAncestors = 12;

// Length in user-perceived characters, so a composed and a decomposed accent count alike.
qsizetype perceivedLength(const QString &text)
{
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// UTF-16 order differs from code point order only where a surrogate meets a code unit at or above U+E000;
// shifting both ranges at the first difference restores code point order.
int compareCodePoints(const QString &a, const QString &b)
{
    const auto [ia, ib] = std::mismatch(a.cbegin(), a.cend(), b.cbegin(), b.cend());
    if (ia == a.cend())
        return ib == b.cend() ? 0 : -1;
    if (ib == b.cend())
        return 1;
    auto fixup = [](char16_t c) -> int {
        if (c >= 0xE000)
            return c - 0x800;
        if (c >= 0xD800)
            return c + 0x2000;
        return c;
    };
    return fixup(ia->unicode()) < fixup(ib->unicode()) ? -1 : 1;
}

QString sortKey(const ProcSample &sample)
{
    return DisplayNames::title(sample).toLower().normalized(QString::NormalizationForm_C);
}

QString mergeKey(const ProcessGroup &group)
{
    return QString::number(rawValue(group.section)) + u':' + QString::number(group.leader.uid) + u':' +
           group.leader.name;
}

// The display order of samples as indices into the list, so each sample is copied or moved once, into its place.
std::vector<std::size_t> titleOrder(const std::vector<const ProcSample *> &samples)
{
    struct Keyed {
        QString key;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        keyed.push_back({sortKey(*samples[i]), i});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed &x, const Keyed &y) {
        if (const int c = compareCodePoints(x.key, y.key); c != 0)
            return c < 0;
        return samples[x.index]->pid < samples[y.index]->pid;
    });
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const Keyed &k : keyed)
        order.push_back(k.index);
    return order;
}

struct ViewHash {
    std::size_t operator()(QStringView view) const noexcept { return qHash(view); }
};

class Grouper {
public:
    Grouper(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps) : m_samples(samples)
    {
        m_byPid.reserve(samples.size());
        for (const auto &s : samples)
            m_byPid.try_emplace(s.pid, &s);
        m_appsByPid.reserve(apps.size());
        for (const auto &a : apps)
            m_appsByPid.try_emplace(a.pid, &a);

        for (const auto &a : apps) {
            if (!a.bundlePath || !m_byPid.contains(a.pid))
                continue;
            QString prefix = *a.bundlePath;
            if (!prefix.endsWith(u'/'))
                prefix += u'/';
            const qsizetype length = perceivedLength(prefix);
            m_prefixes.push_back({std::move(prefix), length, a.pid});
        }
        std::stable_sort(m_prefixes.begin(), m_prefixes.end(),
                         [](const Prefix &x, const Prefix &y) { return x.length > y.length; });
        // Every prefix ends in a slash, so the ones a path starts with are its own leading folders: a lookup per
        // folder instead of a comparison per app. The lowest index is the one the order above puts first.
        for (std::size_t i = 0; i < m_prefixes.size(); ++i)
            m_prefixAt.try_emplace(QStringView(m_prefixes[i].text), i);
    }

    std::vector<ProcessGroup> run()
    {
        m_links.reserve(m_samples.size());
        for (const auto &s : m_samples) {
            std::int32_t link = s.pid;
            if (const auto app = appRoot(s))
                link = *app;
            else if (s.responsiblePid != s.pid && m_byPid.contains(s.responsiblePid))
                link = s.responsiblePid;
            m_links.insert_or_assign(s.pid, link);
        }

        std::unordered_map<std::int32_t, std::vector<const ProcSample *>> roots;
        std::vector<std::int32_t> rootOrder;
        for (const auto &s : m_samples) {
            const std::int32_t root = finalRoot(s.pid);
            auto [it, added] = roots.try_emplace(root);
            if (added)
                rootOrder.push_back(root);
            it->second.push_back(&s);
        }

        std::vector<ProcessGroup> groups;
        groups.reserve(rootOrder.size());
        for (const std::int32_t root : rootOrder) {
            const auto leaderIt = m_byPid.find(root);
            if (leaderIt == m_byPid.end())
                continue;
            const ProcSample &leader = *leaderIt->second;
            std::vector<const ProcSample *> rest;
            for (const ProcSample *s : roots[root]) {
                if (s->pid != root)
                    rest.push_back(s);
            }
            std::vector<ProcSample> members;
            members.reserve(rest.size() + 1);
            members.push_back(leader);
            for (const std::size_t index : titleOrder(rest))
                members.push_back(*rest[index]);

            if (const auto appIt = m_appsByPid.find(root); appIt != m_appsByPid.end()) {
                const AppInfo &app = *appIt->second;
                const auto section =
                    app.kind == AppInfo::Kind::regular ? ProcessSection::apps : ProcessSection::background;
                groups.emplace_back(QStringLiteral("app:") + QString::number(root), section, app.name, leader, app,
                                    std::move(members));
            } else {
                const auto section = leader.isCurrentUser ? ProcessSection::background : ProcessSection::system;
                groups.emplace_back(QStringLiteral("proc:") + QString::number(root), section,
                                    DisplayNames::title(leader), leader, std::move(members));
            }
        }
        return mergeCopies(std::move(groups));
    }

private:
    struct Prefix {
        QString text;
        qsizetype length;
        std::int32_t pid;
    };

    bool isApp(std::int32_t pid) const { return m_appsByPid.contains(pid); }

    std::optional<std::int32_t> appRoot(const ProcSample &s) const
    {
        if (isApp(s.pid))
            return s.pid;
        if (s.responsiblePid != s.pid && isApp(s.responsiblePid) && m_byPid.contains(s.responsiblePid))
            return s.responsiblePid;
        // pid 0 is the kernel and pid 1 the service manager: every chain ends there, so neither places anything.
        std::int32_t p = s.ppid;
        for (int step = 0; step < kMaxAncestors; ++step) {
            if (p < 2)
                break;
            const auto it = m_byPid.find(p);
            if (it == m_byPid.end())
                break;
            if (isApp(p))
                return p;
            p = it->second->ppid;
        }
        if (s.path && !m_prefixAt.empty()) {
            const QStringView path(*s.path);
            std::optional<std::size_t> first;
            for (qsizetype slash = path.indexOf(u'/'); slash >= 0; slash = path.indexOf(u'/', slash + 1)) {
                const auto it = m_prefixAt.find(path.left(slash + 1));
                if (it != m_prefixAt.end() && (!first || it->second < *first))
                    first = it->second;
            }
            if (first)
                return m_prefixes[*first].pid;
        }
        return std::nullopt;
    }

    std::int32_t finalRoot(std::int32_t pid)
    {
        // Chains are a hop or two long (to the responsible process, then to its app), so a flat list beats a set.
        m_passed.clear();
        std::int32_t current = pid;
        for (;;) {
            const auto it = m_links.find(current);
            if (it == m_links.end() || it->second == current ||
                std::find(m_passed.begin(), m_passed.end(), current) != m_passed.end())
                return current;
            m_passed.push_back(current);
            current = it->second;
        }
    }

    const std::vector<ProcSample> &m_samples;
    std::unordered_map<std::int32_t, const ProcSample *> m_byPid;
    std::unordered_map<std::int32_t, const AppInfo *> m_appsByPid;
    std::vector<Prefix> m_prefixes;
    std::unordered_map<QStringView, std::size_t, ViewHash> m_prefixAt;
    std::unordered_map<std::int32_t, std::int32_t> m_links;
    std::vector<std::int32_t> m_passed;
};

} // namespace

std::vector<ProcessGroup> group(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps)
{
    return Grouper(samples, apps).run();
}

std::vector<ProcSample> byTitle(std::vector<ProcSample> samples)
{
    std::vector<const ProcSample *> pointers;
    pointers.reserve(samples.size());
    for (const ProcSample &sample : samples)
        pointers.push_back(&sample);
    std::vector<ProcSample> out;
    out.reserve(samples.size());
    for (const std::size_t index : titleOrder(pointers))
        out.push_back(std::move(samples[index]));
    return out;
}

std::vector<ProcessGroup> mergeCopies(std::vector<ProcessGroup> groups)
{
    // The places are sorted rather than the groups, so each group moves once, into the result.
    std::vector<std::size_t> order(groups.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&groups](std::size_t x, std::size_t y) { return groups[x].leader.pid < groups[y].leader.pid; });
    std::vector<ProcessGroup> result;
    result.reserve(groups.size());
    QHash<QString, std::size_t> positions;
    // Members folded into each row are sorted once at the end: sorting after every fold would give the same order
    // (the sort is stable on a total order) at a cost that grows with the square of the copies.
    std::vector<std::pair<std::size_t, std::vector<ProcSample>>> folded;
    QHash<std::size_t, std::size_t> foldedAt;
    for (const std::size_t place : order) {
        ProcessGroup &g = groups[place];
        if (g.app) {
            result.push_back(std::move(g));
            continue;
        }
        QString key = mergeKey(g);
        const auto it = positions.constFind(key);
        if (it == positions.constEnd()) {
            positions.insert(key, result.size());
            result.push_back(std::move(g));
            continue;
        }
        ProcessGroup &into = result[*it];
        auto slot = foldedAt.constFind(*it);
        if (slot == foldedAt.constEnd()) {
            slot = foldedAt.insert(*it, folded.size());
            std::vector<ProcSample> rest;
            if (into.members.size() > 1)
                rest.assign(std::make_move_iterator(into.members.begin() + 1),
                            std::make_move_iterator(into.members.end()));
            folded.emplace_back(*it, std::move(rest));
            into.id = QStringLiteral("same:") + key;
        }
        auto &rest = folded[*slot].second;
        rest.insert(rest.end(), std::make_move_iterator(g.members.begin()), std::make_move_iterator(g.members.end()));
    }
    for (auto &[position, rest] : folded) {
        ProcessGroup &into = result[position];
        std::vector<ProcSample> members;
        members.reserve(rest.size() + 1);
        members.push_back(into.leader);
        for (auto &s : byTitle(std::move(rest)))
            members.push_back(std::move(s));
        into.members = std::move(members);
    }
    return result;
}

} // namespace corvint::ProcessGrouper
