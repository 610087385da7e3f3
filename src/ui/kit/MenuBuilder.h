#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace corvint {

// Builds a context menu whose items run callbacks. Each item carries its own callback, and submenus belong to their
// parent menu, so the built menu works on its own: the builder may be gone by the time an item is chosen.
class MenuBuilder {
public:
    MenuBuilder();
    ~MenuBuilder();
    MenuBuilder(const MenuBuilder &) = delete;
    MenuBuilder &operator=(const MenuBuilder &) = delete;

    // Adds an item; a disabled one runs nothing, an "on" one shows a check mark in place of its symbol. The key is
    // only shown beside the title: whoever owns the menu handles the key itself.
    QAction *item(const QString &title, const QString &symbol, const QKeySequence &key, bool enabled, bool on,
                  std::function<void()> action);
    QAction *item(const QString &title, const QString &symbol, bool enabled, bool on, std::function<void()> action);
    void separator();
    // The builder of a new submenu under an item of that title.
    MenuBuilder &submenu(const QString &title, const std::optional<QString> &symbol = std::nullopt);

    // The finished menu, which the caller now owns (it runs it, then deletes it).
    QMenu *build();

private:
    explicit MenuBuilder(QMenu *child);

    QMenu *m_menu;
    bool m_owned;
    std::vector<std::unique_ptr<MenuBuilder>> m_retained;
};

} // namespace corvint
