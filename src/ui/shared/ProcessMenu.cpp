/*
 * Builds a group's context menu from a snapshot of the group and the model's state. Each entry's
 * action captures by value what it needs: the group, a guarded model pointer or a copied command.
 * Entries that change processes go through the model, while switching, revealing and searching
 * call the command functions. Nothing refers back to the builder record, so it may be gone when an
 * entry is triggered.
 */
#include "ui/shared/ProcessMenu.h"

#include "model/AppModel.h"
#include "platform/PlatformWords.h"
#include "ui/kit/MenuBuilder.h"

#include <QMenu>
#include <QPointer>

namespace corvint {

QMenu *ProcessMenu::build() const
{
    MenuBuilder builder;
    // The guarded pointer turns null when the model is destroyed, so an entry of a menu still open
    // then does nothing.
    const QPointer<AppModel> target = model;
    const ProcessGroup g = group;
    const bool hasApp = g.app.has_value();
    const bool suspended = g.status() == ProcStatus::suspended;
    const bool efficient = target && target->isEfficient(g);
    std::optional<QString> revealPath;
    // The app's own bundle is preferred to the leader's program file; with neither path the reveal
    // entry is left out.
    if (hasApp && g.app->bundlePath)
        revealPath = g.app->bundlePath;
    else if (g.leader.path)
        revealPath = g.leader.path;
    const QString none;

    if (hasApp && g.app->kind == AppInfo::Kind::regular) {
        builder.item(QStringLiteral("Switch To"), none, true, false, [switchTo = commands.switchTo, pid = g.app->pid] {
            if (switchTo)
                switchTo(pid);
        });
    }
    builder.item(hasApp ? QStringLiteral("Quit") : QStringLiteral("End"), none, true, false, [target, g] {
        if (target)
            target->endTask(g);
    });
    builder.item(QStringLiteral("Force Quit"), none, true, false, [target, g] {
        if (target)
            target->forceQuit(g);
    });
    if (hasApp) {
        builder.item(QStringLiteral("Restart"), none, true, false, [target, g] {
            if (target)
                target->restart(g);
        });
    }
    builder.separator();
    // The action asks for the opposite of the state shown when the menu was built: a checked entry
    // sends false, even if the state has changed since.
    builder.item(QStringLiteral("Efficiency Mode"), none, true, efficient, [target, g, efficient] {
        if (target)
            target->setEfficiency(g, !efficient);
    });
    builder.item(suspended ? QStringLiteral("Resume") : QStringLiteral("Suspend\u2026"), none, true, false,
                 [target, g, suspended] {
                     // The last argument is true when the entry reads "Resume", so title and
                     // action rest on the same captured value.
                     if (target)
                         target->suspend(g.members, g.title, suspended);
                 });
    builder.separator();
    if (revealPath) {
        builder.item(PlatformWords::apply(QStringLiteral("Show in Finder")), none, true, false,
                     [reveal = commands.reveal, path = *revealPath] {
                         if (reveal)
                             reveal(path);
                     });
    }
    builder.item(QStringLiteral("Search Online"), none, true, false, [search = commands.searchOnline, title = g.title] {
        if (search)
            search(title);
    });
    builder.item(QStringLiteral("Show Processes"), none, true, false, [target, pid = g.leader.pid] {
        if (!target)
            return;
        target->showDetails(pid);
    });
    return builder.build();
}

} // namespace corvint
