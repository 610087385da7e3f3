#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

// The order of texts in every table: the system locale's, ignoring case, with runs of digits compared by their
// value ("file2" before "file10"). Main thread only: the collator is shared.
namespace corvint::TextOrder {

// Negative when `a` comes first, 0 when the collator holds them the same, positive when `b` comes first.
int compare(const QString &a, const QString &b);
// A key whose compare() agrees with compare() on the texts, for sorting many texts against one another.
QCollatorSortKey sortKey(const QString &text);

// The shared collator, made once for the system locale.
const QCollator &collator();
// The collator for a locale: numeric and case-insensitive. The C locale orders by code points and knows no
// numbers, so it is given the neutral English order instead.
QCollator collatorFor(const QLocale &locale);

} // namespace corvint::TextOrder
