/*
 * Appends single items to a menu that the caller is building. The caller works out the states and
 * supplies the handlers or commands; each function adds its item at the current end, so the order
 * of calls is the order in the menu. Handlers copy the command, name, path or sample they use, so
 * those arguments need not outlive the call.
 */
#include "ui/shared/ProcessMenuItems.h"

#include "model/AppModel.h"
#include "platform/PlatformWords.h"
#include "ui/kit/MenuBuilder.h"

#include <QAction>

namespace corvint::ProcessMenuItems {

QString adminTooltip()
{
    return PlatformWords::apply(QStringLiteral(
        "macOS only lets an administrator change processes that belong to the system or to other users."));
}

void efficiencyAndSuspend(MenuBuilder &menu, bool mine, bool efficient, bool suspended,
                          std::function<void()> toggleEfficiency, std::function<void()> suspendOrResume)
{
    // Ownership decides whether both items are enabled. The handlers are moved in, and the one for
    // suspending must itself tell suspend from resume, as only the title and symbol depend on the
    // flag here.
    QAction *efficiency = menu.item(QStringLiteral("Efficiency Mode"), QStringLiteral("leaf"), mine, efficient,
                                    std::move(toggleEfficiency));
    QAction *suspend = menu.item(suspended ? QStringLiteral("Resume") : QStringLiteral("Suspend\u2026"),
                                 suspended ? QStringLiteral("play.circle") : QStringLiteral("pause.circle"), mine,
                                 false, std::move(suspendOrResume));
    // The tooltip is added only to disabled items, where it explains why they can't be used.
    if (!mine) {
        efficiency->setToolTip(adminTooltip());
        suspend->setToolTip(adminTooltip());
    }
}

void reveal(MenuBuilder &menu, const ProcessCommands &commands, const std::optional<QString> &path)
{
    // An empty path counts as no path, so no item appears that would have nothing to reveal.
    if (path && !path->isEmpty())
        menu.item(PlatformWords::apply(QStringLiteral("Show in Finder")), QStringLiteral("folder"), true, false,
                  [reveal = commands.reveal, path = *path] { reveal(path); });
}

void searchOnline(MenuBuilder &menu, const ProcessCommands &commands, const ProcSample &process)
{
    menu.item(QStringLiteral("Search Online"), QStringLiteral("magnifyingglass"), true, false,
              [search = commands.searchOnline, name = process.name] { search(name); });
}

void goToDetails(MenuBuilder &menu, AppModel &model, std::int32_t pid)
{
    // The item keeps only the model's address, so the model must still exist when the item is
    // triggered.
    menu.item(QStringLiteral("Go to Details"), QStringLiteral("list.bullet"), true, false,
              [model = &model, pid] { model->showDetails(pid); });
}

void properties(MenuBuilder &menu, const ProcessCommands &commands, const ProcSample &process)
{
    menu.item(QStringLiteral("Properties"), QStringLiteral("info.circle"), true, false,
              [show = commands.showProperties, process] { show(process); });
}

} // namespace corvint::ProcessMenuItems
