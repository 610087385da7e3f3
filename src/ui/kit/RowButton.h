#pragma once

#include "ui/kit/DynamicColor.h"

#include <QAbstractButton>

#include <functional>

namespace corvint {

// A round 24 x 24 icon button without a bezel; the circle shows while the pointer is over it, and only the circle
// takes clicks.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    RowButton(const QString &symbol, const QString &help, DynamicColor tint, std::function<void()> action,
              QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setHelp(const QString &help);
    void setTint(DynamicColor tint);
    void setAction(std::function<void()> action);

    QString symbol() const { return m_symbol; }
    bool hover() const { return m_hover; }

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    static constexpr int kSide = 24;

    QString m_symbol;
    DynamicColor m_tint;
    std::function<void()> m_action;
    bool m_hover = false;
};

} // namespace corvint
