#include "ui/kit/TextOrder.h"

namespace corvint::TextOrder {

QCollator collatorFor(const QLocale &locale)
{
    const bool plain = locale.language() == QLocale::C;
    QCollator collator(plain ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

const QCollator &collator()
{
    static const QCollator shared = collatorFor(QLocale::system());
    return shared;
}

int compare(const QString &a, const QString &b)
{
    return collator().compare(a, b);
}

QCollatorSortKey sortKey(const QString &text)
{
    return collator().sortKey(text);
}

} // namespace corvint::TextOrder
