#pragma once

#include "ui/kit/DynamicColor.h"

#include <QLabel>

namespace corvint {

// A label of plain text (never markup, so names from outside show as they are) in a colour resolved again whenever
// the appearance changes.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    ToneLabel(const QString &text, const QFont &font, DynamicColor color, QWidget *parent = nullptr);

    void setColor(DynamicColor color);
    QColor resolvedColor() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void recolor();

    DynamicColor m_color;
    bool m_recoloring = false;
};

} // namespace corvint
