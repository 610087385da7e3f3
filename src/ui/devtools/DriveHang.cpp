/*
 * Launches one probe app in its frozen mode, waits until the model marks its process group as not
 * responding, then expects a single End Task press to force quit it. One pid is followed
 * throughout: it must be in front before keys are sent, flagged before it is selected, and
 * selected before the toolbar button is pressed. A missing window or a failed launch ends the
 * scenario early; otherwise the checks' combined result from summary() is returned.
 */
#include "ui/devtools/Drive.h"

#include "core/ProcessGroup.h"
#include "model/AppModel.h"
#include "platform/Workspace.h"
#include "ui/pages/ProcessesPage.h"

#include <QDateTime>

namespace corvint::Drive {

namespace {

// XK_Escape.
constexpr std::uint32_t kEscape = 0xff1b;

QString statusName(ProcStatus status)
{
    switch (status) {
    case ProcStatus::running:
        return QStringLiteral("running");
    case ProcStatus::suspended:
        return QStringLiteral("suspended");
    case ProcStatus::notResponding:
        return QStringLiteral("notResponding");
    case ProcStatus::zombie:
        return QStringLiteral("zombie");
    }
    return {};
}

// The pid is wrapped so that two optionals are compared: an empty one never equals a pid.
bool frontmost(std::int32_t pid)
{
    return Workspace::shared().frontmostPid() == std::optional<std::int32_t>(pid);
}

} // namespace

int hang(AppModel &model, const MainWindowController::Options &options, const QString &probe)
{
    // Confirmations answered yes: this scenario passes on its own, not only after the process-action one.
    std::optional<Window> window = openWindow(model, options, true);
    if (!window)
        return 2;
    Scene scene{model, *window->controller, *window->page, probe, 1};
    print(QStringLiteral("frozen app: flagged, then ended by one End Task"));
    const std::optional<std::int32_t> launched = launch(model, probe, QStringLiteral("hang"), true);
    if (!launched) {
        cleanUp();
        return 1;
    }
    const std::int32_t pid = *launched;
    check(QStringLiteral("frozen probe is the frontmost app"), waitUntil(patience, [&] { return frontmost(pid); }));
    // Keys to the frozen window alone, and only while it is in front, as a user would press them.
    for (int round = 0; round < 3; ++round) {
        // Tested again in each round because the front window can change during spin(). A round
        // that finds another app in front sends nothing and doesn't wait.
        if (!frontmost(pid))
            continue;
        Workspace::shared().sendKey(pid, kEscape);
        spin(1);
    }

    // The clock starts after the key rounds, so the reported time leaves them out: 4300 ms prints
    // as 4.3.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const bool flagged = waitUntil(patience, [&] {
        // Looked up afresh on each poll, since the model's groups can change while waiting.
        const ProcessGroup *found = group(model.groups(), pid);
        return found && found->status() == ProcStatus::notResponding;
    });
    check(QStringLiteral("group marked Not responding"), flagged, [&] {
        const ProcessGroup *found = group(model.groups(), pid);
        return found ? QStringLiteral("status ") + statusName(found->status()) : QStringLiteral("nil");
    });
    print(QStringLiteral("  flagged after %1 s")
              .arg(QString::asprintf("%.1f", double(QDateTime::currentMSecsSinceEpoch() - start) / 1000.0)));

    check(QStringLiteral("select frozen probe"), select(scene.page, model, pid));
    check(QStringLiteral("status reads Not responding"),
          waitUntil(patience, [&] { return scene.status() == QLatin1String("Not responding"); }),
          [&] { return scene.status(); });
    scene.guard();
    check(QStringLiteral("End Task pressed once"), press(scene.controller, QStringLiteral("end")));
    check(QStringLiteral("one End task force quits a frozen app"), waitUntil(patience, [&] { return !alive(pid); }));
    // The whole banner text must match, so a polite quit message can't pass here.
    check(QStringLiteral("banner says force quit"),
          waitUntil(patience,
                    [&] { return model.banner() == std::optional<QString>(QStringLiteral("Force quit Pellmark.")); }),
          [&] { return scene.bannerText(); });
    return summary();
}

} // namespace corvint::Drive
