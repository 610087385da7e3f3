#pragma once

#include "ui/kit/DynamicColor.h"

#include <QFont>
#include <QWidget>

namespace corvint {

// One symbol, tinted with a colour resolved at paint time. An unknown symbol leaves the square empty.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString &symbol, qreal size, QFont::Weight weight, DynamicColor color, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setColor(DynamicColor color);
    // Draws the symbol larger or smaller around its centre without changing the layout.
    void setScale(qreal scale);

    QString symbol() const { return m_symbol; }
    qreal size() const { return m_size; }
    QColor resolvedColor() const { return m_color.resolve(this); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_size;
    QFont::Weight m_weight;
    DynamicColor m_color;
    qreal m_scale = 1;
};

} // namespace corvint
