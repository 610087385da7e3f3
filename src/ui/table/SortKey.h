#pragma once

#include <QString>

#include <variant>

namespace corvint {

// What a page's sort callback returns for one node and the sort column: a number or a text. Numbers come before
// texts; numbers by value, NaN after every other number; texts in TextOrder's order. Equal only for the same kind
// and value: texts the collator holds the same but spelled differently are neither equal nor ordered.
class SortKey {
public:
    static SortKey number(double value) { return SortKey(value); }
    static SortKey text(QString value) { return SortKey(std::move(value)); }

    bool isNumber() const { return std::holds_alternative<double>(m_value); }
    bool isText() const { return std::holds_alternative<QString>(m_value); }
    // The number; NaN for a text.
    double asNumber() const;
    // The text; empty for a number.
    QString asText() const;

    friend bool operator==(const SortKey &a, const SortKey &b);
    friend bool operator<(const SortKey &a, const SortKey &b);
    friend bool operator>(const SortKey &a, const SortKey &b) { return b < a; }
    friend bool operator<=(const SortKey &a, const SortKey &b) { return !(b < a); }
    friend bool operator>=(const SortKey &a, const SortKey &b) { return !(a < b); }

private:
    explicit SortKey(double value) : m_value(value) {}
    explicit SortKey(QString value) : m_value(std::move(value)) {}

    std::variant<double, QString> m_value;
};

} // namespace corvint
