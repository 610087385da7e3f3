#pragma once

#include <QString>
#include <QWidget>

namespace corvint {

// A pane's headline: the figure, large, with a short caption after it on the same baseline.
class BigFigure : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)

public:
    explicit BigFigure(QWidget *parent = nullptr);

    void set(const QString &value, const QString &caption, bool alert);

    QString value() const { return m_value; }
    QString caption() const { return m_caption; }
    // The figure and its caption, as read out.
    QString text() const { return m_value + QLatin1Char(' ') + m_caption; }
    QColor valueColor() const;
    QColor captionColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_value;
    QString m_caption;
    bool m_alert = false;
};

} // namespace corvint
