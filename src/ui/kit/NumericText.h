#pragma once

#include "ui/kit/ToneLabel.h"

class QAbstractAnimation;
class QVariantAnimation;

namespace corvint {

// A one-line label whose figures count: when its text changes while it can be seen, the part that differs rolls
// upwards out of sight as the new part comes up from below, the rest standing still, with the design's spring.
class NumericText : public ToneLabel {
    Q_OBJECT
public:
    NumericText(const QString &text, const QFont &font, DynamicColor color, QWidget *parent = nullptr);

    // What a change keeps at the start and the end, and what it rolls in between.
    struct Change {
        QString head;
        QString from;
        QString to;
        QString tail;

        bool operator==(const Change &) const = default;
    };
    static Change change(const QString &from, const QString &to);

    // Shows the text, rolling the part that changed when the label can be seen; at once otherwise.
    void roll(const QString &text);
    bool isRolling() const;
    // The running roll, for tests that move time by hand.
    QAbstractAnimation *animation() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_motion;
    Change m_change;
    double m_progress = 1;
};

} // namespace corvint
