#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace corvint {

// One line of the inspector's facts card: the label, the value on one line cut in the middle, an optional button
// that reveals a file, and a hairline under every line but the last.
class Fact : public QWidget {
    Q_OBJECT

public:
    explicit Fact(QWidget *parent = nullptr);

    void set(const QString &label, const QString &value, bool last, std::function<void()> reveal = {});

    const QString &label() const { return m_label; }
    const QString &value() const { return m_value; }
    bool last() const { return m_last; }
    // Shown only while the line has a reveal action.
    QAbstractButton *revealButton() const { return m_reveal; }
    // The value as drawn at the current width.
    QString shownValue() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF valueRect() const;

    QString m_label;
    QString m_value;
    bool m_last = false;
    std::function<void()> m_action;
    QAbstractButton *m_reveal;
};

} // namespace corvint
