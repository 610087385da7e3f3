#include "ui/shell/ToastHostingView.h"

#include "ui/kit/DS.h"
#include "ui/shell/ToastView.h"

#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace corvint {

namespace {

QWidget *makeCarrier(ToastView *view, QWidget *parent)
{
    auto *carrier = new QWidget(parent);
    auto *layout = new QVBoxLayout(carrier);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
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
    setAttribute(Qt::WA_TransparentForMouseEvents, !toast.has_value());
    if (toast && m_shown == toast->id && m_carrier) {
        toastView()->setToast(*toast);
        m_carrier->setGeometry(restingGeometry(m_carrier));
        return;
    }
    if (m_carrier) {
        QWidget *leaving = m_carrier;
        m_carrier = nullptr;
        slide(leaving, false);
    }
    m_shown.reset();
    if (!toast)
        return;
    m_shown = toast->id;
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
    const int h = carrier->layout()->totalHeightForWidth(w);
    return {(width() - w) / 2, height() - bottomPadding - h, w, h};
}

void ToastHostingView::slide(QWidget *carrier, bool in)
{
    const QRect resting = restingGeometry(carrier);
    const QPoint below(resting.x(), height());
    carrier->setGeometry(resting);
    // Moving in from below the band's edge; the toast's own shadow effect rules out a fade on top (Qt draws one
    // graphics effect inside another only with painter conflicts).
    auto *move = new QPropertyAnimation(carrier, "pos", carrier);
    move->setStartValue(in ? below : resting.topLeft());
    move->setEndValue(in ? resting.topLeft() : below);
    move->setDuration(DS::spring().durationMs());
    move->setEasingCurve(DS::spring().curve());
    if (!in)
        connect(move, &QAbstractAnimation::finished, carrier, &QObject::deleteLater);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastHostingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_carrier)
        m_carrier->setGeometry(restingGeometry(m_carrier));
}

} // namespace corvint
