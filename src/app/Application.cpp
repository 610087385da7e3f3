#include "Application.h"

#include "core/DisplayNames.h"
#include "core/EventLoopExecutor.h"
#include "core/ProcessActions.h"
#include "core/Product.h"
#include "core/Sampler.h"
#include "core/SpeedLimiter.h"
#include "platform/DesktopEntries.h"
#include "platform/LoginItem.h"
#include "platform/QuitSignals.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "platform/Workspace.h"
#include "platform/X11GlobalShortcut.h"
#include "platform/X11WindowOcclusion.h"
#include "ui/AppModel.h"
#include "ui/Appearance.h"
#include "ui/CorvintAppDelegate.h"
#include "ui/Dialogs.h"
#include "ui/DockPolicy.h"
#include "ui/LiveServicesBackend.h"
#include "ui/LiveStartupBackend.h"
#include "ui/LiveUpdater.h"
#include "ui/MenuBarController.h"
#include "ui/SettingsWindow.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace corvint {

namespace {

void openAtLogin()
{
    const QString executable = QCoreApplication::applicationFilePath();
    const LoginItem item(LoginItem::standardConfigHome(), Product::bundleID());
    // A build run from its build folder is no installed app: it never asks to be opened at login.
    if (item.isEnabled() || !LoginItem::isInstalledApp(*DesktopEntries::shared(), Product::bundleID(), executable))
        return;
    if (const std::optional<QString> error = item.enable(executable))
        std::fprintf(stderr, "Corvint: %s\n", qPrintable(*error));
}

} // namespace

int runApplication(int argc, char **argv)
{
    // The desktop integration (global shortcut, window list, activation) speaks X11, XWayland included.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(Product::name());
    QApplication::setApplicationVersion(Product::version());
    QGuiApplication::setDesktopFileName(Product::bundleID());
    QGuiApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::standardFolder());
    switch (instance.start()) {
    case SingleInstance::Role::secondary:
        if (!instance.delivered())
            std::fprintf(stderr, "Corvint is already running but didn't answer; its window was not reopened.\n");
        return instance.delivered() ? 0 : 1;
    case SingleInstance::Role::alone:
        std::fprintf(stderr, "Corvint: %s is not a private folder; running without the single-instance check.\n",
                     qPrintable(SingleInstance::standardFolder()));
        break;
    case SingleInstance::Role::primary:
        break;
    }
    // A logout's SIGTERM, Control-C and a closed terminal quit through the normal path, which undoes Efficiency Mode.
    QuitSignals quitSignals([](int) { QCoreApplication::exit(0); });

    Symbols::useDesktopIconTheme();
    Appearance::shared().followDesktop();
    setDockPolicy(DockPolicy::regular);

    // Processes started from an installed app's desktop entry are titled with its name; set before any title is.
    DisplayNames::setDesktopEntryNames(DisplayNames::desktopEntryNames(&DesktopEntries::shared));

    auto sampler = std::make_unique<Sampler>();
    // Efficiency Mode holds its processes stopped most of the time; the list shows them as running all the same.
    // This is the throttle the model drives (EfficiencyThrottle::system()), and it may be read from any thread.
    sampler->setThrottlePids([] {
        const std::set<std::int32_t> held = SpeedLimiter::shared().pids();
        return std::vector<std::int32_t>(held.begin(), held.end());
    });

    AppModel::Services services;
    services.sampler = std::move(sampler);
    services.defaults = std::make_unique<SettingsStore>(SettingsStore::standardPath(Product::bundleID()));
    services.dialogs = std::make_unique<MessageBoxDialogs>();
    services.timers = std::make_unique<EventLoopExecutor>();
    services.workspace = &Workspace::shared();
    services.servicesLoader = std::make_shared<LiveServicesBackend>();
    services.startup = std::make_shared<LiveStartupBackend>();
    AppModel model(std::move(services));

    CorvintAppDelegate::Parts parts;
    parts.makeShortcut = []() -> std::unique_ptr<GlobalShortcut> {
        auto shortcut = std::make_unique<X11GlobalShortcut>();
        if (!shortcut->isConnected())
            return nullptr;
        return shortcut;
    };
    parts.makeOcclusion = []() -> std::unique_ptr<WindowOcclusion> {
        auto occlusion = std::make_unique<X11WindowOcclusion>();
        if (!occlusion->isConnected())
            return nullptr;
        return occlusion;
    };
    parts.makeMenuBar = [](AppModel &m) -> std::unique_ptr<MenuBarItem> {
        return std::make_unique<MenuBarController>(m);
    };
    parts.reveal = [](const QString &path) { ProcessActions::reveal(path); };
    parts.releaseEfficiency = [&model] { model.releaseEfficiency(); };
    parts.openUrl = [](const QUrl &url) { Workspace::shared().openURL(url); };
    parts.openAtLogin = openAtLogin;
    parts.updater = std::make_unique<LiveUpdater>(model.defaults());
    parts.showSettings = [&model](std::optional<SettingsAnchor> anchor, bool activate) {
        SettingsWindow::shared().show(model, anchor, activate);
    };
    CorvintAppDelegate delegate(model, std::move(parts));

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &delegate, [&delegate] {
        if (delegate.applicationShouldTerminateAfterLastWindowClosed())
            QCoreApplication::exit(0);
    });
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });

    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    return status;
}

} // namespace corvint
