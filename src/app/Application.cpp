#include "Application.h"

#include "core/DisplayNames.h"
#include "core/EventLoopExecutor.h"
#include "core/ProcessActions.h"
#include "core/Product.h"
#include "core/Sampler.h"
#include "core/SpeedLimiter.h"
#include "model/AppModel.h"
#include "model/DockPolicy.h"
#include "model/LiveServicesBackend.h"
#include "model/LiveStartupBackend.h"
#include "model/MemoryGiveBack.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopEntries.h"
#include "platform/LoginItem.h"
#include "platform/QuitSignals.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "platform/Workspace.h"
#include "platform/X11GlobalShortcut.h"
#include "platform/X11WindowOcclusion.h"
#include "ui/declarative/processes/AppsPageController.h"
#include "ui/declarative/processes/ProcessRow.h"
#include "ui/declarative/processes/ProcessesStore.h"
#include "ui/declarative/processes/ProcessesView.h"
#include "ui/devtools/DemoEfficiency.h"
#include "ui/devtools/DemoMac.h"
#include "ui/devtools/DemoProcessActions.h"
#include "ui/devtools/DemoSampler.h"
#include "ui/devtools/DemoStartupBackend.h"
#include "ui/devtools/DevCommand.h"
#include "ui/devtools/DevIsolation.h"
#include "ui/devtools/Drive.h"
#include "ui/devtools/Shots.h"
#include "ui/devtools/SiteShots.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ControlStyle.h"
#include "ui/kit/ThemedIcons.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/LiveUpdater.h"
#include "ui/shell/MessageBoxDialogs.h"
#include "ui/tray/MenuBarController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace corvint {

namespace {

// The developer runs' window with the declarative Processes page in place of the table page; the application never
// makes it.
PageContainer::PageFactory declarativeProcesses(AppModel &model, PageContainer::PageFactory others)
{
    return [&model, others = std::move(others)](Page page) -> std::unique_ptr<PageController> {
        if (page == Page::processes)
            return std::make_unique<AppsPageController>(model);
        return others(page);
    };
}

// The motion run's grip on that page: its sort, its first app row and its selection.
Shots::MotionPageOf declarativeGrip()
{
    return [](PageController *page) -> std::optional<Shots::MotionPage> {
        auto *apps = dynamic_cast<AppsPageController *>(page);
        if (!apps)
            return std::nullopt;
        return Shots::MotionPage{[apps] { apps->store().setSort(Metric::memory); },
                                 [apps]() -> std::optional<QString> {
                                     const ProcessesStore::Rows &rows = apps->store().apps();
                                     if (rows.empty())
                                         return std::nullopt;
                                     return rows.front()->id();
                                 },
                                 [apps](const std::optional<QString> &groupID) { apps->select(groupID); }};
    };
}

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

// What the application and the developer entries have in common: the toolkit's names, the icon, the icon theme and
// the appearance.
void setUpApplication()
{
    QApplication::setApplicationName(Product::name());
    QApplication::setApplicationVersion(Product::version());
    QGuiApplication::setDesktopFileName(Product::bundleID());
    QApplication::setStyle(new ControlStyle);
    Accessibility::install();
    QIcon drawn;
    // Up to 256: the window hands every size to the X server.
    for (const int side : {16, 32, 64, 128, 256})
        drawn.addFile(QStringLiteral(":/icon/icon_%1.png").arg(side), QSize(side, side));
    const QIcon themed = ThemedIcons::icon(Product::bundleID());
    QApplication::setWindowIcon(themed.isNull() ? drawn : themed);
}

AppModel::Services makeServices()
{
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
    return services;
}

CorvintAppDelegate::Parts makeParts(AppModel &model)
{
    CorvintAppDelegate::Parts parts;
    parts.pages = CorvintAppDelegate::standardPages(model);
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
    return parts;
}

// The launch sequence and the event loop: the delegate, its window, tray item and shortcut, until Corvint quits.
int launch(QApplication &app, AppModel &model, SingleInstance *instance)
{
    const MemoryGiveBack giveBack(model);
    CorvintAppDelegate delegate(model, makeParts(model));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] {
        delegate.applicationWillTerminate();
        // A background load waiting on a tool (a service manager that doesn't answer) would hold the exit for its
        // time-out: the pool is waited for as the application ends.
        ChildProcess::abandonRuns();
    });
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &delegate, [&delegate] {
        if (delegate.applicationShouldTerminateAfterLastWindowClosed())
            QCoreApplication::exit(0);
    });
    if (instance)
        QObject::connect(instance, &SingleInstance::reopenRequested, &delegate,
                         [&delegate] { delegate.applicationShouldHandleReopen(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });

    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    return status;
}

void useX11()
{
    // The desktop integration (global shortcut, window list, activation) speaks X11, XWayland included.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace

int runApplication(int argc, char **argv)
{
    useX11();
    QApplication app(argc, argv);
    setUpApplication();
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

    Appearance::shared().followDesktop();
    setDockPolicy(DockPolicy::regular);
    // Processes started from an installed app's desktop entry are titled with its name; set before any title is.
    DisplayNames::setDesktopEntryNames(DisplayNames::desktopEntryNames(&DesktopEntries::shared));
    // Bundles are read on the sampler's thread, never where the window is drawn.
    DisplayNames::setMainThread(std::this_thread::get_id());

    AppModel model(makeServices());
    return launch(app, model, &instance);
}

int runDeveloperEntry(int argc, char **argv)
{
    if (const std::optional<QString> refusal = DevIsolation::refusal(QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "%s\n", qPrintable(*refusal));
        return 2;
    }
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<DevCommand> command = DevCommand::parse(arguments);
    if (!command) {
        std::fprintf(stderr, "%s\n", qPrintable(DevCommand::usage()));
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "--dev needs an X display: run it through scripts/devtool.sh\n");
        return 2;
    }

    useX11();
    QApplication app(argc, argv);
    setUpApplication();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const bool selftest =
        command->entry == DevCommand::Entry::selftestRun || command->entry == DevCommand::Entry::selftestHang;
    AppModel *running = nullptr;
    QuitSignals quitSignals([selftest, &running](int) {
        if (!selftest) {
            QCoreApplication::exit(1);
            return;
        }
        // A scenario waits in nested event loops: end here, through the same clean-up as its summary.
        Drive::print(QStringLiteral("interrupted"));
        Drive::cleanUp();
        if (running)
            running->releaseEfficiency();
        std::fflush(nullptr);
        std::_Exit(1);
    });
    setDockPolicy(DockPolicy::regular);
    if (selftest && !ChildProcess::becomeSubreaper()) {
        std::fprintf(stderr, "can't collect the probes' processes: no subreaper\n");
        return 2;
    }
    if (command->entry == DevCommand::Entry::gridfuzz)
        return Drive::gridFuzz(command->iterations, {command->seconds});
    // Every entry starts from empty settings; the guard above keeps this inside the isolated home.
    QFile::remove(SettingsStore::standardPath(Product::bundleID()));
    const bool demo = command->entry == DevCommand::Entry::demo || command->demo;
    if (demo) {
        // The demo's apps have desktop entries in the isolated home, which give them their icons.
        const QDir applications(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"));
        QDir().mkpath(applications.path());
        for (const auto &[name, contents] : DemoMac::desktopEntries()) {
            QFile entry(applications.filePath(name));
            if (entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
                entry.write(contents);
        }
    }
    DisplayNames::setDesktopEntryNames(DisplayNames::desktopEntryNames(&DesktopEntries::shared));
    // Bundles are read on the sampler's thread, never where the window is drawn.
    DisplayNames::setMainThread(std::this_thread::get_id());

    AppModel::Services services = makeServices();
    if (demo) {
        // The demo's pids are invented: nothing reaches a process, a unit or an autostart entry of this machine.
        services.sampler = std::make_unique<DemoSampler>(*services.timers);
        services.startup = std::make_shared<DemoStartupBackend>();
        services.actions = std::make_unique<DemoProcessActions>();
        services.throttle = std::make_unique<DemoEfficiency>();
        services.priority = std::make_unique<DemoEfficiency>();
    }
    AppModel model(std::move(services));
    model.toolHooks().setDemo(demo);
    running = &model;
    if (command->entry == DevCommand::Entry::demo)
        return launch(app, model, nullptr);

    CorvintAppDelegate::Parts parts = makeParts(model);
    int status = 0;
    QTimer::singleShot(0, &app, [&] {
        MainWindowController::Options options = CorvintAppDelegate::windowOptions(parts);
        // The private display is an X11 desktop, where the shortcut can be a way back to a closed window.
        options.hotkeyAvailable = [] { return QGuiApplication::platformName() == QLatin1String("xcb"); };
        Shots::Setup setup{model, options, [&model]() -> QWidget * {
                               SettingsWindow::shared().show(model, std::nullopt, false);
                               return SettingsWindow::shared().window();
                           }};
        setup.makeMenuBar = parts.makeMenuBar;
        switch (command->entry) {
        case DevCommand::Entry::selftestRun:
            status = Drive::run(model, options, command->probe);
            break;
        case DevCommand::Entry::selftestHang:
            status = Drive::hang(model, options, command->probe);
            break;
        case DevCommand::Entry::shots:
            status = Shots::run(setup, command->folder, command->wait, command->pages);
            break;
        case DevCommand::Entry::site:
            status = SiteShots::run(setup, command->folder, command->wait, command->demo);
            break;
        case DevCommand::Entry::soak:
            status = Shots::soak(setup, command->target, command->seconds.value_or(0));
            break;
        case DevCommand::Entry::audit:
            Shots::audit(model);
            break;
        case DevCommand::Entry::motion:
            if (command->declarative)
                setup.options.pages = declarativeProcesses(model, setup.options.pages);
            status = Shots::motion(setup, command->folder, command->declarative ? declarativeGrip() : nullptr);
            break;
        case DevCommand::Entry::demo:
        case DevCommand::Entry::gridfuzz:
            break;
        }
        QCoreApplication::exit(status);
    });
    QApplication::exec();
    model.releaseEfficiency();
    return status;
}

} // namespace corvint
