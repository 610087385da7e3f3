#include "ui/kit/StatusTag.h"

#include "ui/kit/DS.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace corvint {

namespace {

constexpr qreal kTagPoints = 11;
constexpr int kFadeMs = 180;

// One line of text, elided at the end, in a colour resolved at paint time.
class TagText : public QWidget {
public:
    explicit TagText(QWidget *parent) : QWidget(parent)
    {
        setFont(uiFont(kTagPoints, QFont::Medium));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void set(const QString &text, DynamicColor color)
    {
        m_text = text;
        m_color = std::move(color);
        updateGeometry();
        update();
    }

    QString text() const { return m_text; }
    QColor color() const { return m_color.resolve(this); }

    QSize sizeHint() const override
    {
        // Rounded up: a width rounded down elides the text it was measured for.
        const QFontMetricsF metrics(font(), this);
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
                static_cast<int>(std::ceil(metrics.height()))};
    }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_color.resolve(this));
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QString m_text;
    DynamicColor m_color;
};

} // namespace

StatusTag::StatusTag(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    m_mark = new SymbolView({}, kTagPoints, QFont::Medium, DynamicColor::secondaryLabel(), this);
    m_spinner = new Spinner(Spinner::Size::mini, this);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    m_text = new TagText(this);
    layout->addWidget(m_mark, 0, Qt::AlignVCenter);
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
    apply();
}

void StatusTag::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    apply();
}

QString StatusTag::text(Kind kind)
{
    switch (kind) {
    case Kind::efficient:
        return QStringLiteral("Efficiency Mode");
    case Kind::efficientPaused:
        return QStringLiteral("Efficiency Mode, paused while in use");
    case Kind::suspended:
        return QStringLiteral("Suspended");
    case Kind::notResponding:
        return QStringLiteral("Not responding");
    case Kind::quitting:
        return QStringLiteral("Quitting");
    }
    return {};
}

QString StatusTag::symbol(Kind kind)
{
    switch (kind) {
    case Kind::efficient:
        return QStringLiteral("leaf.fill");
    case Kind::efficientPaused:
        return QStringLiteral("leaf");
    case Kind::suspended:
        return QStringLiteral("pause.circle.fill");
    case Kind::notResponding:
        return QStringLiteral("exclamationmark.circle.fill");
    case Kind::quitting:
        return {};
    }
    return {};
}

void StatusTag::apply()
{
    DynamicColor markColor = DynamicColor::secondaryLabel();
    DynamicColor textColor = DynamicColor::secondaryLabel();
    if (m_kind == Kind::efficient || m_kind == Kind::efficientPaused)
        markColor = DS::good();
    if (m_kind == Kind::notResponding)
        markColor = textColor = DS::critical();
    const bool quitting = m_kind == Kind::quitting;
    m_mark->setSymbol(symbol(m_kind));
    m_mark->setColor(markColor);
    m_mark->setVisible(!quitting);
    m_spinner->setVisible(quitting);
    static_cast<TagText *>(m_text)->set(text(m_kind), textColor);
}

QColor StatusTag::textColor() const
{
    return static_cast<const TagText *>(m_text)->color();
}

void StatusTag::setShown(bool shown)
{
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setObjectName(QStringLiteral("fade"));
        m_fade->setDuration(kFadeMs);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect()))
                effect->setOpacity(value.toReal());
        });
        connect(m_fade, &QVariantAnimation::finished, this, [this] {
            if (m_fade->endValue().toReal() <= 0)
                hide();
            // Drawn directly again once fully shown.
            setGraphicsEffect(nullptr);
        });
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    const qreal from = isHidden() ? 0.0 : effect ? effect->opacity() : 1.0;
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(from);
        setGraphicsEffect(effect);
    }
    m_fade->stop();
    m_fade->setStartValue(from);
    m_fade->setEndValue(shown ? 1.0 : 0.0);
    if (shown)
        show();
    m_fade->start();
}

} // namespace corvint
