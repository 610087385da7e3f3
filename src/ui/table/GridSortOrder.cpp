#include "ui/table/GridSortOrder.h"

#include "ui/kit/TextOrder.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace corvint {

namespace {

// A UTF-16 unit's place in the order of Unicode scalar values: a surrogate (a character beyond the basic plane)
// comes after every unit from U+E000 up.
int scalarRank(char16_t unit)
{
    if (unit >= 0xE000)
        return unit - 0x800;
    if (unit >= 0xD800)
        return unit + 0x2000;
    return unit;
}

// Ordinary string order by Unicode scalar values.
bool codePointLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return scalarRank(x) < scalarRank(y);
    }
    return a.size() < b.size();
}

bool isDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

double powerOfTen(int exponent)
{
    double result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

} // namespace

GridSortOrder::GridSortOrder(QStringList columns, QString column, bool ascending)
    : m_columns(std::move(columns)), m_column(std::move(column)), m_ascending(ascending)
{}

QString GridSortOrder::column() const
{
    if (m_columns.contains(m_column))
        return m_column;
    return m_columns.isEmpty() ? QString() : m_columns.front();
}

int GridSortOrder::section() const
{
    return std::max(0, int(m_columns.indexOf(m_column)));
}

void GridSortOrder::choose(const QString &column, bool ascending)
{
    m_column = column;
    m_ascending = ascending;
    m_forceResort = true;
}

bool GridSortOrder::decideHold(Date now, bool pointerInside)
{
    const bool hold = (pointerInside || now < m_nextResort) && !m_forceResort;
    if (!hold)
        m_nextResort = now + resortEvery;
    m_forceResort = false;
    return hold;
}

GridSortOrder::NodeList GridSortOrder::sorted(NodeList level, bool hold, const KeyOf &keyOf,
                                              const PlaceOf &placeOf) const
{
    return sortedLevel(std::move(level), hold, column(), keyOf, placeOf);
}

GridSortOrder::NodeList GridSortOrder::sortedLevel(NodeList level, bool hold, const QString &column, const KeyOf &keyOf,
                                                   const PlaceOf &placeOf) const
{
    bool hasSection = false;
    for (const GridNode::Ptr &n : level) {
        if (!n->children.empty())
            n->children = sortedLevel(std::move(n->children), hold, column, keyOf, placeOf);
        hasSection = hasSection || n->kind == GridNode::Kind::section;
    }
    if (hasSection || level.size() < 2)
        return level;
    std::vector<int> places;
    places.reserve(level.size());
    int highest = -1;
    for (const GridNode::Ptr &n : level) {
        const int place = placeOf(*n);
        places.push_back(place);
        if (place != nowhere)
            highest = std::max(highest, place);
    }
    // While the order holds, rows go by their places: only rows that share a place (new ones, or ones from
    // different parents) are ever compared by key, so the others need none, and their keys are the costly part.
    std::vector<int> count;
    std::size_t unplaced = 0;
    if (hold) {
        count.assign(std::size_t(highest + 1), 0);
        for (int place : places) {
            if (place == nowhere)
                ++unplaced;
            else
                ++count[std::size_t(place)];
        }
    }
    const auto needsKey = [&](std::size_t i) {
        if (!hold)
            return true;
        return places[i] == nowhere ? unplaced > 1 : count[std::size_t(places[i])] > 1;
    };
    std::vector<Entry> entries;
    entries.reserve(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
        const GridNode::Ptr &n = level[i];
        if (!needsKey(i)) {
            // Its place is its own: no comparison ever reaches its key or id.
            Entry own;
            own.previous = places[i];
            entries.push_back(std::move(own));
            continue;
        }
        const SortKey key = keyOf ? keyOf(*n, column) : SortKey::text(n->id);
        entries.push_back(entry(key, places[i], n->id));
    }
    std::vector<std::size_t> order(level.size());
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = m_ascending;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // The places first, from the small array: while held, most pairs are decided there.
        if (hold && places[a] != places[b])
            return places[a] < places[b];
        return precedes(entries[a], entries[b], ascending, hold);
    });
    NodeList result;
    result.reserve(level.size());
    for (std::size_t i : order)
        result.push_back(std::move(level[i]));
    return result;
}

double GridSortOrder::roundedForSort(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value;
    const int exponent = int(std::floor(std::log10(std::fabs(value)))) - 1;
    // Dividing by an exact power of ten rather than multiplying by an inexact one keeps 0.0567 at 0.057.
    if (exponent >= 0) {
        const double step = powerOfTen(exponent);
        return step * std::round(value / step);
    }
    const double scale = powerOfTen(-exponent);
    return std::round(value * scale) / scale;
}

GridSortOrder::Entry GridSortOrder::entry(const SortKey &key, int previous, const QString &id)
{
    Entry result;
    if (key.isNumber())
        result.number = roundedForSort(key.asNumber());
    else
        result.text = TextOrder::sortKey(key.asText());
    result.previous = previous;
    result.id = id;
    return result;
}

bool GridSortOrder::precedes(const Entry &a, const Entry &b, bool ascending, bool hold)
{
    if (hold && a.previous != b.previous)
        return a.previous < b.previous;
    if (a.number && b.number) {
        const double x = *a.number;
        const double y = *b.number;
        const bool xNaN = std::isnan(x);
        const bool yNaN = std::isnan(y);
        // NaN has no place among numbers: it goes after all of them, in either direction.
        if (xNaN != yNaN)
            return yNaN;
        if (!xNaN && x != y)
            return ascending ? x < y : y < x;
    } else if (a.text && b.text) {
        // Texts the collator calls equal go on to the tie-breaks like equal ones, so the order stays strict weak.
        const int order = a.text->compare(*b.text);
        if (order != 0)
            return ascending ? order < 0 : order > 0;
    } else if (a.number.has_value() != b.number.has_value()) {
        return a.number ? ascending : !ascending;
    }
    if (a.previous != b.previous)
        return a.previous < b.previous;
    if (a.id == b.id)
        return false;
    if (!a.composed)
        a.composed = a.id.normalized(QString::NormalizationForm_C);
    if (!b.composed)
        b.composed = b.id.normalized(QString::NormalizationForm_C);
    return idLess(*a.composed, *b.composed);
}

// Runs equal in value but not in leading zeros fall back to scalar order, so the order stays total.
bool GridSortOrder::idLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[j].unicode();
        if (isDigit(x) && isDigit(y)) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && isDigit(a[i].unicode()))
                ++i;
            while (j < b.size() && isDigit(b[j].unicode()))
                ++j;
            qsizetype valueA = startA;
            qsizetype valueB = startB;
            while (valueA + 1 < i && a[valueA] == u'0')
                ++valueA;
            while (valueB + 1 < j && b[valueB] == u'0')
                ++valueB;
            const qsizetype lengthA = i - valueA;
            const qsizetype lengthB = j - valueB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            const int order = QStringView(a).mid(valueA, lengthA).compare(QStringView(b).mid(valueB, lengthB));
            if (order != 0)
                return order < 0;
            continue;
        }
        if (x != y)
            return scalarRank(x) < scalarRank(y);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    return codePointLess(a, b);
}

} // namespace corvint
