#pragma once

#include "platform/GlobalShortcut.h"
#include "platform/WindowOcclusion.h"
#include "ui/shell/MainWindowController.h"
#include "ui/shell/PageContainer.h"
#include "ui/shell/ShellParts.h"
#include "ui/tray/MenuBarItem.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvint {

class AppModel;
class HotKey;
class MainMenu;

// Composes the running application around the model, in a fixed order: the updater, the main menu, the global
// shortcut, the menu-bar item, the main window and the update schedule. It also answers the lifecycle questions:
// what closing the last window does, what a second launch does, and what must be undone on quitting.
class CorvintAppDelegate : public QObject {
    Q_OBJECT
public:
    struct Parts {
        PageContainer::PageFactory pages;
        // None: no shortcut on this desktop (not an X11 session).
        std::function<std::unique_ptr<GlobalShortcut>()> makeShortcut;
        // None: coverage by other windows can't be told here, and the window counts as visible while shown.
        std::function<std::unique_ptr<WindowOcclusion>()> makeOcclusion;
        std::function<std::unique_ptr<MenuBarItem>(AppModel &)> makeMenuBar;
        std::unique_ptr<Updater> updater;
        SettingsOpener showSettings;
        // Undoes Efficiency Mode on quitting: every held process resumed, its priority restored.
        std::function<void()> releaseEfficiency;
        std::function<void(const QString &path)> reveal;
        std::function<void(const QUrl &url)> openUrl;
        std::function<void()> openAtLogin;
        // The keep-running explanation's sheet; none: a message box.
        decltype(MainWindowController::Options::explain) explain;
    };

    // Without a page factory in the parts, the standard one.
    CorvintAppDelegate(AppModel &model, Parts parts, QObject *parent = nullptr);
    ~CorvintAppDelegate() override;

    // The pages that exist, each for the model; a placeholder for each page not built yet.
    static PageContainer::PageFactory standardPages(AppModel &model);
    // The main window's options that come from the parts alone (pages, explanation, opening at login); the
    // delegate adds what depends on the tray item and the shortcut.
    static MainWindowController::Options windowOptions(const Parts &parts);

    void applicationDidFinishLaunching();
    void presentMain(std::uint32_t userTime = 0);
    void startMenuBar();
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed();
    bool applicationShouldHandleReopen();

    void applyHotkey();
    void toggleFromHotkey();

    MainWindowController *controller() const { return m_controller.get(); }
    HotKey *hotkey() const { return m_hotkey.get(); }
    MainMenu *menu() const { return m_menu.get(); }
    MenuBarItem *menuBar() const { return m_menuBar.get(); }

private:
    void showSettings(std::optional<SettingsAnchor> anchor);
    // The shortcut hides the whole application, not only the main window: every other window goes too, and comes
    // back when the application is brought up again.
    void hideOtherWindows(const QWidget *main);
    void showHiddenWindows();

    AppModel &m_model;
    Parts m_parts;
    std::unique_ptr<MainMenu> m_menu;
    std::unique_ptr<HotKey> m_hotkey;
    std::unique_ptr<MenuBarItem> m_menuBar;
    std::unique_ptr<WindowOcclusion> m_occlusion;
    std::unique_ptr<MainWindowController> m_controller;
    std::vector<QPointer<QWidget>> m_hidden;
    bool m_terminated = false;
};

} // namespace corvint
