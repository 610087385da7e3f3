#include "ui/table/LaidOutTexts.h"

namespace corvint {

LaidOutTexts::LaidOutTexts(const QFont &font, int limit) : m_font(font), m_metrics(font), m_limit(limit)
{}

LaidOutTexts::Entry &LaidOutTexts::entry(const QString &text) const
{
    if (const auto found = m_texts.find(text); found != m_texts.end())
        return *found;
    if (m_texts.size() >= m_limit)
        m_texts.clear();
    QStaticText made(text);
    made.setTextFormat(Qt::PlainText);
    made.prepare(QTransform(), m_font);
    return *m_texts.insert(text, Entry{made, std::nullopt});
}

QStaticText LaidOutTexts::laidOut(const QString &text) const
{
    return entry(text).laidOut;
}

qreal LaidOutTexts::advance(const QString &text) const
{
    Entry &e = entry(text);
    if (!e.advance)
        e.advance = m_metrics.horizontalAdvance(text);
    return *e.advance;
}

} // namespace corvint
