#pragma once

#include <QObject>
#include <QString>

namespace corvint {

// The search text of one declarative page.
class QueryBox : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString &text() const { return m_text; }
    void setText(const QString &text);

signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};

} // namespace corvint
