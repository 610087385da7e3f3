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

// The display order of samples as indices into the list, so each sample is copied or moved once, into its place.
std::vector<std::size_t> titleOrder(const std::vector<const ProcSample *> &samples)
{
    // Most rows have at most one other member: nothing to order, so no titles to work out.
    if (samples.size() < 2)
        return std::vector<std::size_t>(samples.size(), 0);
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

// A row before it is built: its leader, its other members in snapshot order and its app, all pointing into the
// snapshot.
struct Draft {
    const ProcSample *leader = nullptr;
    std::vector<const ProcSample *> rest;
    const AppInfo *app = nullptr;
    // Set when copies of one program were folded into this row.
    QString sameKey;
};

ProcessSection sectionOf(const ProcSample &leader)
{
    return leader.isCurrentUser ? ProcessSection::background : ProcessSection::system;
}

QString mergeKey(ProcessSection section, const ProcSample &leader)
{
    return QString::number(rawValue(section)) + u':' + QString::number(leader.uid) + u':' + leader.name;
}

// What copies of one program share, compared without building the key's text for every row.
struct CopyOf {
    ProcessSection section;
    std::uint32_t uid;
    QStringView name;

    bool operator==(const CopyOf &) const = default;
};

struct CopyOfHash {
    std::size_t operator()(const CopyOf &c) const noexcept
    {
        return qHashMulti(0, int(rawValue(c.section)), c.uid, c.name);
    }
};

// Folds rows without an app that share section, user and leader name into the one with the lowest leader pid.
// Returns the rows that stay, ordered by leader pid.
std::vector<std::size_t> foldCopies(std::vector<Draft> &drafts)
{
    // Sorting pids next to their places rather than through the leaders keeps the sort in one small array.
    std::vector<std::pair<std::int32_t, std::size_t>> order;
    order.reserve(drafts.size());
    for (std::size_t i = 0; i < drafts.size(); ++i)
        order.emplace_back(drafts[i].leader->pid, i);
    std::stable_sort(order.begin(), order.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    std::vector<std::size_t> kept;
    kept.reserve(drafts.size());
    std::unordered_map<CopyOf, std::size_t, CopyOfHash> positions;
    positions.reserve(drafts.size());
    for (const auto &[pid, place] : order) {
        Draft &draft = drafts[place];
        if (draft.app) {
            kept.push_back(place);
            continue;
        }
        const ProcSample &leader = *draft.leader;
        const ProcessSection section = sectionOf(leader);
        const auto [it, added] = positions.try_emplace(CopyOf{section, leader.uid, QStringView(leader.name)}, place);
        if (added) {
            kept.push_back(place);
            continue;
        }
        Draft &into = drafts[it->second];
        if (into.sameKey.isNull())
            into.sameKey = mergeKey(section, leader);
        into.rest.push_back(draft.leader);
        into.rest.insert(into.rest.end(), draft.rest.begin(), draft.rest.end());
    }
    return kept;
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

        // Rows are drafted as pointers into the snapshot and folded before any is built, so each sample is copied
        // once, into the row that shows it.
        std::vector<Draft> drafts;
        drafts.reserve(rootOrder.size());
        for (const std::int32_t root : rootOrder) {
            const auto leaderIt = m_byPid.find(root);
            if (leaderIt == m_byPid.end())
                continue;
            Draft draft;
            draft.leader = leaderIt->second;
            if (const auto appIt = m_appsByPid.find(root); appIt != m_appsByPid.end())
                draft.app = appIt->second;
            for (const ProcSample *s : roots[root]) {
                if (s->pid != root)
                    draft.rest.push_back(s);
            }
            drafts.push_back(std::move(draft));
        }
        const std::vector<std::size_t> kept = foldCopies(drafts);

        std::vector<ProcessGroup> groups;
        groups.reserve(kept.size());
        for (const std::size_t index : kept) {
            Draft &draft = drafts[index];
            const ProcSample &leader = *draft.leader;
            std::vector<ProcSample> members;
            members.reserve(draft.rest.size() + 1);
            members.push_back(leader);
            for (const std::size_t at : titleOrder(draft.rest))
                members.push_back(*draft.rest[at]);
            if (draft.app) {
                const AppInfo &app = *draft.app;
                const auto section =
                    app.kind == AppInfo::Kind::regular ? ProcessSection::apps : ProcessSection::background;
                groups.emplace_back(QStringLiteral("app:") + QString::number(leader.pid), section, app.name, leader,
                                    app, std::move(members));
            } else {
                QString id = draft.sameKey.isNull() ? QStringLiteral("proc:") + QString::number(leader.pid)
                                                    : QStringLiteral("same:") + draft.sameKey;
                groups.emplace_back(std::move(id), sectionOf(leader), DisplayNames::title(leader), leader,
                                    std::move(members));
            }
        }
        return groups;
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

} // namespace corvint::ProcessGrouper
