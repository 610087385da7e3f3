#pragma once

#include <QString>
#include <QWidget>

namespace corvint {

// The top line of a Performance pane: its title, large, and at the far end a subtitle on the same baseline.
class PaneHeader : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ title)
    Q_PROPERTY(QString detail READ subtitle)

public:
    explicit PaneHeader(QWidget *parent = nullptr);

    void set(const QString &title, const QString &subtitle);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_subtitle;
};

} // namespace corvint
