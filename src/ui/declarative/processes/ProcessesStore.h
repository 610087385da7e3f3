#pragma once

#include "core/ProcessGroup.h"
#include "core/ProcessSection.h"
#include "model/Histories.h"
#include "platform/Date.h"
#include "ui/declarative/processes/Metric.h"
#include "ui/declarative/processes/ProcessRow.h"
#include "ui/declarative/processes/Vitals.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace corvint {

class AppModel;
class SettingsStore;

// The observable rows behind the declarative Processes page: one long-lived ProcessRow per process group, the
// three sections filtered by the search text and kept in a stable order, and the figures around the list.
//
// Main thread only. Observable fields send <field>Changed only when a write changes them; the section lists
// change only through assign(), which writes only when the order of ids differs.
class ProcessesStore : public QObject {
    Q_OBJECT

public:
    using Rows = std::vector<ProcessRow *>;

    // Per-section sums of the groups' unrounded figures.
    struct Totals {
        double cpu = 0;
        std::uint64_t memory = 0;
        double energy = 0;
        double disk = 0;
        double network = 0;
        double gpu = 0;

        bool operator==(const Totals &) const = default;
    };

    // Reads back the sort metric and the columns the user chose last.
    explicit ProcessesStore(SettingsStore &defaults, QObject *parent = nullptr);

    const Rows &apps() const { return m_apps; }
    const Rows &background() const { return m_background; }
    const Rows &system() const { return m_system; }
    const Rows &rows(ProcessSection section) const;

    const std::set<ProcessSection> &expanded() const { return m_expanded; }
    void setExpanded(const std::set<ProcessSection> &sections);
    Metric sort() const { return m_sort; }
    // Every write is stored under "sort.processes" and re-sorts, an unchanged one too.
    void setSort(Metric metric);
    const std::vector<Metric> &columns() const { return m_columns; }
    // Every write is stored under "columns.processes".
    void setColumns(const std::vector<Metric> &columns);
    const QString &query() const { return m_query; }
    // A different text re-sorts.
    void setQuery(const QString &text);
    const std::optional<QString> &selection() const { return m_selection; }
    void setSelection(const std::optional<QString> &id);
    bool pointerInside() const { return m_pointerInside; }
    void setPointerInside(bool inside);
    const Vitals &vitals() const { return m_vitals; }
    void setVitals(const Vitals &vitals);
    std::uint64_t memoryTotal() const { return m_memoryTotal; }
    void setMemoryTotal(std::uint64_t total);
    const std::map<ProcessSection, Totals> &sectionTotals() const { return m_sectionTotals; }
    void setSectionTotals(const std::map<ProcessSection, Totals> &totals);
    bool warming() const { return m_warming; }
    void setWarming(bool warming);

    // Every row of the last intake by group id, and per section in the model's order, unfiltered.
    const std::unordered_map<QString, ProcessRow *> &rows() const { return m_rows; }
    const std::map<ProcessSection, Rows> &all() const { return m_all; }
    // Kept for a page that holds the order while the pointer is over the list; nothing reads them yet.
    Date lastOrder = distantPast;
    bool pendingOrder = false;

    // One intake of the model's current state. Rows keep their listed places; newcomers join the end of their
    // section. Does not re-sort.
    void ingest(const AppModel &model);
    // Re-filters and re-sorts every section; `force` changes nothing.
    void reorder(bool force = false);
    void keepMembership(ProcessSection section);
    void assign(ProcessSection section, const Rows &rows);

    // The rows of the open sections (apps, the expanded ones, or every section while there is a query), in display
    // order.
    Rows visibleRows() const;
    // Also when the query filters it out of its section; none when no row has the selected id.
    ProcessRow *selectedRow() const;

    // How full a figure's bar is; not clamped.
    double fraction(Metric metric, double value) const;
    // The section header's total; empty before the section has totals.
    QString totalText(Metric metric, ProcessSection section) const;

    static QString text(Metric metric, const ProcessRow &row);
    // Every send series, then every receive series, summed aligned at their newest values.
    static std::vector<double> networkHistory(const Histories &history);
    // The figure at two significant digits; 0 for anything not finite and above 0.
    static double rankingValue(double value);
    // Whether the row passes the already-trimmed search text.
    static bool matches(const ProcessRow &row, const QString &needle);

signals:
    void appsChanged(const corvint::ProcessesStore::Rows &rows);
    void backgroundChanged(const corvint::ProcessesStore::Rows &rows);
    void systemChanged(const corvint::ProcessesStore::Rows &rows);
    void expandedChanged(const std::set<corvint::ProcessSection> &sections);
    void sortChanged(corvint::Metric metric);
    void columnsChanged(const std::vector<corvint::Metric> &columns);
    void queryChanged(const QString &text);
    void selectionChanged(const std::optional<QString> &id);
    void pointerInsideChanged(bool inside);
    void vitalsChanged(const corvint::Vitals &vitals);
    void memoryTotalChanged(std::uint64_t total);
    void sectionTotalsChanged(const std::map<corvint::ProcessSection, corvint::ProcessesStore::Totals> &totals);
    void warmingChanged(bool warming);

private:
    void fill(ProcessRow &row, const ProcessGroup &group, const AppModel &model);
    Rows &list(ProcessSection section);
    const QCollatorSortKey &titleKey(const ProcessRow &row);

    SettingsStore &m_defaults;
    Rows m_apps;
    Rows m_background;
    Rows m_system;
    std::set<ProcessSection> m_expanded;
    Metric m_sort = Metric::cpu;
    std::vector<Metric> m_columns;
    QString m_query;
    std::optional<QString> m_selection;
    bool m_pointerInside = false;
    Vitals m_vitals;
    std::uint64_t m_memoryTotal = 0;
    std::map<ProcessSection, Totals> m_sectionTotals;
    bool m_warming = true;

    std::unordered_map<QString, ProcessRow *> m_rows;
    std::map<ProcessSection, Rows> m_all;
    // Titles never change after a row's first fill, so their collation keys are made once per row.
    std::unordered_map<const ProcessRow *, QCollatorSortKey> m_titleKeys;
};

} // namespace corvint
