#pragma once

#include "model/AppModel.h"
#include "model/Page.h"
#include "platform/WindowOcclusion.h"
#include "ui/shell/PageContainer.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QSplitter;
class QToolBar;
class QToolButton;

namespace corvint {

class PageToolbar;
class SidebarView;
class MainWindowController;

// The main window: its close, minimise and restore go to its controller.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowController &controller);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    MainWindowController &m_controller;
};

// Owns the main window: the sidebar and page area, the toolbar (whose page-dependent items PageToolbar keeps in step
// with the page shown), the title and subtitle, the window's state for sampling, the one-time explanation of keeping
// running when closed, and presenting the window. Made once and kept for the
// life of the application; closing the window only hides it.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    // What the window needs from the application around it.
    struct Options {
        // Makes a page's controller; the container calls it once per page.
        PageContainer::PageFactory pages;
        // Whether a menu-bar item shows now, and whether the shortcut can work here at all (an X11 desktop).
        std::function<bool()> menuBarShowing;
        std::function<bool()> hotkeyAvailable;
        // Brings the window forward for the user's action at that X time (0: now); empty: the toolkit's own way.
        std::function<void(QWidget *window, std::uint32_t userTime)> activate;
        // Shows the keep-running explanation as a sheet and calls back with the answer (keep running, open at
        // login) once; empty: a window-modal message box.
        std::function<void(QWidget *window, const QString &message, const QString &text,
                           std::function<void(bool keepRunning, bool openAtLogin)> done)>
            explain;
        // Asks for the application to be opened at login, when it isn't already; empty: nothing.
        std::function<void()> openAtLogin;
        // Tells when the window is fully covered by others, which counts as minimised; none: never covered.
        WindowOcclusion *occlusion = nullptr;
    };

    MainWindowController(AppModel &model, Options options, QObject *parent = nullptr);
    ~MainWindowController() override;

    MainWindow *window() const { return m_window; }
    PageContainer &container() { return *m_container; }
    QToolBar *toolbar() const { return m_toolbar; }
    SidebarView *sidebar() const { return m_sidebar; }
    PageToolbar &pageToolbar() const { return *m_pageToolbar; }
    QLineEdit *searchField() const;
    QLabel *subtitleLabel() const { return m_subtitle; }

    // Shows the window, brings it forward and marks it visible; `userTime` is the X time of the user's event that
    // asked for it (0 when unknown). The first time the shortcut is on, a tip about it follows.
    void present(std::uint32_t userTime = 0);
    // Moves the keyboard focus to the search field, on the pages that have one.
    void focusSearch();
    // Puts the text in the search field as if the user had typed it, so the page filters; nothing on a page
    // without search.
    void typeSearch(const QString &text);
    // Orders the window out without asking, as the global shortcut does.
    void orderOut();

    // The window's reactions, called by the window.
    bool windowShouldClose();
    void windowWillClose();
    void windowStateChanged();
    void occlusionChanged();

private:
    void build();
    void pageChanged();
    void updateSubtitle();
    void applyWindowLevel(bool onTop);
    QString subtitleText() const;
    void setState(AppModel::WindowState state);
    void explainKeepRunning();

    AppModel &m_model;
    Options m_options;
    std::unique_ptr<PageContainer> m_container;
    QPointer<MainWindow> m_window;
    QSplitter *m_split = nullptr;
    SidebarView *m_sidebar = nullptr;
    QToolBar *m_toolbar = nullptr;
    QAction *m_sidebarToggle = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    PageToolbar *m_pageToolbar = nullptr;
    bool m_closing = false; // a close the controller itself asked for
};

} // namespace corvint
