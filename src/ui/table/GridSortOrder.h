#pragma once

#include "platform/Date.h"
#include "ui/table/GridNode.h"
#include "ui/table/SortKey.h"

#include <QCollatorSortKey>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <optional>

namespace corvint {

// The row order of an outline table and the rule that holds it still. Rows go by the sort column's keys, numbers
// rounded to two significant digits, then by their place in the shown list, then by id. While the pointer is over
// the rows, and for `resortEvery` seconds after each re-sort, the order holds: shown rows keep their places and only
// rows that share one (new rows) are placed by key. A level that holds a section keeps the page's order.
class GridSortOrder {
public:
    using NodeList = GridNode::List;
    using KeyOf = std::function<SortKey(const GridNode &, const QString &column)>;
    // Where a node's shown object stands in its list, or `nowhere`.
    using PlaceOf = std::function<int(const GridNode &)>;
    static constexpr int nowhere = std::numeric_limits<int>::max();

    // One row as the comparison sees it.
    struct Entry {
        std::optional<double> number;
        std::optional<QCollatorSortKey> text;
        int previous = nowhere;
        QString id;
        mutable std::optional<QString> composed;
    };

    // `columns` are the table's column ids; the first is the sort column when `column` names none of them.
    GridSortOrder(QStringList columns, QString column, bool ascending);

    double resortEvery = 2;

    QString column() const;
    // The sort column's place among the columns.
    int section() const;
    bool ascending() const { return m_ascending; }
    // The user's choice: the next update re-sorts, whatever holds the order.
    void choose(const QString &column, bool ascending);
    Date nextResort() const { return m_nextResort; }
    // Whether an update at `now` keeps the row order; when it does not, the next re-sort is due `resortEvery` later.
    bool decideHold(Date now, bool pointerInside);

    // The tree in order, each level sorted (children first); nodes are moved, never copied.
    NodeList sorted(NodeList level, bool hold, const KeyOf &keyOf, const PlaceOf &placeOf) const;

    // A number's value for ordering: two significant digits, halves away from zero; 0, infinities and NaN as given.
    static double roundedForSort(double value);
    static Entry entry(const SortKey &key, int previous, const QString &id);
    static bool precedes(const Entry &a, const Entry &b, bool ascending, bool hold);
    // Scalar order, except that a run of ASCII digits counts as one number: "proc:3623" before "proc:11457".
    static bool idLess(const QString &a, const QString &b);

private:
    NodeList sortedLevel(NodeList level, bool hold, const QString &column, const KeyOf &keyOf,
                         const PlaceOf &placeOf) const;

    QStringList m_columns;
    QString m_column;
    bool m_ascending = true;
    bool m_forceResort = false;
    Date m_nextResort = distantPast;
};

} // namespace corvint
