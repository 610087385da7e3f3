/*
 * Slides a toast up from the bottom edge and back down, fading as it moves. setToast() goes by the
 * id: the same id updates the view in place, another id sends the old carrier off and brings in a
 * new one, and no toast just sends the old one off. Old and new can be on screen together for the
 * length of a slide.
 */
#include "ui/ToastHostingView.h"

#include "ui/DS.h"
#include "ui/ToastView.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace corvint {

namespace {

// The toast view has a shadow effect of its own; the fade goes on a plain widget around it.
QWidget *makeCarrier(ToastView *view, QWidget *parent)
{
    auto *carrier = new QWidget(parent);
    auto *layout = new QVBoxLayout(carrier);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    auto *fade = new QGraphicsOpacityEffect(carrier);
    fade->setOpacity(1.0);
    carrier->setGraphicsEffect(fade);
    return carrier;
}

} // namespace

ToastHostingView::ToastHostingView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

ToastView *ToastHostingView::toastView() const
{
    return m_carrier ? m_carrier->findChild<ToastView *>() : nullptr;
}

void ToastHostingView::setToast(const std::optional<Toast> &toast)
{
    // With a toast up, the view takes the mouse; otherwise clicks pass through to what lies
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !toast.has_value());
    if (toast && m_shown == toast->id && m_carrier) {
        toastView()->setToast(*toast);
        // The new content may need another size.
        m_carrier->setGeometry(restingGeometry(m_carrier));
        return;
    }
    if (m_carrier) {
        QWidget *leaving = m_carrier;
        // Cleared before the slide, so a resize no longer touches the leaving carrier, which
        // deletes itself when its animation ends.
        m_carrier = nullptr;
        slide(leaving, false);
    }
    m_shown.reset();
    if (!toast)
        return;
    m_shown = toast->id;
    // Copied into the callback, so a dismissal from a leaving toast still names that toast and not
    // its successor.
    const QUuid id = toast->id;
    auto *view = new ToastView(*toast, [this, id] {
        if (onDismiss)
            onDismiss(id);
    });
    m_carrier = makeCarrier(view, this);
    m_carrier->show();
    slide(m_carrier, true);
}

QRect ToastHostingView::restingGeometry(QWidget *carrier) const
{
    const int available = qMax(0, width() - 2 * sidePadding);
    const int w = qMin(carrier->sizeHint().width(), available);
    // The height follows from the final width, as narrowed text may wrap onto more lines.
    const int h = carrier->layout()->totalHeightForWidth(w);
    return {(width() - w) / 2, height() - bottomPadding - h, w, h};
}

void ToastHostingView::slide(QWidget *carrier, bool in)
{
    const QRect resting = restingGeometry(carrier);
    const QPoint below(resting.x(), height());
    // The animation moves the position alone, so the size has to be set first.
    carrier->setGeometry(resting);
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(carrier->graphicsEffect());

    // Owned by the carrier, so the animations cannot outlive what they move.
    auto *group = new QParallelAnimationGroup(carrier);
    auto *move = new QPropertyAnimation(carrier, "pos", group);
    move->setStartValue(in ? below : resting.topLeft());
    move->setEndValue(in ? resting.topLeft() : below);
    auto *opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(in ? 0.0 : 1.0);
    opacity->setEndValue(in ? 1.0 : 0.0);
    for (QPropertyAnimation *animation : {move, opacity}) {
        animation->setDuration(DS::spring().durationMs());
        animation->setEasingCurve(DS::spring().curve());
    }
    if (!in)
        connect(group, &QAbstractAnimation::finished, carrier, &QObject::deleteLater);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastHostingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_carrier)
        m_carrier->setGeometry(restingGeometry(m_carrier));
}

} // namespace corvint
