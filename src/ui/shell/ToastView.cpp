#include "ui/shell/ToastView.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace corvint {

namespace {

constexpr int kMaxWidth = 560;
constexpr int kBounceMs = 350;
constexpr qreal kBounceGrowth = 0.25;
// The regular material is a translucent blur; Qt widgets cannot blur what is behind them, so the card colour
// stands in for it, almost opaque.
constexpr float kMaterialAlpha = 0.92f;

} // namespace

DynamicColor ToastView::tint(Toast::Tone tone)
{
    return tone == Toast::Tone::good ? DS::good() : DynamicColor::secondaryLabel();
}

ToastView::ToastView(Toast toast, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), m_toast(std::move(toast)), m_dismiss(std::move(dismiss))
{
    Accessibility::setRole(this, QAccessible::AlertMessage);
    setMaximumWidth(kMaxWidth);
    setAttribute(Qt::WA_TranslucentBackground);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 11, 16, 11);
    layout->setSpacing(10);

    m_symbol = new SymbolView(m_toast.symbol, 14, QFont::DemiBold, tint(m_toast.tone), this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(uiFont(12.5, QFont::Medium));
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_button = new QPushButton(this);
    m_button->setFont(uiFont(11));
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Copies: the action may show another toast, which replaces this one's fields.
        const auto action = m_toast.action;
        const auto dismissToast = m_dismiss;
        if (action)
            action();
        if (dismissToast)
            dismissToast();
    });
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
    layout->addWidget(m_button, 0, Qt::AlignVCenter);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.12f));
    setGraphicsEffect(shadow);

    m_bounce = new QVariantAnimation(this);
    m_bounce->setStartValue(0.0);
    m_bounce->setEndValue(1.0);
    m_bounce->setDuration(kBounceMs);
    connect(m_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_symbol->setScale(1 + kBounceGrowth * std::sin(std::numbers::pi * value.toReal()));
    });
    connect(m_bounce, &QVariantAnimation::finished, this, [this] { m_symbol->setScale(1); });

    apply();
    m_bounce->start();
}

void ToastView::setToast(Toast toast)
{
    const bool fresh = toast.id != m_toast.id;
    m_toast = std::move(toast);
    apply();
    if (fresh) {
        m_bounce->stop();
        m_bounce->start();
        if (isVisible())
            announce();
    }
}

void ToastView::setDismiss(std::function<void()> dismiss)
{
    m_dismiss = std::move(dismiss);
}

void ToastView::apply()
{
    m_symbol->setSymbol(m_toast.symbol);
    m_symbol->setColor(tint(m_toast.tone));
    m_text->setText(m_toast.text);
    const bool hasButton = m_toast.actionTitle.has_value() && static_cast<bool>(m_toast.action);
    m_button->setText(m_toast.actionTitle.value_or(QString()));
    m_button->setVisible(hasButton);
}

void ToastView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    announce();
}

void ToastView::announce()
{
    if (m_announced == m_toast.id)
        return;
    m_announced = m_toast.id;
    Accessibility::announce(this);
}

QSize ToastView::sizeHint() const
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    int width = margins.left() + margins.right() + m_symbol->sizeHint().width() + spacing +
                m_text->fontMetrics().size(0, m_text->text()).width() + 1;
    if (!m_button->isHidden())
        width += spacing + m_button->sizeHint().width();
    width = qMin(width, kMaxWidth);
    return {width, heightForWidth(width)};
}

int ToastView::heightForWidth(int width) const
{
    // Layouts may offer more width than the toast takes; the text wraps at the width it really gets.
    return layout()->totalHeightForWidth(qMin(width, maximumWidth()));
}

void ToastView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = rect();
    const qreal radius = capsule.height() / 2;
    QColor fill = DS::card().resolve(this);
    fill.setAlphaF(kMaterialAlpha);
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, fill);
    const qreal inset = 0.25;
    painter.setPen(QPen(DS::hairline().resolve(this), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

} // namespace corvint
