#include "ui/shell/CorvintAppDelegate.h"

#include "model/AppModel.h"
#include "model/DockPolicy.h"
#include "ui/pages/AppHistoryPage.h"
#include "ui/pages/DetailsPage.h"
#include "ui/pages/ProcessesPage.h"
#include "ui/pages/ServicesPage.h"
#include "ui/pages/StartupPage.h"
#include "ui/pages/performance/PerformancePage.h"
#include "ui/shell/HotKey.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/PageToolbar.h"
#include "ui/shell/SettingsPage.h"

#include <QApplication>
#include <QMenuBar>
#include <QTimer>

#include <utility>

namespace corvint {

CorvintAppDelegate::CorvintAppDelegate(AppModel &model, Parts parts, QObject *parent)
    : QObject(parent), m_model(model), m_parts(std::move(parts))
{
    if (!m_parts.pages)
        m_parts.pages = standardPages(model);
}

PageContainer::PageFactory CorvintAppDelegate::standardPages(AppModel &model)
{
    return [&model](Page page) -> std::unique_ptr<PageController> {
        switch (page) {
        case Page::processes:
            return std::make_unique<ProcessesPage>(model);
        case Page::performance:
            return std::make_unique<PerformancePage>(model);
        case Page::appHistory:
            return std::make_unique<AppHistoryPage>(model);
        case Page::startup:
            return std::make_unique<StartupPage>(model);
        case Page::details:
            return std::make_unique<DetailsPage>(model);
        case Page::services:
            return std::make_unique<ServicesPage>(model);
        case Page::settings:
            return std::make_unique<SettingsPage>(model);
        }
        return nullptr; // not a page
    };
}

MainWindowController::Options CorvintAppDelegate::windowOptions(const Parts &parts)
{
    MainWindowController::Options options;
    options.pages = parts.pages;
    options.explain = parts.explain;
    options.openAtLogin = parts.openAtLogin;
    return options;
}

CorvintAppDelegate::~CorvintAppDelegate()
{
    m_model.setTrayItem(nullptr);
    // The window first: it holds the menu bar.
    m_controller.reset();
}

void CorvintAppDelegate::showSettings(std::optional<SettingsAnchor> anchor)
{
    if (m_parts.showSettings)
        m_parts.showSettings(anchor, true);
}

void CorvintAppDelegate::applicationDidFinishLaunching()
{
    QPointer self(this);
    if (m_parts.updater)
        m_parts.updater->live([self](std::optional<SettingsAnchor> anchor, bool) {
            if (self)
                self->showSettings(anchor);
        });

    MainMenu::Hooks hooks;
    hooks.window = [self]() -> QWidget * {
        return self && self->m_controller ? self->m_controller->window() : nullptr;
    };
    hooks.currentPage = [self]() -> PageController * {
        return self && self->m_controller ? self->m_controller->container().current() : nullptr;
    };
    hooks.focusSearch = [self] {
        if (self && self->m_controller)
            self->m_controller->focusSearch();
    };
    if (m_parts.updater)
        hooks.checkForUpdates = [self] {
            if (self && self->m_parts.updater)
                self->m_parts.updater->checkForUpdates();
        };
    if (m_parts.showSettings)
        hooks.showSettings = [self] {
            if (self)
                self->showSettings(std::nullopt);
        };
    hooks.reveal = m_parts.reveal;
    hooks.openUrl = m_parts.openUrl;
    // Not quit(): that asks every window to close first, and the main window's close may stop to explain keeping
    // running, which would cancel the quit.
    hooks.quit = [] { QCoreApplication::exit(0); };
    m_menu = std::make_unique<MainMenu>(m_model, std::move(hooks));

    if (m_parts.makeShortcut) {
        if (std::unique_ptr<GlobalShortcut> shortcut = m_parts.makeShortcut())
            m_hotkey = std::make_unique<HotKey>(std::move(shortcut), [self] {
                if (self)
                    self->toggleFromHotkey();
            });
    }
    connect(&m_model, &AppModel::hotkeySettingApplied, this, &CorvintAppDelegate::applyHotkey);
    applyHotkey();
    startMenuBar();
    presentMain();
    // A process handed to the All Processes page is shown to the user, also from the tray with the window closed.
    connect(&m_model, &AppModel::windowWanted, this, [this] { presentMain(); });

    QTimer::singleShot(0, this, [this] {
        if (m_parts.updater)
            m_parts.updater->start();
    });
}

void CorvintAppDelegate::startMenuBar()
{
    if (m_parts.makeMenuBar) {
        m_menuBar = m_parts.makeMenuBar(m_model);
        if (m_menuBar) {
            QPointer self(this);
            m_menuBar->openMain = [self] {
                if (self)
                    self->presentMain();
            };
            m_menuBar->shortcutAvailable = [self] {
                return self && self->m_hotkey && !self->m_hotkey->isUnavailable();
            };
            if (m_parts.showSettings)
                m_menuBar->openSettings = [self] {
                    if (self)
                        self->showSettings(std::nullopt);
                };
            connect(&m_model, &AppModel::menuBarSettingApplied, this, [this] {
                if (m_menuBar)
                    m_menuBar->apply();
            });
            m_model.setTrayItem(m_menuBar.get());
            m_menuBar->apply();
        }
    }
    m_model.applySampling();
}

void CorvintAppDelegate::presentMain(std::uint32_t userTime)
{
    if (!m_controller) {
        QPointer self(this);
        MainWindowController::Options options = windowOptions(m_parts);
        options.menuBarShowing = [self] { return self && self->m_menuBar && self->m_menuBar->isShowing(); };
        options.hotkeyAvailable = [self] { return self && self->m_hotkey && !self->m_hotkey->isUnavailable(); };
        options.activate = [self](QWidget *window, std::uint32_t time) {
            if (self && self->m_hotkey)
                self->m_hotkey->activate(window->winId(), time);
        };
        if (m_parts.makeOcclusion)
            m_occlusion = m_parts.makeOcclusion();
        options.occlusion = m_occlusion.get();
        m_controller = std::make_unique<MainWindowController>(m_model, std::move(options));
        m_controller->window()->setMenuBar(m_menu->menuBar());
        // After the controller's own reaction: the menu asks the page shown what it can act on.
        connect(&m_controller->container(), &PageContainer::pageChanged, m_menu.get(), &MainMenu::validate);
        // A click on a row of a table that already has the focus changes what the Process items can act on.
        connect(&m_controller->pageToolbar(), &PageToolbar::pageStateChanged, m_menu.get(), &MainMenu::validate);
    }
    showHiddenWindows();
    m_controller->present(userTime);
}

void CorvintAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_parts.releaseEfficiency)
        m_parts.releaseEfficiency();
}

bool CorvintAppDelegate::applicationShouldTerminateAfterLastWindowClosed()
{
    if (m_model.keepRunningInBackground()) {
        setDockPolicy(DockPolicy::accessory);
        return false;
    }
    return true;
}

bool CorvintAppDelegate::applicationShouldHandleReopen()
{
    presentMain();
    return true;
}

void CorvintAppDelegate::applyHotkey()
{
    if (m_model.hotkeyEnabled()) {
        // Where no shortcut can exist at all, nothing holds it either: not "taken".
        const bool taken = m_hotkey && !m_hotkey->registerKey() && !m_hotkey->isUnavailable();
        m_model.setHotkeyTaken(taken);
    } else {
        if (m_hotkey)
            m_hotkey->unregisterKey();
        m_model.setHotkeyTaken(false);
    }
}

void CorvintAppDelegate::toggleFromHotkey()
{
    const std::uint32_t pressTime = m_hotkey ? m_hotkey->lastPressTime() : 0;
    if (m_controller && m_controller->window()) {
        QWidget *window = m_controller->window();
        if (window->isVisible() && window->isActiveWindow() &&
            QGuiApplication::applicationState() == Qt::ApplicationActive) {
            hideOtherWindows(window);
            m_controller->orderOut();
            if (m_model.windowState() != AppModel::WindowState::hidden)
                m_model.setWindowState(AppModel::WindowState::hidden);
            return;
        }
    }
    presentMain(pressTime);
}

void CorvintAppDelegate::hideOtherWindows(const QWidget *main)
{
    m_hidden.clear();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Menus, tooltips and the tray's panel close on their own once the focus has gone elsewhere. A window the
        // window manager never manages is no window of the application's: the tray icon's, docked in the tray's own
        // window, would leave the tray for good once hidden, as the tray takes an icon back only when it asks anew.
        const Qt::WindowType type = widget->windowType();
        if (widget == main || !widget->isVisible() || type == Qt::Popup || type == Qt::ToolTip ||
            widget->windowFlags().testFlag(Qt::BypassWindowManagerHint))
            continue;
        widget->hide();
        m_hidden.emplace_back(widget);
    }
}

void CorvintAppDelegate::showHiddenWindows()
{
    for (const QPointer<QWidget> &widget : std::exchange(m_hidden, {})) {
        if (widget)
            widget->show();
    }
}

} // namespace corvint
