#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QStaticText>
#include <QString>

#include <optional>

namespace corvint {

// Texts of one font shaped once, for measuring and drawing: a table repaints mostly texts it showed before. Past its
// limit the store starts over, since texts that show figures change with them.
class LaidOutTexts {
public:
    LaidOutTexts(const QFont &font, int limit);

    const QFont &font() const { return m_font; }
    const QFontMetricsF &metrics() const { return m_metrics; }

    QStaticText laidOut(const QString &text) const;
    // The font metrics' advance of the text, measured at the first asking and kept with it.
    qreal advance(const QString &text) const;

private:
    struct Entry {
        QStaticText laidOut;
        std::optional<qreal> advance;
    };
    Entry &entry(const QString &text) const;

    QFont m_font;
    QFontMetricsF m_metrics;
    int m_limit;
    mutable QHash<QString, Entry> m_texts;
};

} // namespace corvint
