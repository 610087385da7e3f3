/*
 * Turns each intake of the model into long-lived rows, one per process group, and keeps an
 * ordered, filtered list of them for each section. An intake updates the overall vitals, fills or
 * makes rows, removes those whose group is gone, and then changes only the membership of the
 * lists, so rows don't jump with every new figure. Sorting is a separate step, run when the sort
 * metric or the query is set or when a caller asks. Both paths draw on the same rows per section
 * and end in one function that announces a list only if it differs. Sort metric and columns are
 * read from the settings at construction and written back when set. The store owns the rows; its
 * lists and title keys refer to them by pointer.
 */
#include "ui/declarative/processes/ProcessesStore.h"

#include "core/DisplayNames.h"
#include "core/Format.h"
#include "model/AppModel.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/kit/Icons.h"
#include "ui/kit/SearchText.h"
#include "ui/kit/TextOrder.h"
#include "ui/shared/ProcessIcon.h"
#include "ui/shared/ProcessTexts.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvint {

namespace {

// The number of figures each row keeps in its CPU and memory histories.
constexpr std::size_t kHistoryLength = 61;

double quantise(double value, double step)
{
    return std::round(value / step) * step;
}

// A bound belongs to the word above it, so exactly 5 is "Moderate". fraction() steps at the same
// four bounds and must be kept in line, or bar and word would disagree.
QString energyWord(double energy)
{
    if (energy < 0.5)
        return QStringLiteral("Very low");
    if (energy < 5)
        return QStringLiteral("Low");
    if (energy < 20)
        return QStringLiteral("Moderate");
    if (energy < 60)
        return QStringLiteral("High");
    return QStringLiteral("Very high");
}

// The stored list only says which columns show. The set drops repeats, unknown names are skipped,
// and the order is that of allMetrics. If nothing usable remains the default five are returned, so
// the result is never empty.
std::vector<Metric> columnsFrom(const std::optional<QStringList> &stored)
{
    std::set<Metric> named;
    if (stored) {
        for (const QString &raw : *stored) {
            if (const auto metric = metricFromRawValue(raw))
                named.insert(*metric);
        }
    }
    if (named.empty())
        return {Metric::cpu, Metric::memory, Metric::energy, Metric::disk, Metric::network};
    std::vector<Metric> columns;
    for (Metric metric : allMetrics) {
        if (named.count(metric))
            columns.push_back(metric);
    }
    return columns;
}

// Powers of ten up to 10^22 are exact doubles, as pow() gives them; beyond that pow() decides.
double powerOfTen(int exponent)
{
    static constexpr double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Negative exponents and those above 22 fall through to pow().
    if (exponent >= 0 && exponent < static_cast<int>(std::size(exact)))
        return exact[exponent];
    return std::pow(10.0, exponent);
}

// Equal means the same ids in the same order, so a mere change of order counts as a difference.
// The pointers are compared first, which spares most of the string comparisons when a list is
// unchanged.
bool sameIds(const ProcessesStore::Rows &a, const ProcessesStore::Rows &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ProcessRow *x, const ProcessRow *y) { return x == y || x->id() == y->id(); });
}

// The order of the tests is the order of precedence. A suspended group that was asked to quit is
// tagged as quitting, and a suspended one in Efficiency Mode as suspended. Quit requests are
// looked up by the leader's pid, paused efficiency by the group's id.
std::optional<StatusKind> tagOf(const ProcessGroup &group, bool efficient, const AppModel &model)
{
    const ProcStatus status = group.status();
    if (status == ProcStatus::notResponding)
        return StatusKind::notResponding;
    if (model.quitRequests().count(group.leader.pid))
        return StatusKind::quitting;
    if (status == ProcStatus::suspended)
        return StatusKind::suspended;
    if (efficient)
        return model.efficiencyPaused().count(group.id) ? StatusKind::efficientPaused : StatusKind::efficient;
    return std::nullopt;
}

} // namespace

ProcessesStore::ProcessesStore(SettingsStore &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    // A missing or unknown stored name leaves the sort metric at its initial value. Nothing is
    // announced, since nobody can be connected during construction.
    if (const auto raw = defaults.string(SettingsKeys::processesSort)) {
        if (const auto metric = metricFromRawValue(*raw))
            m_sort = *metric;
    }
    m_columns = columnsFrom(defaults.stringList(SettingsKeys::processesColumns));
}

// MARK: Fields

ProcessesStore::Rows &ProcessesStore::list(ProcessSection section)
{
    switch (section) {
    case ProcessSection::apps:
        return m_apps;
    case ProcessSection::background:
        return m_background;
    case ProcessSection::system:
        return m_system;
    }
    return m_apps;
}

const ProcessesStore::Rows &ProcessesStore::rows(ProcessSection section) const
{
    // Borrows the switch in list() instead of repeating it; the cast is harmless because list()
    // changes nothing and the result goes out as const.
    return const_cast<ProcessesStore *>(this)->list(section);
}

// Like the setters below, this compares first and stores before it emits, so a listener that reads
// the store already finds the new value.
void ProcessesStore::setExpanded(const std::set<ProcessSection> &sections)
{
    if (m_expanded == sections)
        return;
    m_expanded = sections;
    emit expandedChanged(m_expanded);
}

void ProcessesStore::setSort(Metric metric)
{
    const bool changed = m_sort != metric;
    m_sort = metric;
    // Saving and sorting happen even when the metric stays the same, so setting it again sorts by
    // the current figures. The signal goes out before the sort, so its listeners still see the old
    // order.
    m_defaults.set(SettingsKeys::processesSort, rawValue(metric));
    if (changed)
        emit sortChanged(m_sort);
    reorder();
}

// The given order holds for this store, but a later start reads the columns back in the order of
// allMetrics. An empty list is saved as given, and read back it yields the default columns.
void ProcessesStore::setColumns(const std::vector<Metric> &columns)
{
    const bool changed = m_columns != columns;
    m_columns = columns;
    QStringList raw;
    for (Metric metric : columns)
        raw.append(rawValue(metric));
    m_defaults.set(SettingsKeys::processesColumns, raw);
    if (changed)
        emit columnsChanged(m_columns);
}

void ProcessesStore::setQuery(const QString &text)
{
    if (m_query == text)
        return;
    m_query = text;
    emit queryChanged(m_query);
    // The query both filters and triggers a full sort, so the results appear in rank order and not
    // merely as a thinned list.
    reorder();
}

void ProcessesStore::setSelection(const std::optional<QString> &id)
{
    if (m_selection == id)
        return;
    m_selection = id;
    emit selectionChanged(m_selection);
}

void ProcessesStore::setPointerInside(bool inside)
{
    // Set before the early return, so a repeated call while the pointer is inside marks it again.
    // The flag stays up until an intake finds the pointer outside.
    if (inside)
        pendingOrder = true;
    if (m_pointerInside == inside)
        return;
    m_pointerInside = inside;
    emit pointerInsideChanged(m_pointerInside);
}

void ProcessesStore::setVitals(const Vitals &vitals)
{
    if (m_vitals == vitals)
        return;
    m_vitals = vitals;
    emit vitalsChanged(m_vitals);
}

void ProcessesStore::setMemoryTotal(std::uint64_t total)
{
    if (m_memoryTotal == total)
        return;
    m_memoryTotal = total;
    emit memoryTotalChanged(m_memoryTotal);
}

void ProcessesStore::setSectionTotals(const std::map<ProcessSection, Totals> &totals)
{
    if (m_sectionTotals == totals)
        return;
    m_sectionTotals = totals;
    emit sectionTotalsChanged(m_sectionTotals);
}

void ProcessesStore::setWarming(bool warming)
{
    if (m_warming == warming)
        return;
    m_warming = warming;
    emit warmingChanged(m_warming);
}

// MARK: Intake

void ProcessesStore::ingest(const AppModel &model)
{
    // The steps below depend on their order: rows are filled before the ones not seen are dropped,
    // and the lists are adjusted last, once the rows per section are replaced.
    const Snapshot &snapshot = model.snapshot();
    const SystemStats &system = snapshot.system;
    const Histories &history = model.history();
    setMemoryTotal(system.memory.total);
    // An empty snapshot means no processes have been read yet.
    setWarming(snapshot.processes.empty());

    Vitals next;
    next.cpu = system.cpu.total;
    next.cpuHistory = history.cpu.values;
    next.cores = static_cast<std::int64_t>(system.cpu.perCore.size());
    next.processCount = static_cast<std::int64_t>(snapshot.processes.size());
    next.memoryUsed = system.memory.used();
    next.memoryTotal = system.memory.total;
    next.memoryHistory = history.memory.values;
    next.pressureLevel = system.memory.pressureLevel;
    next.diskRead = system.disk.readRate;
    next.diskWrite = system.disk.writeRate;
    const auto &reads = history.diskRead.values;
    const auto &writes = history.diskWrite.values;
    // Reads and writes are paired from the front and the sum stops at the shorter series: 5 reads
    // and 4 writes give 4 points.
    next.diskHistory.resize(std::min(reads.size(), writes.size()));
    for (std::size_t i = 0; i < next.diskHistory.size(); ++i)
        next.diskHistory[i] = reads[i] + writes[i];
    next.netIn = system.networkReceiveRate();
    next.netOut = system.networkSendRate();
    next.netHistory = networkHistory(history);
    // The stamp rises only when the CPU history differs from the last one. An intake that brings
    // no new history keeps it, so the stamp alone doesn't make the vitals differ.
    next.stamp = m_vitals.stamp + (next.cpuHistory != m_vitals.cpuHistory ? 1 : 0);
    next.interval = samplingInterval(model.speed());
    setVitals(next);

    // Rows stay in their map from intake to intake: one lookup per group, and only the groups that went away leave.
    std::vector<const ProcessRow *> seen;
    seen.reserve(model.groups().size());
    std::map<ProcessSection, Rows> all;
    std::map<ProcessSection, Totals> totals;
    for (const ProcessGroup &group : model.groups()) {
        // A group led by a zombie isn't marked as seen either, so a row it had earlier is removed
        // further down.
        if (group.leader.status == ProcStatus::zombie)
            continue;
        // The null pointer is a placeholder: one lookup both finds an existing row and reserves
        // the place for a new one, and the row is made only in the second case. The store is its
        // parent and so owns it.
        const auto [place, made] = m_rows.try_emplace(group.id, nullptr);
        if (made)
            place->second = new ProcessRow(group.id, this);
        ProcessRow *row = place->second;
        fill(*row, group, model);
        seen.push_back(row);
        all[group.section].push_back(row);
        // The totals add up the group's own figures, not the rounded ones in the row, so the
        // rounding errors of many rows don't pile up.
        Totals &sum = totals[group.section];
        sum.cpu += group.cpu();
        sum.memory += group.memory();
        sum.energy += group.energyImpact();
        sum.disk += group.diskRate();
        sum.network += group.netRate();
        sum.gpu += group.gpu();
    }
    // Views hold rows weakly, so a row whose group went away can go.
    std::sort(seen.begin(), seen.end());
    for (auto place = m_rows.begin(); place != m_rows.end();) {
        if (std::binary_search(seen.begin(), seen.end(), static_cast<const ProcessRow *>(place->second))) {
            ++place;
            continue;
        }
        // Title keys are found by row address. A key left behind could be taken for that of a
        // later row made at the same address.
        m_titleKeys.erase(place->second);
        // The section lists still hold this pointer until keepMembership() runs, and comparing the
        // lists may read its id. Deleting it at once would leave them pointing at freed memory; a
        // deferred delete lets this intake finish first.
        place->second->deleteLater();
        place = m_rows.erase(place);
    }
    // Replaced before keepMembership() reads it, so the removed rows can't find their way back
    // into a list.
    m_all = std::move(all);
    setSectionTotals(totals);

    // A selection whose group has gone is cleared, so that an id without a row doesn't linger.
    if (m_selection && !m_rows.count(*m_selection))
        setSelection(std::nullopt);
    for (ProcessSection section : allProcessSections)
        keepMembership(section);
    // An intake doesn't sort. After the pointer has been inside and left, it only sets the time of
    // the last sort back to the distant past, where it stays until reorder() stamps it anew.
    if (!m_pointerInside && pendingOrder) {
        pendingOrder = false;
        lastOrder = distantPast;
    }
}

void ProcessesStore::fill(ProcessRow &row, const ProcessGroup &group, const AppModel &model)
{
    const ProcSample &leader = group.leader;
    // A row without a group is being filled for the first time. Title, app flag, icon, symbol and
    // detail are settled here once and don't follow later intakes, so this test must come before
    // the group is assigned below.
    if (!row.group) {
        row.setTitle(group.title);
        row.setIsApp(group.app.has_value());
        row.icon = ProcessIcon::forGroup(group);
        // An app with a bundle path keeps the row's default symbol.
        if (!group.app || !group.app->bundlePath) {
            row.setSymbol(ProcessTexts::symbol(leader));
            // The leader's raw name is shown as detail only when there is no app and it adds
            // something to the title.
            if (!group.app && leader.name != row.title())
                row.setDetail(leader.name);
        }
    }
    row.group = group;
    row.setCount(static_cast<std::int64_t>(group.members.size()));
    const double cpu = group.cpu();
    const std::uint64_t memory = group.memory();
    // The setters announce only real changes, so these steps decide how often a view repaints.
    row.setCpu(quantise(cpu, 0.001));
    // Integer division cuts down instead of rounding: 123,456,789 becomes 123,400,000.
    row.setMemory(memory / 100000 * 100000);
    row.setEnergy(quantise(group.energyImpact(), 0.1));
    row.setDisk(quantise(group.diskRate(), 1024));
    row.setDiskKnown(leader.detailed);
    row.setNetwork(quantise(group.netRate(), 128));
    row.setGpu(quantise(group.gpu(), 0.001));
    const bool efficient = model.isEfficient(group);
    row.setEfficient(efficient);
    row.setTag(tagOf(group, efficient, model));
    // The histories take the exact figures, not the stepped ones above.
    row.appendCpuHistory(cpu, kHistoryLength);
    row.appendMemoryHistory(static_cast<double>(memory), kHistoryLength);
    // Rises with each fill, so stampChanged is sent even when no other field changed.
    row.setStamp(row.stamp() + 1);
}

// MARK: Order

double ProcessesStore::rankingValue(double value)
{
    // Zero, negative, NaN and infinite figures all rank as 0. This also protects the sort, whose
    // comparison would contradict itself if a NaN reached it.
    if (!(value > 0) || !std::isfinite(value))
        return 0;
    // Keeps two significant digits. For 1234 the exponent is 3 - 1 = 2, the step 100 and the
    // result 1200; 1180 gives 1200 as well, so the two tie and are ordered by title. Close figures
    // therefore don't swap places at each sort.
    const int exponent = static_cast<int>(std::floor(std::log10(value))) - 1;
    // Dividing by a negative power of ten would go through an inexact step (0.01); multiplying by its exact inverse
    // keeps halves such as 0.125 halves.
    if (exponent < 0) {
        // For 0.1234 the exponent is -2, so the scale is 100 and the result 12 / 100 = 0.12.
        const double scale = powerOfTen(-exponent);
        return std::round(value * scale) / scale;
    }
    const double step = powerOfTen(exponent);
    return std::round(value / step) * step;
}

bool ProcessesStore::matches(const ProcessRow &row, const QString &needle)
{
    // Expects a trimmed needle. An empty one matches everything, which is how the lists are
    // unfiltered without a query.
    if (needle.isEmpty() || SearchText::contains(row.title(), needle))
        return true;
    if (!row.group)
        return false;
    for (const ProcSample &member : row.group->members) {
        // Any one member is enough to keep the whole group. Names and paths match in part, but a
        // pid only as a whole: "12" doesn't find process 123.
        if (SearchText::contains(member.name, needle) || QString::number(member.pid) == needle ||
            (member.path && SearchText::contains(*member.path, needle)) ||
            SearchText::contains(DisplayNames::title(member), needle))
            return true;
    }
    return false;
}

// The key is made on first use and not renewed, which works because fill() sets a title only once;
// a title changed later would need its key erased. reorder() keeps addresses of these keys while
// more are added, so the container must not move its entries.
const QCollatorSortKey &ProcessesStore::titleKey(const ProcessRow &row)
{
    auto found = m_titleKeys.find(&row);
    if (found == m_titleKeys.end())
        found = m_titleKeys.emplace(&row, TextOrder::sortKey(row.title())).first;
    return found->second;
}

void ProcessesStore::reorder(bool force)
{
    Q_UNUSED(force);
    // Stamped by every sort, whatever caused it.
    lastOrder = now();
    const QString needle = SearchText::trim(m_query);
    for (ProcessSection section : allProcessSections) {
        // Holds the rank and title key of a row, worked out once, so the comparison doesn't repeat
        // that work for each pair.
        struct Ranked {
            ProcessRow *row;
            double key;
            const QCollatorSortKey *title;
        };
        std::vector<Ranked> ranked;
        // A section with no rows in the last intake still goes through assign() below, with an
        // empty list that clears what was shown.
        if (const auto found = m_all.find(section); found != m_all.end()) {
            ranked.reserve(found->second.size());
            for (ProcessRow *row : found->second) {
                if (matches(*row, needle))
                    ranked.push_back({row, rankingValue(row->value(m_sort)), &titleKey(*row)});
            }
        }
        // Largest first, equal ranks by title. Where both tie, the stable sort leaves the rows in
        // the order the model gave them.
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
            if (a.key != b.key)
                return a.key > b.key;
            return a.title->compare(*b.title) < 0;
        });
        Rows sorted;
        sorted.reserve(ranked.size());
        for (const Ranked &entry : ranked)
            sorted.push_back(entry.row);
        assign(section, sorted);
    }
}

// Brings a list up to date without sorting it: rows still wanted keep their places, and new ones
// go to the end in the model's order. With A, B, C shown and D, C, A wanted, the result is A, C,
// D.
void ProcessesStore::keepMembership(ProcessSection section)
{
    const QString needle = SearchText::trim(m_query);
    Rows wanted;
    if (const auto found = m_all.find(section); found != m_all.end()) {
        for (ProcessRow *row : found->second) {
            if (matches(*row, needle))
                wanted.push_back(row);
        }
    }
    // A group id has one row, so pointers stand for ids here; sorted, they answer membership without hashing text.
    std::vector<const ProcessRow *> wantedSet(wanted.begin(), wanted.end());
    std::sort(wantedSet.begin(), wantedSet.end());
    Rows next;
    next.reserve(wanted.size());
    std::vector<const ProcessRow *> kept;
    kept.reserve(wanted.size());
    for (ProcessRow *row : rows(section)) {
        if (!std::binary_search(wantedSet.begin(), wantedSet.end(), row))
            continue;
        // The row goes into two lists: next keeps the order to show, while kept is sorted by
        // address below and serves only for searching.
        next.push_back(row);
        kept.push_back(row);
    }
    std::sort(kept.begin(), kept.end());
    for (ProcessRow *row : wanted) {
        if (!std::binary_search(kept.begin(), kept.end(), static_cast<const ProcessRow *>(row)))
            next.push_back(row);
    }
    assign(section, next);
}

void ProcessesStore::assign(ProcessSection section, const Rows &rows)
{
    Rows &current = list(section);
    // The one gate for list changes. An equal list returns here, so an intake that changes no
    // membership sends no list signal.
    if (sameIds(current, rows))
        return;
    current = rows;
    switch (section) {
    case ProcessSection::apps:
        emit appsChanged(current);
        break;
    case ProcessSection::background:
        emit backgroundChanged(current);
        break;
    case ProcessSection::system:
        emit systemChanged(current);
        break;
    }
}

// MARK: Reading

ProcessesStore::Rows ProcessesStore::visibleRows() const
{
    // Rows come in section order, each section in its own current order. A query opens closed
    // sections too, so matches in them aren't missed.
    Rows out;
    for (ProcessSection section : allProcessSections) {
        // The apps card never closes.
        if (section == ProcessSection::apps || m_expanded.count(section) || !m_query.isEmpty()) {
            const Rows &listed = rows(section);
            out.insert(out.end(), listed.begin(), listed.end());
        }
    }
    return out;
}

ProcessRow *ProcessesStore::selectedRow() const
{
    if (!m_selection)
        return nullptr;
    // Looks among all rows, not the lists, so a selected row is still found when the query filters
    // it out or its section is closed.
    const auto found = m_rows.find(*m_selection);
    return found == m_rows.end() ? nullptr : found->second;
}

// How full a cell's bar is, with 1 as full. The result isn't capped: a CPU figure of 0.5 gives 1,
// and 0.8 gives 1.6.
double ProcessesStore::fraction(Metric metric, double value) const
{
    switch (metric) {
    case Metric::cpu:
    case Metric::gpu:
        return value * 2;
    case Metric::memory: {
        // Before the first intake there is no total to measure against: an empty bar, not a full one.
        const std::uint64_t quarter = m_memoryTotal / 4;
        return quarter == 0 ? 0 : value / static_cast<double>(quarter);
    }
    case Metric::energy:
        // Energy has five fixed steps to go with its five words: 12 gives 0.4, as "Moderate" does
        // for any other figure.
        if (value < 0.5)
            return 0;
        if (value < 5)
            return 0.15;
        if (value < 20)
            return 0.4;
        if (value < 60)
            return 0.7;
        return 1.0;
    case Metric::disk:
        return value / 52428800;
    case Metric::network:
        return value / 1250000;
    }
    return 0;
}

QString ProcessesStore::totalText(Metric metric, ProcessSection section) const
{
    const auto found = m_sectionTotals.find(section);
    // A section that had no groups in the last intake has no entry, so its text is empty and not a
    // zero.
    if (found == m_sectionTotals.end())
        return {};
    const Totals &t = found->second;
    switch (metric) {
    case Metric::cpu:
        return Format::percent(t.cpu);
    case Metric::memory:
        return Format::bytes(t.memory);
    case Metric::energy:
        return energyWord(t.energy);
    case Metric::disk:
        return Format::throughput(t.disk);
    case Metric::network:
        return Format::bitrate(t.network);
    case Metric::gpu:
        return Format::percent(t.gpu);
    }
    return {};
}

// Reads the row's stepped figures, the same ones that decide whether it announces a change, so a
// text is out of date only if a signal was sent.
QString ProcessesStore::text(Metric metric, const ProcessRow &row)
{
    switch (metric) {
    case Metric::cpu:
        return Format::percent(row.cpu());
    case Metric::memory:
        return Format::bytes(row.memory());
    case Metric::energy:
        return energyWord(row.energy());
    case Metric::disk:
        // An unknown disk figure gets words, because a number would pass for a measured rate.
        return row.diskKnown() ? Format::throughput(row.disk()) : QStringLiteral("Not shared");
    case Metric::network:
        return Format::bitrate(row.network());
    case Metric::gpu:
        return Format::percent(row.gpu());
    }
    return {};
}

// Adds the send and receive series into one, lined up at their newest ends because they may differ
// in length. {1, 2, 3, 4, 5} and {10, 20, 30} have an offset of 2 for the shorter and give {1, 2,
// 13, 24, 35}. Without any series the result is empty.
std::vector<double> ProcessesStore::networkHistory(const Histories &history)
{
    std::vector<const std::vector<double> *> series;
    for (const auto &[name, h] : history.netSend)
        series.push_back(&h.values);
    for (const auto &[name, h] : history.netReceive)
        series.push_back(&h.values);
    std::size_t n = 0;
    for (const auto *values : series)
        n = std::max(n, values->size());
    std::vector<double> sum(n, 0.0);
    for (const auto *values : series) {
        const std::size_t offset = n - values->size();
        for (std::size_t i = 0; i < values->size(); ++i)
            sum[offset + i] += (*values)[i];
    }
    return sum;
}

} // namespace corvint
