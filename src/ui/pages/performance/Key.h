#pragma once

#include <QPen>
#include <QString>
#include <QWidget>

namespace corvint {

// One legend entry of a chart: a short line in the accent colour, solid for the main series or dashed for the
// second, then its text.
class Key : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)

public:
    Key(bool dashed, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    bool dashed() const { return m_dashed; }
    // The swatch's stroke.
    QPen pen() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dashed;
    QString m_text;
};

} // namespace corvint
