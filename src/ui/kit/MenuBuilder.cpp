#include "ui/kit/MenuBuilder.h"

#include "ui/kit/Icons.h"

#include <QMenu>

namespace corvint {

MenuBuilder::MenuBuilder() : m_menu(new QMenu), m_owned(true)
{
    // Disabled items explain themselves in their tooltips, which Qt menus hide unless asked.
    m_menu->setToolTipsVisible(true);
}

MenuBuilder::MenuBuilder(QMenu *child) : m_menu(child), m_owned(false)
{}

MenuBuilder::~MenuBuilder()
{
    if (m_owned)
        delete m_menu;
}

QAction *MenuBuilder::item(const QString &title, const QString &symbol, const QKeySequence &key, bool enabled, bool on,
                           std::function<void()> action)
{
    auto *item = new QAction(title, m_menu);
    item->setEnabled(enabled);
    if (on) {
        // Only items that are on are checkable: styles draw an empty box beside every other checkable item. The
        // check mark and the image share one column in Qt menus, and a checked image shows as a pressed image
        // rather than a check mark, so an item that is on shows the check mark alone.
        item->setCheckable(true);
        item->setChecked(true);
    } else {
        item->setIcon(Icons::symbolIcon(symbol));
    }
    if (!key.isEmpty()) {
        item->setShortcut(key);
        item->setShortcutVisibleInContextMenu(true);
    }
    if (enabled && action)
        QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
    m_menu->addAction(item);
    return item;
}

QAction *MenuBuilder::item(const QString &title, const QString &symbol, bool enabled, bool on,
                           std::function<void()> action)
{
    return item(title, symbol, QKeySequence(), enabled, on, std::move(action));
}

void MenuBuilder::separator()
{
    m_menu->addSeparator();
}

MenuBuilder &MenuBuilder::submenu(const QString &title, const std::optional<QString> &symbol)
{
    auto *child = new QMenu(title, m_menu);
    child->setToolTipsVisible(true);
    if (symbol)
        child->setIcon(Icons::symbolIcon(*symbol));
    m_menu->addMenu(child);
    m_retained.push_back(std::unique_ptr<MenuBuilder>(new MenuBuilder(child)));
    return *m_retained.back();
}

QMenu *MenuBuilder::build()
{
    m_owned = false;
    return m_menu;
}

} // namespace corvint
