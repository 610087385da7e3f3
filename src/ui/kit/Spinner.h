#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace corvint {

// The indeterminate progress circle: ticks with fading tails, turning while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class Size {
        // In a status tag or a table row.
        mini,
        // Beside a control.
        small,
    };

    explicit Spinner(Size size, QWidget *parent = nullptr);

    // Whether it is turning now (only while shown).
    bool isTurning() const { return m_turn.state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kTicks = 8;
    QVariantAnimation m_turn;
    int m_step = 0;
};

} // namespace corvint
