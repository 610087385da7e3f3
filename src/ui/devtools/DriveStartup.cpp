/*
 * Plants two unit files in the user's service folder, one for an agent that just sleeps and one
 * that points at a deleted app, and works on them through the model and the pages. The startup
 * steps switch the agent off and on and move the leftover to the Trash; the service steps then
 * load the agent, start it and stop it. Switch results are checked twice, in the model and with
 * the service manager's own tool. startupAndServices() owns the files: it stops if either is
 * already there, and afterwards it unloads the agent and deletes what is left.
 */
#include "ui/devtools/Drive.h"

#include "core/ServiceItem.h"
#include "core/StartupItem.h"
#include "model/AppModel.h"
#include "platform/HelperPrograms.h"
#include "ui/pages/ServicesPage.h"
#include "ui/table/GridTableController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <unistd.h>

namespace corvint::Drive {

namespace {

// Serves as file name, as label in the model's lists and as target for the tool, so the three must
// stay the same text.
const QString kAgent = QStringLiteral("com.brackenloft.pellmark.agent.service");
const QString kLeftover = QStringLiteral("com.brackenloft.pellmark.missing.service");
const QString kSwitchTitle = QStringLiteral("Pellmark agent");
const QString kRemovalTitle = QStringLiteral("Pellmark's leftovers");

// The variable counts only if it holds an absolute path; unset, empty or relative values give the
// home folder plus fallback. The fallback is appended as it is, so it needs its leading slash:
// "/.config" under /home/user gives /home/user/.config.
QString userFolder(const QString &variable, const QString &fallback)
{
    const QString set = qEnvironmentVariable(variable.toLatin1().constData());
    return set.startsWith(QLatin1Char('/')) ? set : QDir::homePath() + fallback;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a reader never meets
// half a unit file. If opening or writing fails, commit is not reached and the target stays
// untouched.
bool writeWhole(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit();
}

// The result points at an entry of the model's list, so look it up again after anything that may
// reload the list. An item without a label never matches.
const StartupItem *itemLabelled(const AppModel &model, const QString &label)
{
    for (const StartupItem &item : model.startupItems()) {
        if (item.label == std::optional<QString>(label))
            return &item;
    }
    return nullptr;
}

const ServiceItem *serviceLabelled(const AppModel &model, const QString &label)
{
    for (const ServiceItem &service : model.services()) {
        if (service.label == label)
            return &service;
    }
    return nullptr;
}

// What the tool says of the agent's switch in the user's domain.
bool toolSaysDisabled(const QString &tool, const QString &domain)
{
    // The quotes are part of the search, so a longer label that merely ends in this one can't
    // match. Output without the phrase, even empty output, counts as not disabled.
    return run(tool, {QStringLiteral("print-disabled"), domain})
        .contains(QLatin1Char('"') + kAgent + QStringLiteral("\" => disabled"));
}

QString describe(const StartupItem &item)
{
    // All values go into a single arg() call, so a percent sign inside a path is not taken for
    // another placeholder.
    return QStringLiteral("StartupItem(id: %1, label: %2, plistPath: %3, executablePath: %4, enabled: %5, missing: %6, "
                          "status: %7)")
        .arg(item.id, item.label.value_or(QStringLiteral("nil")), item.plistPath.value_or(QStringLiteral("nil")),
             item.executablePath.value_or(QStringLiteral("nil")),
             item.enabled ? QStringLiteral("true") : QStringLiteral("false"),
             item.missing ? QStringLiteral("true") : QStringLiteral("false"), item.statusText());
}

// Expects both files to be written already. When its checks pass it leaves the agent switched on
// and the leftover gone from both the list and the Trash.
void startupSteps(Scene &scene, const QString &tool, const QString &domain, const QString &agentFile,
                  const QString &leftoverFile, const QString &trashed)
{
    AppModel &model = scene.model;
    model.show(Page::startup);
    // The files were written moments ago, so a list loaded shortly before would lack them; hence
    // the forced reload.
    model.loadStartup(AppModel::Reload::evenIfRecent, {});
    check(QStringLiteral("startup list includes the probe agent"),
          waitUntil(patience, [&] { return !model.startupLoading() && itemLabelled(model, kAgent); }));
    const StartupItem *leftover = itemLabelled(model, kLeftover);
    check(QStringLiteral("deleted app's leftover flagged missing"), leftover && leftover->missing,
          [&] { return leftover ? describe(*leftover) : QStringLiteral("nil"); });

    const StartupItem *agent = itemLabelled(model, kAgent);
    // The path has to be that of the planted file, so an item that only shares the label is never
    // switched. A mismatch skips the switching, but the leftover is still handled.
    if (!agent || agent->plistPath != std::optional<QString>(agentFile)) {
        fail(QStringLiteral("probe agent found by its launch file"));
    } else {
        // A copy, because switching and waiting can replace the list that agent points into.
        const StartupItem item = *agent;
        check(QStringLiteral("probe agent starts on"), item.enabled);
        model.setStartup({item}, false, kSwitchTitle);
        // Checked at once, without polling: the busy mark has to be set before setStartup()
        // returns.
        check(QStringLiteral("switch shows it working"), model.startupBusy().count(item.id) > 0);
        check(QStringLiteral("probe agent switched off"), waitUntil(patience, [&] {
                  const StartupItem *now = itemLabelled(model, kAgent);
                  return model.startupBusy().empty() && now && !now->enabled;
              }));
        check(QStringLiteral("the service manager agrees it's off"), toolSaysDisabled(tool, domain));
        check(QStringLiteral("toast confirms it"),
              model.banner() && model.banner()->contains(QStringLiteral("won't start on its own")),
              [&] { return scene.bannerText(); });
        // Fetched again because the copy above still says enabled from before the switch.
        if (const StartupItem *again = itemLabelled(model, kAgent)) {
            model.setStartup({*again}, true, kSwitchTitle);
            check(QStringLiteral("probe agent switched on again"), waitUntil(patience, [&] {
                      const StartupItem *now = itemLabelled(model, kAgent);
                      return model.startupBusy().empty() && now && now->enabled;
                  }));
            check(QStringLiteral("the service manager agrees it's on"), !toolSaysDisabled(tool, domain));
        }
    }

    // The earlier pointer predates the switching and its reloads. The path test then makes sure
    // that only the planted file is handed over for removal.
    leftover = itemLabelled(model, kLeftover);
    if (!leftover || leftover->plistPath != std::optional<QString>(leftoverFile))
        return;
    model.removeStartup({*leftover}, kRemovalTitle);
    check(QStringLiteral("Remove asked first"),
          scene.alerts().contains(QStringLiteral("confirm: Remove ") + kRemovalTitle + QLatin1Char('?')),
          [&] { return listText(scene.alerts()); });
    check(QStringLiteral("leftover removed from the list"),
          waitUntil(patience, [&] { return model.startupBusy().empty() && !itemLabelled(model, kLeftover); }));
    // Both halves are needed: a file that was simply deleted would pass the first and fail the
    // second.
    check(QStringLiteral("its launch file went to the Trash"), !QFile::exists(leftoverFile) && QFile::exists(trashed));
    QFile::remove(trashed);
    // The Trash keeps a record beside each file, so that goes too: Trash/files/name has its record
    // at Trash/info/name.trashinfo.
    const QFileInfo trashedInfo(trashed);
    QFile::remove(
        trashedInfo.dir().filePath(QStringLiteral("../info/") + trashedInfo.fileName() + QStringLiteral(".trashinfo")));
}

void servicesSteps(Scene &scene, const QString &tool, const QString &domain, const QString &agentFile)
{
    AppModel &model = scene.model;
    // The agent is loaded into the user's domain before the list is read, so that the reload below
    // can find it.
    run(tool, {QStringLiteral("bootstrap"), domain, agentFile});
    model.show(Page::services);
    auto *page = dynamic_cast<ServicesPage *>(&scene.controller.container().page(Page::services));
    model.loadServices(AppModel::Reload::evenIfRecent, {});
    check(QStringLiteral("services list includes the probe agent"),
          waitUntil(patience, [&] { return !model.servicesLoading() && serviceLabelled(model, kAgent); }));
    const QString rowID = QStringLiteral("User:") + kAgent;
    // Selects the agent's row and confirms by the label in its payload that this row was really
    // hit. It returns false if the page has another type, nothing got selected or the payload
    // isn't a service.
    auto selectService = [&] {
        if (!page)
            return false;
        // Delivers events already queued, so that a pending table update is applied before the row
        // is looked for.
        QCoreApplication::sendPostedEvents();
        page->grid().select(rowID);
        const GridNode::List selected = page->grid().selectedNodes();
        if (selected.empty())
            return false;
        const auto *service = std::any_cast<ServiceItem>(&selected.front()->payload);
        return service && service->label == kAgent;
    };
    check(QStringLiteral("select the probe service"), selectService());
    check(QStringLiteral("toolbar Start"), press(scene.controller, QStringLiteral("start")));
    std::optional<std::int32_t> started;
    // Having a pid is what counts as started. The poll keeps that pid for the adoption below.
    check(QStringLiteral("service starts"), waitUntil(patience, [&] {
              const ServiceItem *service = serviceLabelled(model, kAgent);
              started = service ? service->pid : std::nullopt;
              return started.has_value();
          }));
    // The service's process came back to us when the tool that started it exited: ours to end and reap.
    if (started)
        adopt(*started);
    // Start may have refreshed the table, so the row is selected again before Stop acts on it.
    selectService();
    check(QStringLiteral("toolbar Stop"), press(scene.controller, QStringLiteral("stop")));
    // A service that has left the list counts as stopped as well, but only once loading is over,
    // so a list still being read can't pass for a stop.
    check(QStringLiteral("service stops"), waitUntil(patience, [&] {
              const ServiceItem *service = serviceLabelled(model, kAgent);
              return !model.servicesLoading() && (!service || !service->pid);
          }));
}

} // namespace

void startupAndServices(Scene &scene)
{
    const QString folder =
        userFolder(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config")) + QStringLiteral("/systemd/user");
    const QString agentFile = folder + QLatin1Char('/') + kAgent;
    const QString leftoverFile = folder + QLatin1Char('/') + kLeftover;
    const QString trashed = userFolder(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share")) +
                            QStringLiteral("/Trash/files/") + kLeftover;
    const QString prefix = folder + QStringLiteral("/com.brackenloft.pellmark.");
    const QString tool = HelperPrograms::launchctl();
    // User 1000 gives "gui/1000"; a slash and the label are added where the tool needs one
    // service.
    const QString domain = QStringLiteral("gui/%1").arg(::getuid());

    // Files of an earlier run, or of anybody else, are never overwritten or removed.
    if (QFile::exists(agentFile) || QFile::exists(leftoverFile)) {
        fail(QStringLiteral("probe launch agents not already present"));
        return;
    }
    QDir().mkpath(folder);
    // Ten minutes of sleep keeps the process alive until the Stop step ends it.
    writeWhole(agentFile, "[Unit]\nDescription=Pellmark agent\n\n[Service]\nExecStart=/bin/sleep 600\n\n"
                          "[Install]\nWantedBy=default.target\n");
    // The path contains a space, so the quotes keep it together as one program name.
    writeWhole(leftoverFile, "[Unit]\nDescription=Pellmark leftover\n\n[Service]\n"
                             "ExecStart=\"/opt/Pellmark Deleted/Pellmark\"\n\n[Install]\nWantedBy=default.target\n");
    // A new unit starts switched off under this service manager; the agent is meant to start on.
    if (toolSaysDisabled(tool, domain))
        run(tool, {QStringLiteral("enable"), domain + QLatin1Char('/') + kAgent});

    startupSteps(scene, tool, domain, agentFile, leftoverFile, trashed);
    servicesSteps(scene, tool, domain, agentFile);

    // Unloaded while its file still exists, and only then deleted.
    run(tool, {QStringLiteral("bootout"), domain + QLatin1Char('/') + kAgent});
    // The leftover is normally gone by now; this catches the case where the startup steps returned
    // before removing it. Removing an absent file does nothing.
    for (const QString &path : {agentFile, leftoverFile}) {
        if (path.startsWith(prefix))
            QFile::remove(path);
    }
}

} // namespace corvint::Drive
