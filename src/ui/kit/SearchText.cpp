/*
 * Trims search text and looks for it in other text regardless of case.
 */
#include "ui/kit/SearchText.h"

namespace corvint::SearchText {

namespace {

bool isBlank(QChar c)
{
    // Tab is a control character outside the space category, so it needs its own test; a no-break
    // space is inside it.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString trim(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return start == 0 && end == text.size() ? text : text.mid(start, end - start);
}

bool contains(const QString &text, const QString &needle)
{
    return text.contains(needle, Qt::CaseInsensitive);
}

} // namespace corvint::SearchText
