/*
 * Resolves colours into a widget's palette from a child object that also filters the widget's
 * events. keep() finds the widget's keeper or makes one, stores the colour and applies it; later
 * palette changes, a new parent or a changed appearance lead back to apply().
 */
#include "ui/kit/ToneKeeper.h"

#include "ui/kit/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace corvint {

ToneKeeper::ToneKeeper(QWidget *widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
    connect(&Appearance::shared(), &Appearance::changed, this, &ToneKeeper::apply);
}

void ToneKeeper::keep(QWidget *widget, QPalette::ColorRole role, DynamicColor color)
{
    if (!widget)
        return;
    auto *keeper = widget->findChild<ToneKeeper *>(QString(), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new ToneKeeper(widget);
    keeper->m_roles[role] = std::move(color);
    keeper->apply();
}

bool ToneKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
        apply();
    return QObject::eventFilter(watched, event);
}

void ToneKeeper::apply()
{
    // setPalette() below sends a palette change back through eventFilter(); without the flag,
    // apply() would call itself again from inside.
    if (m_applying)
        return;
    m_applying = true;
    const QWidget *parent = m_widget->parentWidget();
    // A widget without a parent takes the application's palette for its class as its surroundings.
    const QPalette around = parent ? parent->palette() : QApplication::palette(m_widget);
    QPalette palette = m_widget->palette();
    for (const auto &[role, color] : m_roles) {
        // The disabled colours stay the surroundings' own, dimmed as the style dims them.
        const QColor resolved = color.resolve(around);
        palette.setColor(QPalette::Active, role, resolved);
        palette.setColor(QPalette::Inactive, role, resolved);
    }
    m_widget->setPalette(palette);
    m_applying = false;
}

} // namespace corvint
