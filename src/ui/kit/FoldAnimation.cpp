/*
 * Folds a widget open or shut by driving its maximum height and its opacity from one fraction, 0
 * hidden and 1 shown. setShown() and enter() choose the state to reach, run() starts the motion,
 * apply() carries out each step, and settle() puts the widget in its final state, whether the
 * motion ended, was cut short or could not run. m_shown is the state aimed at, m_fraction where
 * the widget stands now.
 */
#include "ui/kit/FoldAnimation.h"

#include "ui/kit/DS.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corvint {

FoldAnimation::FoldAnimation(QWidget *target)
    : QObject(target),
      m_target(target),
      m_motion(new QVariantAnimation(this)),
      m_shown(!target->isHidden()),
      m_fraction(m_shown ? 1 : 0)
{
    m_motion->setDuration(DS::spring().durationMs());
    m_motion->setEasingCurve(DS::spring().curve());
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Values reported while the motion is stopped, as setting its end points may cause, must
        // not resize the widget.
        if (m_motion->state() == QAbstractAnimation::Running)
            apply(value.toDouble());
    });
    connect(m_motion, &QAbstractAnimation::finished, this, &FoldAnimation::settle);
}

FoldAnimation *FoldAnimation::of(const QWidget *target)
{
    // The constructor makes the fold a direct child of its target; a deeper search could return
    // the fold of a nested widget.
    return target ? target->findChild<FoldAnimation *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool FoldAnimation::isRunning() const
{
    return m_motion->state() == QAbstractAnimation::Running;
}

QAbstractAnimation *FoldAnimation::animation() const
{
    return m_motion;
}

bool FoldAnimation::canAnimate() const
{
    const QWidget *around = m_target->parentWidget();
    return around && around->isVisible();
}

void FoldAnimation::setShown(bool shown, bool animated)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (!animated || !canAnimate()) {
        settle();
        return;
    }
    // From wherever it stands now, so a fold turned around halfway doesn't jump.
    run(isRunning() ? m_fraction : (m_target->isHidden() ? 0.0 : 1.0));
}

void FoldAnimation::enter()
{
    m_shown = true;
    if (!canAnimate()) {
        settle();
        return;
    }
    run(0);
}

void FoldAnimation::finish()
{
    if (isRunning())
        settle();
}

void FoldAnimation::run(double from)
{
    m_motion->stop();
    // A widget with an effect of its own keeps it and only folds.
    if (!m_fade && !m_target->graphicsEffect()) {
        m_fade = new QGraphicsOpacityEffect(m_target);
        m_target->setGraphicsEffect(m_fade);
    }
    m_motion->setStartValue(from);
    m_motion->setEndValue(m_shown ? 1.0 : 0.0);
    // Applied before show(), so the widget doesn't appear at full height for a frame.
    apply(from);
    m_target->show();
    m_motion->start();
}

void FoldAnimation::apply(double fraction)
{
    // The spring overshoots its end a little; the widget doesn't.
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    // Wrapping texts make the height depend on the width.
    int full = m_target->sizeHint().height();
    if (m_target->hasHeightForWidth() && m_target->width() > 0)
        full = m_target->heightForWidth(m_target->width());
    full = std::max(full, 0);
    // A full height of 80 at a fraction of 0.25 caps the widget at 20.
    m_target->setMaximumHeight(static_cast<int>(std::lround(full * m_fraction)));
    if (m_fade)
        m_fade->setOpacity(m_fraction);
    emit stepped();
}

void FoldAnimation::settle()
{
    // Stopping early doesn't emit the animation's finished signal, so this method isn't entered a
    // second time.
    m_motion->stop();
    m_fraction = m_shown ? 1 : 0;
    // The cap is lifted in both states, so the widget can grow with its content later and isn't
    // still squeezed if shown by other means.
    m_target->setMaximumHeight(QWIDGETSIZE_MAX);
    if (m_fade)
        m_target->setGraphicsEffect(nullptr);
    m_target->setVisible(m_shown);
    emit stepped();
    emit finished();
}

} // namespace corvint
