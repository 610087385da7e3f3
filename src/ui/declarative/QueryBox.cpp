/*
 * Holds a search text and signals only when it differs.
 */
#include "ui/declarative/QueryBox.h"

namespace corvint {

void QueryBox::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

} // namespace corvint
