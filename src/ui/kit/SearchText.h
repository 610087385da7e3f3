#pragma once

#include <QString>

// The text rules of the declarative pages' search fields.
namespace corvint::SearchText {

// Removes spaces, tabs and the other space separators from both ends; line breaks stay, unlike QString::trimmed.
QString trim(const QString &text);

// Case-insensitive containment; an empty needle is contained in every text.
bool contains(const QString &text, const QString &needle);

} // namespace corvint::SearchText
