#include "ui/kit/BannerView.h"

#include "ui/kit/DS.h"
#include "ui/kit/UiFont.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvint {

namespace {

constexpr qreal kRadius = 9;
constexpr int kMaxLines = 2;

} // namespace

BannerView::BannerView(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 9, 14, 9);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(uiFont(12.5));
    m_label->setMaximumHeight(QFontMetrics(m_label->font()).lineSpacing() * kMaxLines);
    layout->addWidget(m_label);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.18f));
    setGraphicsEffect(shadow);
}

QSize BannerView::sizeHint() const
{
    const QMargins margins = layout()->contentsMargins();
    const int width = margins.left() + margins.right() + m_label->fontMetrics().size(0, m_label->text()).width() + 1;
    return {width, heightForWidth(width)};
}

void BannerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = 0.25;
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.setBrush(DS::card().resolve(this));
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius, kRadius);
}

} // namespace corvint
