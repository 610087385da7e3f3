/*
 * Drives the main window from code the way a user would: opens it, selects a process, presses
 * toolbar buttons, types keys and picks column menu items. openWindow comes first, and the Window
 * it returns holds the controller and a plain pointer to the Processes page, so the page pointer
 * is good just while that controller lives. The other functions work on those two and report
 * failure through false, null or "?".
 */
#include "ui/devtools/Drive.h"

#include "core/ProcessGroup.h"
#include "model/AppModel.h"
#include "ui/pages/ProcessesPage.h"
#include "ui/shell/PageToolbar.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

namespace corvint::Drive {

QWidget *Window::widget() const
{
    return controller ? controller->window() : nullptr;
}

// Gives nullopt when there is no window or the processes page is not a ProcessesPage. The alert
// and sampling hooks are set before the controller exists, so they already hold while it is built.
std::optional<Window> openWindow(AppModel &model, const MainWindowController::Options &options, bool confirmYes,
                                 std::optional<QSize> size)
{
    model.toolHooks().logAlerts();
    if (confirmYes)
        model.toolHooks().setConfirmAnswer(true);
    model.toolHooks().setFullSampling(true);
    model.setSpeed(UpdateSpeed::high);

    Window window;
    window.controller = std::make_unique<MainWindowController>(model, options);
    QWidget *widget = window.controller->window();
    if (!widget)
        return std::nullopt;
    window.page = dynamic_cast<ProcessesPage *>(&window.controller->container().page(Page::processes));
    if (!window.page)
        return std::nullopt;
    // On the private display's screen: a window off it counts as covered, which would turn sampling down.
    widget->move(20, 20);
    if (size)
        widget->resize(*size);
    widget->show();
    widget->raise();
    if (model.windowState() != AppModel::WindowState::visible)
        model.setWindowState(AppModel::WindowState::visible);
    model.show(Page::processes);
    spin(2);
    return window;
}

// True only when the page ends up with exactly this pid selected; a selection that also covers
// other pids counts as failure.
bool select(ProcessesPage &page, const AppModel &model, std::int32_t pid)
{
    const ProcessGroup *found = group(model.groups(), pid);
    if (!found)
        return false;
    // The page takes in the model's ticks through queued calls: let it catch up with the groups just read.
    QCoreApplication::sendPostedEvents();
    page.grid().select(found->id);
    return page.selectedPids() == std::vector<std::int32_t>{pid};
}

GridNode::Ptr selectedNode(const ProcessesPage &page)
{
    const GridNode::List nodes = page.grid().selectedNodes();
    return nodes.empty() ? nullptr : nodes.front();
}

// Reads the first selected row; "?" means nothing is selected, which an empty cell text could not
// tell apart.
QString cellText(const ProcessesPage &page, const QString &column)
{
    const GridNode::Ptr node = selectedNode(page);
    if (!node)
        return QStringLiteral("?");
    return page.grid().cell(*node, column).text;
}

// Parents come before their children, depth first: A with children B (child C) and D gives A, B,
// C, D.
std::vector<GridNode::Ptr> flatten(const GridNode::List &roots)
{
    std::vector<GridNode::Ptr> out;
    for (const GridNode::Ptr &node : roots) {
        out.push_back(node);
        const std::vector<GridNode::Ptr> below = flatten(node->children);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

QToolButton *button(const MainWindowController &controller, const QString &id)
{
    return controller.pageToolbar().actionButton(id);
}

// A disabled button ignores click(), so it is reported as false instead of passing for a press.
bool press(const MainWindowController &controller, const QString &id)
{
    QToolButton *found = button(controller, id);
    if (!found || !found->isEnabled())
        return false;
    found->click();
    return true;
}

void typeKey(QWidget *window, int key, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = window ? window->focusWidget() : nullptr;
    if (!target)
        target = window;
    if (!target)
        return;
    // Qt offers a key as ShortcutOverride before it sends the press. All three events go to the
    // target found at the start, even if the press moves the focus.
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
    QCoreApplication::sendEvent(target, &override);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &release);
}

// Triggers the first action whose text equals the title exactly.
bool pickColumnItem(GridTableController &grid, const QString &title)
{
    QHeaderView *header = grid.outline() ? grid.outline()->header() : nullptr;
    QMenu *menu = header ? header->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!menu)
        return false;
    // Filled as it opens, as for the user's right click.
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == title) {
            action->trigger();
            return true;
        }
    }
    return false;
}

} // namespace corvint::Drive
