#pragma once

#include <QObject>
#include <QPointer>

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace corvint {

// Folds a widget in and out with the design's spring: coming in, its height grows from nothing to what it asks for
// while it fades in, so what lies below slides down; going out, the reverse, and it ends hidden. Jumps straight to
// the end when not asked to animate or when the widget's surroundings can't be seen. Owned by the widget.
class FoldAnimation : public QObject {
    Q_OBJECT
public:
    explicit FoldAnimation(QWidget *target);

    // The fold made for this widget, if any.
    static FoldAnimation *of(const QWidget *target);

    // Shows or hides the widget. Asking for where it already is, or is already going, changes nothing.
    void setShown(bool shown, bool animated);
    // Shows the widget growing from nothing, also when it stands in place already.
    void enter();
    // Jumps to the end of a running fold.
    void finish();

    // Where the widget is, or is going.
    bool isShown() const { return m_shown; }
    bool isRunning() const;
    // The share of its height the widget shows now, 0 to 1.
    double fraction() const { return m_fraction; }
    // The running motion, for tests that move time by hand.
    QAbstractAnimation *animation() const;

signals:
    // After every step, the last one too.
    void stepped();
    // Once the widget stands shown or hidden for good.
    void finished();

private:
    bool canAnimate() const;
    void run(double from);
    void apply(double fraction);
    void settle();

    QWidget *m_target;
    QVariantAnimation *m_motion;
    QPointer<QGraphicsOpacityEffect> m_fade;
    bool m_shown;
    double m_fraction;
};

} // namespace corvint
