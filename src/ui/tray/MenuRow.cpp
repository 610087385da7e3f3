/*
 * Draws a clickable row whose highlight stands for two things at once, the pointer and the
 * keyboard focus. The enter, leave and focus handlers all go through setHover(), which recolours
 * the texts and repaints, and each handler that ends one cause checks whether the other still
 * holds. Mouse and keys both end in trigger().
 */
#include "ui/tray/MenuRow.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/UiFont.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace corvint {

MenuRow::MenuRow(const QString &title, std::function<void()> action, QWidget *parent)
    : QWidget(parent),
      m_title(new FitLabel(title, uiFont(13), DynamicColor::label(), this)),
      m_shortcut(new FitLabel({}, uiFont(13), DynamicColor::secondaryLabel(), this)),
      m_action(std::move(action))
{
    Accessibility::setRole(this, QAccessible::Button);
    setFixedHeight(24);
    setAttribute(Qt::WA_Hover);
    // Tests the member, since the parameter has been moved from.
    setFocusPolicy(m_action ? Qt::TabFocus : Qt::NoFocus);
    m_title->setMinimumScale(1);
    m_shortcut->setMinimumScale(1);
    m_shortcut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_shortcut->hide();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_shortcut);
    if (!m_action) {
        setEnabled(false);
        m_title->setColor(DynamicColor::tertiaryLabel());
    }
}

void MenuRow::setShortcut(const std::optional<QString> &text)
{
    m_shortcut->setText(text.value_or(QString()));
    m_shortcut->setVisible(text.has_value());
}

std::optional<QString> MenuRow::shortcut() const
{
    // Asks isHidden() and not isVisible(), which would also be false whenever the panel itself is
    // closed.
    if (m_shortcut->isHidden())
        return std::nullopt;
    return m_shortcut->text();
}

QString MenuRow::title() const
{
    return m_title->text();
}

void MenuRow::trigger()
{
    if (m_action)
        m_action();
}

void MenuRow::setHover(bool hover)
{
    // Without an action the row never lights up, which also keeps the dimmed title colour from
    // being replaced below.
    if (!m_action)
        hover = false;
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_title->setColor(hover ? DynamicColor(QColor(Qt::white)) : DynamicColor::label());
    m_shortcut->setColor(hover ? DynamicColor(QColor::fromRgbF(1, 1, 1, 0.85f)) : DynamicColor::secondaryLabel());
    update();
}

void MenuRow::paintEvent(QPaintEvent *)
{
    if (!m_hover)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DynamicColor::accent().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
}

void MenuRow::enterEvent(QEnterEvent *event)
{
    m_pointer = true;
    setHover(true);
    QWidget::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent *event)
{
    m_pointer = false;
    // The highlight stays while the row has the focus; focusOutEvent() does the same for the
    // pointer.
    setHover(hasFocus());
    QWidget::leaveEvent(event);
}

void MenuRow::focusInEvent(QFocusEvent *event)
{
    setHover(true);
    QWidget::focusInEvent(event);
}

void MenuRow::focusOutEvent(QFocusEvent *event)
{
    setHover(m_pointer);
    QWidget::focusOutEvent(event);
}

void MenuRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        trigger();
        return;
    default:
        // The base class leaves the key unaccepted, so Up and Down reach MenuPanelView, which
        // walks the rows.
        QWidget::keyPressEvent(event);
    }
}

void MenuRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the row and released outside it doesn't run the action.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        trigger();
    else
        QWidget::mouseReleaseEvent(event);
}

} // namespace corvint
