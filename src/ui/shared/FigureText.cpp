/*
 * Shortens formatted figures by plain text removal, leaving the number formatting itself to
 * Format.
 */
#include "ui/shared/FigureText.h"

#include "core/Format.h"

namespace corvint::FigureText {

QString withoutZeroDecimals(const QString &text)
{
    return QString(text).remove(QStringLiteral(".00"));
}

QString memoryTotal(std::uint64_t total)
{
    return withoutZeroDecimals(Format::bytes(total));
}

} // namespace corvint::FigureText
