#pragma once

#include <QAbstractButton>

namespace corvint {

// A switch-style toggle without a label, painted: a capsule track, green while on, with a round knob.
class Switch : public QAbstractButton {
    Q_OBJECT

public:
    enum class Size { small, mini };

    explicit Switch(Size size = Size::small, QWidget *parent = nullptr);

    Size controlSize() const { return m_size; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Size m_size;
};

} // namespace corvint
