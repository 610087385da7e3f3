#pragma once

// A table page on a model with fakes, in a 1180 x 740 window, with its commands recorded in `ran`; and what the page
// tests do with its rows, its row menu and its toolbar. Also the menu entries as a person reads them.

#include "support/ModelFixture.h"

#include "ui/pages/ToolbarAction.h"
#include "ui/shared/ProcessCommands.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <ostream>
#include <vector>

namespace corvint::test {

// The ids of the shown tree, one line per row, indented by two spaces per level.
inline QStringList outline(const GridNode::List &nodes, int depth = 0)
{
    QStringList lines;
    for (const GridNode::Ptr &n : nodes) {
        lines << QString(depth * 2, ' ') + n->id;
        lines << outline(n->children, depth + 1);
    }
    return lines;
}

// The node of that id anywhere in the tree; none when absent.
inline GridNode::Ptr findNode(const QString &id, const GridNode::List &in)
{
    for (const GridNode::Ptr &n : in) {
        if (n->id == id)
            return n;
        if (GridNode::Ptr found = findNode(id, n->children))
            return found;
    }
    return nullptr;
}

// One menu entry as a person sees it: title, enabled, check mark, tooltip and key; "---" for a divider.
struct MenuEntry {
    MenuEntry(QString title, bool enabled = true, bool checked = false, QString tooltip = {}, QString key = {})
        : title(std::move(title)), enabled(enabled), checked(checked), tooltip(std::move(tooltip)), key(std::move(key))
    {}

    QString title;
    bool enabled = true;
    bool checked = false;
    QString tooltip;
    QString key;

    bool operator==(const MenuEntry &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const MenuEntry &e)
{
    return out << e.title.toStdString() << (e.enabled ? "" : " [disabled]") << (e.checked ? " [checked]" : "")
               << (e.tooltip.isEmpty() ? "" : " tip=" + e.tooltip.toStdString())
               << (e.key.isEmpty() ? "" : " key=" + e.key.toStdString());
}

inline std::vector<MenuEntry> menuEntries(const QMenu &menu)
{
    std::vector<MenuEntry> out;
    for (QAction *a : menu.actions()) {
        if (a->isSeparator())
            out.push_back({"---"});
        else
            out.push_back({a->text(), a->isEnabled(), a->isChecked(), a->toolTip() == a->text() ? "" : a->toolTip(),
                           a->shortcut().toString()});
    }
    return out;
}

// The first item of that title, in submenus too; none when absent.
inline QAction *menuItem(const QMenu &menu, const QString &title)
{
    for (QAction *a : menu.actions()) {
        if (a->text() == title)
            return a;
        if (a->menu())
            if (QAction *inner = menuItem(*a->menu(), title))
                return inner;
    }
    return nullptr;
}

template <typename PageType> class TablePageFixture : public ModelFixture {
protected:
    ~TablePageFixture() override
    {
        page.reset();
        model.reset();
    }

    // Commands that only write down what they were asked.
    ProcessCommands recordingCommands()
    {
        ProcessCommands commands;
        commands.switchTo = [this](std::int32_t pid) { ran << QStringLiteral("switchTo %1").arg(pid); };
        commands.reveal = [this](const QString &path) { ran << "reveal " + path; };
        commands.searchOnline = [this](const QString &name) { ran << "search " + name; };
        commands.showProperties = [this](const ProcSample &p) { ran << QStringLiteral("properties %1").arg(p.pid); };
        return commands;
    }

    // Puts the page in the window and shows it with this snapshot.
    void place(std::unique_ptr<PageType> made, Snapshot snapshot)
    {
        page = std::move(made);
        page->grid().setFadesRows(false);
        window.resize(1180, 740);
        page->view()->setParent(&window);
        page->view()->setGeometry(0, 0, 1180, 740);
        sampler->deliver(std::move(snapshot));
        page->pageDidAppear();
    }

    GridTableController &grid() { return page->grid(); }
    // The shown rows' ids in table order.
    QStringList shown() { return outline(grid().roots()); }
    GridNode::Ptr node(const QString &id)
    {
        if (GridNode::Ptr n = findNode(id, grid().roots()))
            return n;
        ADD_FAILURE() << "no row " << id.toStdString();
        return GridNode::make(id, GridNode::Kind::row);
    }
    GridCell cell(const QString &id, const QString &column) { return grid().cell(*node(id), column); }
    SortKey key(const QString &id, const QString &column) { return grid().sortKey(*node(id), column); }
    // Selects exactly these rows, as clicks would.
    void select(const QStringList &ids)
    {
        grid().expandAll(true);
        QItemSelection selection;
        for (const QString &id : ids) {
            const QModelIndex index = grid().model()->indexOf(node(id).get());
            selection.select(index, index);
        }
        grid().outline()->selectionModel()->select(selection,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static void drain() { QCoreApplication::sendPostedEvents(); }

    std::unique_ptr<QMenu> menuFor(const QStringList &ids)
    {
        select(ids);
        return page->menu(grid().selectedNodes());
    }
    // Selects the rows and chooses the item of that title from their menu.
    void choose(const QStringList &ids, const QString &title)
    {
        std::unique_ptr<QMenu> menu = menuFor(ids);
        ASSERT_TRUE(menu);
        QAction *a = menuItem(*menu, title);
        ASSERT_TRUE(a) << "no entry " << title.toStdString();
        a->trigger();
    }
    ToolbarAction toolbar(const QString &id)
    {
        for (const ToolbarAction &a : page->toolbarActions())
            if (a.id == id)
                return a;
        ADD_FAILURE() << "no toolbar action " << id.toStdString();
        return {};
    }

    QWidget window;
    std::unique_ptr<PageType> page;
    QStringList ran;
};

} // namespace corvint::test
