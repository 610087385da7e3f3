/*
 * Paints a label and a value on one line, with an optional button at the right edge. set() stores
 * the texts and the action, and the presence of an action decides both whether the button shows
 * and how much width the value loses to it. valueRect() holds that geometry for both the elision
 * in shownValue() and the drawing, so the cut text fits the place where it is drawn.
 */
#include "ui/declarative/processes/Fact.h"

#include "platform/PlatformWords.h"
#include "ui/kit/DS.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Icons.h"
#include "ui/kit/UiFont.h"

#include <QPainter>
#include <QToolButton>

namespace corvint {

namespace {

constexpr int kPadding = 7;
constexpr int kGap = 10;
constexpr int kSpacer = 8;
constexpr int kRevealSide = 16;

QFont lineFont()
{
    return uiFont(12);
}

} // namespace

Fact::Fact(QWidget *parent) : QWidget(parent), m_reveal(new QToolButton(this))
{
    auto *button = static_cast<QToolButton *>(m_reveal);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(Icons::symbol(QStringLiteral("arrow.right.circle.fill"), 12, QFont::Normal,
                                        DynamicColor::secondaryLabel().resolve(this))));
    button->setIconSize(QSize(12, 12));
    button->setToolTip(PlatformWords::apply(QStringLiteral("Show in Finder")).toHtmlEscaped());
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    button->resize(kRevealSide, kRevealSide);
    button->hide();
    connect(button, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function would throw.
        if (m_action)
            m_action();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Fact::set(const QString &label, const QString &value, bool last, std::function<void()> reveal)
{
    const bool changed = label != m_label || value != m_value || last != m_last;
    m_label = label;
    m_value = value;
    m_last = last;
    m_action = std::move(reveal);
    m_reveal->setVisible(static_cast<bool>(m_action));
    // Puts the button in place without waiting for a resize; the handler does not look at its
    // event, so null will do.
    resizeEvent(nullptr);
    if (changed)
        update();
}

QSize Fact::sizeHint() const
{
    // The height is one line of text plus 7 above and below, so a font 15 high gives 29.
    return {200, QFontMetrics(lineFont()).height() + 2 * kPadding};
}

QRectF Fact::valueRect() const
{
    const QFontMetricsF metrics(lineFont());
    const qreal labelWidth = metrics.horizontalAdvance(m_label);
    // The label keeps its full width and the value gets the rest. At width 300 with a label 60
    // wide, the value runs from 68 to 300, or to 274 when the button takes 16 plus a gap of 10. If
    // nothing is left, the width stops at 0 instead of going negative.
    const qreal right = width() - (m_action ? kRevealSide + kGap : 0);
    const qreal left = labelWidth + kSpacer;
    return QRectF(left, 0, std::max<qreal>(0, right - left), height());
}

QString Fact::shownValue() const
{
    return QFontMetricsF(lineFont()).elidedText(m_value, Qt::ElideMiddle, valueRect().width(), Qt::TextSingleLine);
}

void Fact::resizeEvent(QResizeEvent *)
{
    m_reveal->move(width() - kRevealSide, (height() - kRevealSide) / 2);
}

void Fact::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(lineFont());
    p.setPen(DynamicColor::secondaryLabel().resolve(this));
    p.drawText(QRectF(0, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    p.setPen(DynamicColor::label().resolve(this));
    p.drawText(valueRect(), Qt::AlignVCenter | Qt::AlignRight, shownValue());
    // The line lies inside the bottom edge, half a logical pixel high, and needs no room in the
    // size hint.
    if (!m_last)
        p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), DS::hairline().resolve(this));
}

} // namespace corvint
