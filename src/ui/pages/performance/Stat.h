#pragma once

#include <QString>
#include <QWidget>

namespace corvint {

// A small label over its value, in the rows of figures under a pane's chart.
class Stat : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ label)
    Q_PROPERTY(QString detail READ value)

public:
    explicit Stat(const QString &label, QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString label() const { return m_label; }
    QString value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_value;
};

} // namespace corvint
