#pragma once

#include "ui/kit/DynamicColor.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

namespace corvint {

// One line of plain text that shrinks down to a fraction of its font's size to fit its width, then elides at the
// end. Names from outside are safe in it: it never reads markup.
class FitLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)

public:
    explicit FitLabel(QWidget *parent = nullptr);
    FitLabel(const QString &text, const QFont &font, DynamicColor color, QWidget *parent = nullptr);
    ~FitLabel() override;

    // What is drawn in a width: the font (the given one, or smaller down to minimumScale of its size) and the text
    // (elided only when even the smallest font is too wide).
    struct Fit {
        QFont font;
        QString text;
        qreal scale = 1;
    };
    static Fit fit(const QString &text, const QFont &font, int width, qreal minimumScale = 0.8);
    // The same, given the text's width in the font.
    static Fit fit(const QString &text, const QFont &font, qreal naturalWidth, int width, qreal minimumScale);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setFont(const QFont &font);
    QFont font() const { return m_font; }
    void setColor(DynamicColor color);
    QColor resolvedColor() const { return m_color.resolve(this); }
    void setAlignment(Qt::Alignment alignment);
    void setMinimumScale(qreal scale);

    // The fit at the current width.
    const Fit &currentFit() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the last paint drew the fit from its kept layout rather than shaping the text again. For tests.
    bool drewKeptLayout() const { return m_drewKept; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void invalidate();
    qreal naturalWidth() const;
    // Whether the fit can be drawn from a kept layout exactly as QPainter::drawText would draw it.
    bool keepable(const Fit &fit, Qt::LayoutDirection direction) const;
    void drawKept(QPainter &painter);

    QString m_text;
    QFont m_font;
    DynamicColor m_color = DynamicColor::label();
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    qreal m_minimumScale = 0.8;
    mutable Fit m_fit;
    mutable bool m_fitValid = false;
    mutable int m_fitWidth = -1;
    // The text's width in m_font.
    mutable std::optional<qreal> m_naturalWidth;
    // The fit shaped and laid out once it is painted a second time unchanged: a label over a moving chart repaints
    // at each of its frames, far more often than its text changes, and shaping is most of drawing a text.
    std::unique_ptr<QTextLayout> m_kept;
    bool m_paintedFit = false;
    bool m_drewKept = false;
};

} // namespace corvint
