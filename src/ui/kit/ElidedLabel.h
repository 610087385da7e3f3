#pragma once

#include "ui/kit/ToneLabel.h"

namespace corvint {

// One line of plain text shortened to the label's width, at the end or in the middle (so both ends of a long path
// stay in view). It asks for its whole text's width but takes whatever width it gets.
class ElidedLabel : public ToneLabel {
    Q_OBJECT
public:
    ElidedLabel(Qt::TextElideMode mode, const QFont &font, DynamicColor color, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    Qt::TextElideMode m_mode;
    QString m_full;
};

} // namespace corvint
