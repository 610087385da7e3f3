#include "core/ProcessGrouper.h"

#include "core/DisplayNames.h"
#include "proc/PeakCapacity.h"

#include <QHash>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <bit>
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

// An open-addressing table from a key to an index, with no allocation per entry: grouping looks pids up many times
// per process on every tick.
template <typename Key, typename Hash> class FlatIndex {
public:
    static constexpr std::size_t none = std::size_t(-1);

    explicit FlatIndex(std::size_t expected)
    {
        const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, expected * 2));
        m_shift = 64 - std::countr_zero(capacity);
        m_slots.resize(capacity);
    }

    // The index stored for the key, or `none`.
    std::size_t find(const Key &key) const
    {
        for (std::size_t at = slotOf(key);; at = (at + 1) & (m_slots.size() - 1)) {
            const Slot &slot = m_slots[at];
            if (slot.value == none || slot.key == key)
                return slot.value;
        }
    }

    // Stores the index unless the key has one; returns the one that stays.
    std::size_t tryEmplace(const Key &key, std::size_t value)
    {
        for (std::size_t at = slotOf(key);; at = (at + 1) & (m_slots.size() - 1)) {
            Slot &slot = m_slots[at];
            if (slot.value == none) {
                if (++m_count * 2 > m_slots.size())
                    return grow(key, value);
                slot = {key, value};
                return value;
            }
            if (slot.key == key)
                return slot.value;
        }
    }

private:
    struct Slot {
        Key key{};
        std::size_t value = none;
    };

    std::size_t slotOf(const Key &key) const { return (std::uint64_t(Hash()(key)) * 0x9E3779B97F4A7C15ull) >> m_shift; }

    std::size_t grow(const Key &key, std::size_t value)
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.size() * 2, Slot{});
        --m_shift;
        m_count = 0;
        for (const Slot &slot : old)
            if (slot.value != none)
                tryEmplace(slot.key, slot.value);
        return tryEmplace(key, value);
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    int m_shift = 0;
};

struct PidHash {
    std::size_t operator()(std::int32_t pid) const noexcept { return std::uint32_t(pid); }
};

using PidIndex = FlatIndex<std::int32_t, PidHash>;

// The display title and its ordering key of each process grouped last on this thread. A title depends only on the
// name and the path, and DisplayNames never changes the title it gave them, so an entry holds as long as its pid
// still has that name and path.
class TitleMemory {
public:
    const QString &title(const ProcSample &sample) { return entry(sample).title; }

    // "app:<pid>" or "proc:<pid>": a row's id is made once per process, not on every grouping.
    const QString &rowID(const ProcSample &sample, bool app)
    {
        Entry &e = entry(sample);
        QString &id = app ? e.appID : e.procID;
        if (id.isNull())
            id = (app ? QStringLiteral("app:") : QStringLiteral("proc:")) + QString::number(sample.pid);
        return id;
    }

    const QString &sortKey(const ProcSample &sample)
    {
        Entry &e = entry(sample);
        if (e.sortKey.isNull())
            e.sortKey = e.title.toLower().normalized(QString::NormalizationForm_C);
        return e.sortKey;
    }

    // Called once per grouping, before the first lookup. Entries of pids not seen lately go, once they are as
    // many as the ones in use, so the sweep costs little per grouping.
    void beginRun()
    {
        if (m_entries.size() > 2 * m_used + 256) {
            std::erase_if(m_entries, [&](const auto &item) { return item.second.run < m_run; });
            // The buckets of a burst's processes too.
            PeakCapacity::fitTable(m_entries);
        }
        ++m_run;
        m_used = 0;
    }

private:
    struct Entry {
        QString name;
        std::optional<QString> path;
        QString title;
        // Made when first needed: most processes are never ordered among others.
        QString sortKey;
        std::uint64_t run = 0;
        QString appID;
        QString procID;
    };

    // The sampler hands on the same name and path objects from tick to tick: most checks end at the address.
    static bool same(const QString &a, const QString &b)
    {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    }
    static bool same(const std::optional<QString> &a, const std::optional<QString> &b)
    {
        return a && b ? same(*a, *b) : a.has_value() == b.has_value();
    }

    Entry &entry(const ProcSample &sample)
    {
        auto [it, added] = m_entries.try_emplace(sample.pid);
        Entry &e = it->second;
        if (added || !same(e.name, sample.name) || !same(e.path, sample.path))
            e = {sample.name, sample.path, DisplayNames::title(sample), QString(), 0, QString(), QString()};
        if (e.run != m_run) {
            e.run = m_run;
            ++m_used;
        }
        return e;
    }

    std::unordered_map<std::int32_t, Entry> m_entries;
    std::uint64_t m_run = 1;
    // Entries the current grouping has used.
    std::size_t m_used = 0;
};

TitleMemory &titleMemory()
{
    thread_local TitleMemory memory;
    return memory;
}

const QString &sortKey(const ProcSample &sample)
{
    return titleMemory().sortKey(sample);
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
    // `rest` is already in display order.
    bool ordered = false;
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
    // By pid, ties by place: the places differ, so a plain sort gives the stable order without a buffer. The
    // process table mostly comes in pid order already, and so do the rows drafted from it.
    if (!std::is_sorted(order.begin(), order.end()))
        std::sort(order.begin(), order.end());
    std::vector<std::size_t> kept;
    kept.reserve(drafts.size());
    FlatIndex<CopyOf, CopyOfHash> positions(drafts.size());
    for (const auto &[pid, place] : order) {
        Draft &draft = drafts[place];
        if (draft.app) {
            kept.push_back(place);
            continue;
        }
        const ProcSample &leader = *draft.leader;
        const ProcessSection section = sectionOf(leader);
        const std::size_t first = positions.tryEmplace(CopyOf{section, leader.uid, QStringView(leader.name)}, place);
        if (first == place) {
            kept.push_back(place);
            continue;
        }
        Draft &into = drafts[first];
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

// The app whose install folder holds a process's path, once looked for.
struct PathPlace {
    bool known = false;
    bool found = false;
    std::int32_t app = 0;
};

class Grouper {
public:
    Grouper(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps)
        : m_samples(samples), m_apps(apps), m_byPid(samples.size()), m_appsByPid(apps.size()), m_paths(samples.size())
    {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (m_byPid.tryEmplace(samples[i].pid, i) != i)
                m_duplicates = true;
        }
        for (std::size_t i = 0; i < apps.size(); ++i)
            m_appsByPid.tryEmplace(apps[i].pid, i);

        for (const auto &a : apps) {
            if (!a.bundlePath || !isSampled(a.pid))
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
        for (std::size_t i = 0; i < m_prefixes.size(); ++i) {
            m_prefixAt.try_emplace(QStringView(m_prefixes[i].text), i);
            const auto size = std::size_t(m_prefixes[i].text.size());
            if (m_prefixSizes.size() <= size)
                m_prefixSizes.resize(size + 1, 0);
            m_prefixSizes[size] = 1;
        }
    }

    // The rows before any is built: every draft, and the places of those left after folding, by leader pid.
    struct Drafts {
        std::vector<Draft> drafts;
        std::vector<std::size_t> kept;
    };

    Drafts draft()
    {
        const std::size_t count = m_samples.size();
        // Each pid's link sits at the place of its first sample; a later sample of the same pid overrides it.
        m_links.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const ProcSample &s = m_samples[i];
            if (!m_knownLinks.empty() && m_knownLinks[i]) {
                m_links[i] = m_carriedLinks[i];
                continue;
            }
            if (m_consults && s.responsiblePid != s.pid)
                m_consults->emplace_back(s.responsiblePid, s.pid);
            std::int32_t link = s.pid;
            if (const auto app = appRoot(s, i))
                link = *app;
            else if (s.responsiblePid != s.pid && isSampled(s.responsiblePid))
                link = s.responsiblePid;
            m_links[m_byPid.find(s.pid)] = link;
        }

        // Members are gathered per root in two passes over one array: no list per root.
        std::vector<std::size_t> rootOf(count);
        std::vector<std::size_t> slotOfRoot(count, PidIndex::none);
        std::vector<std::int32_t> rootOrder;
        std::vector<std::size_t> sizes;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t root = m_byPid.find(finalRoot(m_samples[i].pid));
            std::size_t &slot = slotOfRoot[root];
            if (slot == PidIndex::none) {
                slot = rootOrder.size();
                rootOrder.push_back(m_samples[root].pid);
                sizes.push_back(0);
            }
            rootOf[i] = slot;
            ++sizes[slot];
        }
        std::vector<std::size_t> starts(rootOrder.size() + 1, 0);
        for (std::size_t slot = 0; slot < rootOrder.size(); ++slot)
            starts[slot + 1] = starts[slot] + sizes[slot];
        std::vector<const ProcSample *> byRoot(count);
        {
            std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
            for (std::size_t i = 0; i < count; ++i)
                byRoot[fill[rootOf[i]]++] = &m_samples[i];
        }

        // Rows are drafted as pointers into the snapshot and folded before any is built, so each sample is copied
        // once, into the row that shows it.
        std::vector<Draft> drafts;
        drafts.reserve(rootOrder.size());
        for (std::size_t slot = 0; slot < rootOrder.size(); ++slot) {
            const std::int32_t root = rootOrder[slot];
            Draft draft;
            draft.leader = &m_samples[m_byPid.find(root)];
            if (const std::size_t app = m_appsByPid.find(root); app != PidIndex::none)
                draft.app = &m_apps[app];
            for (std::size_t at = starts[slot]; at < starts[slot + 1]; ++at) {
                if (byRoot[at]->pid != root)
                    draft.rest.push_back(byRoot[at]);
            }
            drafts.push_back(std::move(draft));
        }
        std::vector<std::size_t> kept = foldCopies(drafts);
        return {std::move(drafts), std::move(kept)};
    }

    std::vector<ProcessGroup> run() { return buildAll(draft()); }

    static std::vector<ProcessGroup> buildAll(const Drafts &drafted)
    {
        std::vector<ProcessGroup> groups;
        groups.reserve(drafted.kept.size());
        for (const std::size_t index : drafted.kept)
            groups.push_back(build(drafted.drafts[index]));
        return groups;
    }

    // Whether a pid comes twice in the table.
    bool hasDuplicates() const { return m_duplicates; }
    // The place of a sampled pid's first sample, or PidIndex::none.
    std::size_t indexOf(std::int32_t pid) const { return m_byPid.find(pid); }
    // Install folders as they are looked for, longest first: what a path's place depends on besides the path.
    std::vector<std::pair<QString, std::int32_t>> folders() const
    {
        std::vector<std::pair<QString, std::int32_t>> out;
        out.reserve(m_prefixes.size());
        for (const Prefix &p : m_prefixes)
            out.emplace_back(p.text, p.pid);
        return out;
    }
    // The path of the process at `index` is known to be placed so; a draft takes it without looking.
    void knowPath(std::size_t index, const PathPlace &place) { m_paths[index] = place; }
    // The process at `index` links to this pid (its app, or the process responsible for it, or itself), as its parent
    // chain and the processes it names are as they were. Only for a table whose pids are distinct.
    void knowLink(std::size_t index, std::int32_t link)
    {
        if (m_knownLinks.empty()) {
            m_knownLinks.resize(m_samples.size(), 0);
            m_carriedLinks.resize(m_samples.size(), 0);
        }
        m_knownLinks[index] = 1;
        m_carriedLinks[index] = link;
    }
    // draft() adds a (pid, process) pair for each pid whose presence or place a process's link was worked out from.
    void recordConsults(std::vector<std::pair<std::int32_t, std::int32_t>> &consults) { m_consults = &consults; }
    // After draft(): the path places of every process looked for, each process's link and the pid index, for the next
    // table.
    std::vector<PathPlace> takePaths() { return std::move(m_paths); }
    std::vector<std::int32_t> takeLinks() { return std::move(m_links); }
    PidIndex takeIndex() { return std::move(m_byPid); }

    static ProcessGroup build(const Draft &draft)
    {
        TitleMemory &titles = titleMemory();
        const ProcSample &leader = *draft.leader;
        std::vector<ProcSample> members;
        members.reserve(draft.rest.size() + 1);
        members.push_back(leader);
        if (draft.ordered) {
            for (const ProcSample *member : draft.rest)
                members.push_back(*member);
        } else {
            for (const std::size_t at : titleOrder(draft.rest))
                members.push_back(*draft.rest[at]);
        }
        if (draft.app) {
            const AppInfo &app = *draft.app;
            const auto section = app.kind == AppInfo::Kind::regular ? ProcessSection::apps : ProcessSection::background;
            return ProcessGroup(titles.rowID(leader, true), section, app.name, leader, app, std::move(members));
        }
        QString id = draft.sameKey.isNull() ? titles.rowID(leader, false) : QStringLiteral("same:") + draft.sameKey;
        return ProcessGroup(std::move(id), sectionOf(leader), titles.title(leader), leader, std::move(members));
    }

private:
    struct Prefix {
        QString text;
        qsizetype length;
        std::int32_t pid;
    };

    bool isSampled(std::int32_t pid) const { return m_byPid.find(pid) != PidIndex::none; }
    bool isApp(std::int32_t pid) const { return m_appsByPid.find(pid) != PidIndex::none; }

    std::optional<std::int32_t> appRoot(const ProcSample &s, std::size_t index)
    {
        if (isApp(s.pid))
            return s.pid;
        if (s.responsiblePid != s.pid && isApp(s.responsiblePid) && isSampled(s.responsiblePid))
            return s.responsiblePid;
        // pid 0 is the kernel and pid 1 the service manager: every chain ends there, so neither places anything.
        std::int32_t p = s.ppid;
        for (int step = 0; step < kMaxAncestors; ++step) {
            if (p < 2)
                break;
            if (m_consults)
                m_consults->emplace_back(p, s.pid);
            const std::size_t at = m_byPid.find(p);
            if (at == PidIndex::none)
                break;
            if (isApp(p))
                return p;
            p = m_samples[at].ppid;
        }
        PathPlace &place = m_paths[index];
        if (!place.known)
            place = pathPlace(s);
        if (place.found)
            return place.app;
        return std::nullopt;
    }

    PathPlace pathPlace(const ProcSample &s) const
    {
        if (s.path && !m_prefixAt.empty()) {
            const QStringView path(*s.path);
            std::optional<std::size_t> first;
            // Only folders as long as some install folder can be one: the others need no hashing, and nothing
            // past the longest one needs reading.
            const qsizetype end = std::min(path.size(), qsizetype(m_prefixSizes.size()) - 1);
            for (qsizetype slash = 0; slash < end; ++slash) {
                if (!m_prefixSizes[std::size_t(slash + 1)] || path[slash] != u'/')
                    continue;
                const auto it = m_prefixAt.find(path.left(slash + 1));
                if (it != m_prefixAt.end() && (!first || it->second < *first))
                    first = it->second;
            }
            if (first)
                return {true, true, m_prefixes[*first].pid};
        }
        return {true, false, 0};
    }

    // Every link names a sampled pid, so each step finds its place.
    std::int32_t finalRoot(std::int32_t pid)
    {
        // Chains are a hop or two long (to the responsible process, then to its app), so a flat list beats a set.
        m_passed.clear();
        std::int32_t current = pid;
        for (;;) {
            const std::int32_t next = m_links[m_byPid.find(current)];
            if (next == current || std::find(m_passed.begin(), m_passed.end(), current) != m_passed.end())
                return current;
            m_passed.push_back(current);
            current = next;
        }
    }

    const std::vector<ProcSample> &m_samples;
    const std::vector<AppInfo> &m_apps;
    PidIndex m_byPid;
    PidIndex m_appsByPid;
    std::vector<Prefix> m_prefixes;
    std::unordered_map<QStringView, std::size_t, ViewHash> m_prefixAt;
    // By length in UTF-16 units: whether some install folder is that long.
    std::vector<char> m_prefixSizes;
    std::vector<std::int32_t> m_links;
    std::vector<std::int32_t> m_passed;
    std::vector<PathPlace> m_paths;
    bool m_duplicates = false;
    std::vector<char> m_knownLinks;
    std::vector<std::int32_t> m_carriedLinks;
    std::vector<std::pair<std::int32_t, std::int32_t>> *m_consults = nullptr;
};

// A member's part of a figure other than memory, as ProcessGroup adds it up.
double shareOf(const ProcSample &member, GroupFigure figure)
{
    switch (figure) {
    case GroupFigure::cpu:
        return member.cpu;
    case GroupFigure::diskRate:
        return member.diskReadRate + member.diskWriteRate;
    case GroupFigure::netRate:
        return member.netInRate + member.netOutRate;
    case GroupFigure::gpu:
        return member.gpu;
    case GroupFigure::memory:
        break;
    }
    return 0;
}

// The figure of the row a draft becomes, bit for bit as ProcessGroup::figure gives it, without building the row. A
// real sum depends on its order, so it runs in member order (leader first, then by title); a share of 0 changes no
// partial sum (the sum starts at +0 and never becomes -0), so only the members with a share need ordering, and a row
// rarely has two.
class DraftFigure {
public:
    double operator()(const Draft &draft, GroupFigure figure)
    {
        if (figure == GroupFigure::memory) {
            // Whole numbers: any order gives the same sum.
            std::uint64_t total = draft.leader->memory;
            for (const ProcSample *member : draft.rest)
                total += member->memory;
            return static_cast<double>(total);
        }
        m_busy.clear();
        for (const ProcSample *member : draft.rest) {
            if (shareOf(*member, figure) != 0) // NaN included: it spoils the sum in any order
                m_busy.push_back(member);
        }
        double total = 0;
        total += shareOf(*draft.leader, figure);
        if (m_busy.size() < 2 || draft.ordered) {
            for (const ProcSample *member : m_busy)
                total += shareOf(*member, figure);
        } else {
            for (const std::size_t at : titleOrder(m_busy))
                total += shareOf(*m_busy[at], figure);
        }
        if (figure == GroupFigure::cpu || figure == GroupFigure::gpu)
            return std::min(total, 1.0);
        return total;
    }

private:
    std::vector<const ProcSample *> m_busy;
};

} // namespace

std::vector<ProcessGroup> group(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps)
{
    titleMemory().beginRun();
    return Grouper(samples, apps).run();
}

namespace {

// The top groups of drafted rows, built.
std::vector<ProcessGroup> topOf(const Grouper::Drafts &drafted, GroupFigure figure, int count)
{
    struct Candidate {
        double figure;
        // Its place among the rows group() gives: equal figures keep that order.
        std::size_t place;
        std::size_t draft;
    };
    std::vector<Candidate> candidates;
    DraftFigure figureOf;
    for (std::size_t place = 0; place < drafted.kept.size(); ++place) {
        const std::size_t index = drafted.kept[place];
        const Draft &draft = drafted.drafts[index];
        if (draft.leader->pid == 0)
            continue;
        const double value = figureOf(draft, figure);
        // `value > 0` is false for NaN too.
        if (value > 0)
            candidates.push_back({value, place, index});
    }
    const auto n = std::min(candidates.size(), static_cast<std::size_t>(std::max(count, 0)));
    std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(n), candidates.end(),
                      [](const Candidate &a, const Candidate &b) {
                          return a.figure > b.figure || (a.figure == b.figure && a.place < b.place);
                      });
    std::vector<ProcessGroup> groups;
    groups.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        groups.push_back(Grouper::build(drafted.drafts[candidates[i].draft]));
    return groups;
}

// What of a process decides the row it joins, and where in it: a title follows the pid, name and path, and a pid
// taken by a new process comes with another start.
struct PlaceKey {
    std::int32_t pid;
    std::int32_t ppid;
    std::int32_t responsiblePid;
    std::uint32_t uid;
    bool isCurrentUser;
    Date startTime;
    QString name;
    std::optional<QString> path;

    explicit PlaceKey(const ProcSample &s)
        : pid(s.pid),
          ppid(s.ppid),
          responsiblePid(s.responsiblePid),
          uid(s.uid),
          isCurrentUser(s.isCurrentUser),
          startTime(s.startTime),
          name(s.name),
          path(s.path)
    {}
    bool places(const ProcSample &s) const
    {
        return pid == s.pid && ppid == s.ppid && responsiblePid == s.responsiblePid && uid == s.uid &&
               isCurrentUser == s.isCurrentUser && startTime == s.startTime && same(name, s.name) &&
               (path && s.path ? same(*path, *s.path) : path.has_value() == s.path.has_value());
    }

private:
    // The sampler hands on the same name and path objects from tick to tick: most checks end at the address.
    static bool same(const QString &a, const QString &b)
    {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    }
};

} // namespace

struct Memo::Carried {
    // The last table's processes in its order, with the pid index, the path places looked for and the leader pid of
    // the row each went to.
    std::vector<PlaceKey> keys;
    PidIndex byPid{0};
    std::vector<PathPlace> paths;
    std::vector<std::int32_t> rowOf;
    std::vector<std::int32_t> links;
    // For each pid, the processes whose links were worked out from its presence or place (their responsible process,
    // the parents their chain passed and the one it stopped at), and how many entries that makes.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> dependents;
    std::size_t consultCount = 0;
    bool dependentsHold = false;
    // Whether the pids of the last table were distinct: only then is a process known by its pid.
    bool unique = false;
    std::vector<std::pair<std::int32_t, std::optional<QString>>> apps;
    std::vector<std::pair<QString, std::int32_t>> folders;
    // The other members of each row of more than two members, in display order, by leader pid.
    PidIndex orderAt{0};
    std::vector<std::vector<std::int32_t>> orders;
    // The rows, pointing into the table and apps they were drafted from (at these addresses); moved onto the ones of
    // a call that takes them whole.
    const ProcSample *samplesAt = nullptr;
    const AppInfo *appsAt = nullptr;
    Grouper::Drafts drafted;

    bool appsAlike(const std::vector<AppInfo> &appList) const
    {
        if (appList.size() != apps.size())
            return false;
        for (std::size_t i = 0; i < appList.size(); ++i) {
            if (appList[i].pid != apps[i].first || appList[i].bundlePath != apps[i].second)
                return false;
        }
        return true;
    }

    void moveOnto(const std::vector<ProcSample> &table, const std::vector<AppInfo> &appList)
    {
        const auto sample = [&](const ProcSample *p) { return table.data() + (p - samplesAt); };
        for (Draft &draft : drafted.drafts) {
            draft.leader = sample(draft.leader);
            for (const ProcSample *&member : draft.rest)
                member = sample(member);
            if (draft.app)
                draft.app = appList.data() + (draft.app - appsAt);
        }
        samplesAt = table.data();
        appsAt = appList.data();
    }

    // Puts the row's other members in the order they had last time when they are the same processes, placed as
    // they were: their titles, and so their order, are the same.
    bool carryOrder(Draft &draft, const std::vector<ProcSample> &table, const std::vector<std::size_t> &was,
                    const Grouper &grouper) const
    {
        const std::size_t at = orderAt.find(draft.leader->pid);
        if (at == PidIndex::none || orders[at].size() != draft.rest.size())
            return false;
        for (const ProcSample *member : draft.rest) {
            const std::size_t place = was[std::size_t(member - table.data())];
            if (place == PidIndex::none || rowOf[place] != draft.leader->pid)
                return false;
        }
        // The same count of distinct pids, all from that row: the same processes.
        const std::vector<std::int32_t> &order = orders[at];
        for (std::size_t i = 0; i < order.size(); ++i)
            draft.rest[i] = &table[grouper.indexOf(order[i])];
        return true;
    }

    // Drafts the table's rows, taking what holds from the last table: where a process, its parent chain and the
    // processes and apps it may join are as they were, its link and the path it was placed by, and the order of its
    // row's members. A table laid out as the last one throughout keeps every row; that returns true.
    bool redraft(const std::vector<ProcSample> &table, const std::vector<AppInfo> &appList)
    {
        const bool sameApps = appsAlike(appList);
        bool carry = sameApps && unique;
        std::vector<char> placedAlike(table.size(), 0);
        // The place in the last table of each process placed as it was there.
        std::vector<std::size_t> was(table.size(), PidIndex::none);
        // Pids whose process started, ended or changed: the links worked out from them are worked out again.
        std::vector<std::int32_t> changed;
        bool inOrder = table.size() == keys.size();
        if (carry) {
            std::vector<char> seen(keys.size(), 0);
            // Both tables mostly run in pid order: the next process is looked up only where they part.
            std::size_t next = 0;
            for (std::size_t i = 0; i < table.size(); ++i) {
                const std::size_t at =
                    next < keys.size() && keys[next].pid == table[i].pid ? next : byPid.find(table[i].pid);
                if (at == PidIndex::none || seen[at]) {
                    changed.push_back(table[i].pid);
                    inOrder = false;
                    continue;
                }
                next = at + 1;
                seen[at] = 1;
                inOrder = inOrder && at == i;
                if (!keys[at].places(table[i])) {
                    changed.push_back(table[i].pid);
                    continue;
                }
                placedAlike[i] = 1;
                was[i] = at;
            }
            for (std::size_t at = 0; at < keys.size(); ++at) {
                if (!seen[at])
                    changed.push_back(keys[at].pid);
            }
            if (changed.empty() && inOrder && !table.empty()) {
                moveOnto(table, appList);
                return true;
            }
        }
        Grouper grouper(table, appList);
        if (grouper.hasDuplicates()) {
            carry = false;
            std::fill(placedAlike.begin(), placedAlike.end(), 0);
            std::fill(was.begin(), was.end(), PidIndex::none);
        }
        const bool sameFolders = carry && grouper.folders() == folders;
        if (sameFolders) {
            for (std::size_t i = 0; i < table.size(); ++i) {
                if (placedAlike[i])
                    grouper.knowPath(i, paths[was[i]]);
            }
        }
        // Links are carried while the record of what each was worked out from holds, and that record is rebuilt
        // whole once its stale entries outgrow the table.
        const bool carryLinks = sameFolders && dependentsHold && consultCount <= 8 * table.size() + 4096;
        std::vector<std::pair<std::int32_t, std::int32_t>> consults;
        grouper.recordConsults(consults);
        if (carryLinks) {
            std::vector<char> stale(table.size(), 0);
            for (const std::int32_t pid : changed) {
                const auto it = dependents.find(pid);
                if (it == dependents.end())
                    continue;
                for (const std::int32_t dependent : it->second) {
                    if (const std::size_t at = grouper.indexOf(dependent); at != PidIndex::none)
                        stale[at] = 1;
                }
                consultCount -= it->second.size();
                dependents.erase(it);
            }
            for (std::size_t i = 0; i < table.size(); ++i) {
                if (placedAlike[i] && !stale[i])
                    grouper.knowLink(i, links[was[i]]);
            }
        } else {
            dependents.clear();
            // The buckets of a burst's processes too.
            PeakCapacity::fitTable(dependents);
            consultCount = 0;
        }
        drafted = grouper.draft();
        // Each link worked out now is entered under the pids it came from; an entry left from an earlier link only
        // works one out again needlessly.
        for (const auto &[pid, dependent] : consults)
            dependents[pid].push_back(dependent);
        consultCount += consults.size();
        dependentsHold = !grouper.hasDuplicates();

        PidIndex nextOrderAt(orders.size());
        std::vector<std::vector<std::int32_t>> nextOrders;
        std::vector<std::int32_t> nextRowOf(table.size(), 0);
        for (const std::size_t index : drafted.kept) {
            Draft &draft = drafted.drafts[index];
            const std::int32_t leader = draft.leader->pid;
            nextRowOf[std::size_t(draft.leader - table.data())] = leader;
            for (const ProcSample *member : draft.rest)
                nextRowOf[std::size_t(member - table.data())] = leader;
            if (draft.rest.size() < 2) {
                draft.ordered = true;
                continue;
            }
            if (!carry || !carryOrder(draft, table, was, grouper)) {
                std::vector<const ProcSample *> ordered;
                ordered.reserve(draft.rest.size());
                for (const std::size_t at : titleOrder(draft.rest))
                    ordered.push_back(draft.rest[at]);
                draft.rest = std::move(ordered);
            }
            draft.ordered = true;
            nextOrderAt.tryEmplace(leader, nextOrders.size());
            std::vector<std::int32_t> &order = nextOrders.emplace_back();
            order.reserve(draft.rest.size());
            for (const ProcSample *member : draft.rest)
                order.push_back(member->pid);
        }
        orderAt = std::move(nextOrderAt);
        orders = std::move(nextOrders);
        rowOf = std::move(nextRowOf);

        std::vector<PlaceKey> nextKeys;
        nextKeys.reserve(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (was[i] != PidIndex::none)
                nextKeys.push_back(std::move(keys[was[i]]));
            else
                nextKeys.emplace_back(table[i]);
        }
        keys = std::move(nextKeys);
        links = grouper.takeLinks();
        unique = !grouper.hasDuplicates();
        if (!sameApps) {
            apps.clear();
            for (const AppInfo &a : appList)
                apps.emplace_back(a.pid, a.bundlePath);
        }
        folders = grouper.folders();
        paths = grouper.takePaths();
        byPid = grouper.takeIndex();
        samplesAt = table.data();
        appsAt = appList.data();
        return false;
    }
};

namespace {

// The rows of the table, drafted with what `memo` holds of the last one, and left there for the next.
const Grouper::Drafts &carriedDrafts(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps,
                                     Memo &memo)
{
    if (!memo.carried)
        memo.carried = std::make_shared<Memo::Carried>();
    Memo::Carried &carried = *memo.carried;
    if (carried.redraft(samples, apps))
        ++memo.reused;
    return carried.drafted;
}

} // namespace

std::vector<ProcessGroup> group(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps, Memo &memo)
{
    titleMemory().beginRun();
    return Grouper::buildAll(carriedDrafts(samples, apps, memo));
}

std::vector<ProcessGroup> top(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps,
                              GroupFigure figure, int count)
{
    titleMemory().beginRun();
    Grouper grouper(samples, apps);
    return topOf(grouper.draft(), figure, count);
}

std::vector<ProcessGroup> top(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps,
                              GroupFigure figure, int count, Memo &memo)
{
    titleMemory().beginRun();
    return topOf(carriedDrafts(samples, apps, memo), figure, count);
}

namespace {

std::size_t appsIn(const Grouper::Drafts &drafted)
{
    return std::size_t(std::count_if(drafted.kept.begin(), drafted.kept.end(), [&](std::size_t index) {
        const AppInfo *app = drafted.drafts[index].app;
        return app && app->kind == AppInfo::Kind::regular;
    }));
}

} // namespace

std::size_t appCount(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps)
{
    Grouper grouper(samples, apps);
    return appsIn(grouper.draft());
}

std::size_t appCount(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps, Memo &memo)
{
    titleMemory().beginRun();
    return appsIn(carriedDrafts(samples, apps, memo));
}

std::vector<ProcSample> byTitle(std::vector<ProcSample> samples)
{
    titleMemory().beginRun();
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
