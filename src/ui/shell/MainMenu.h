#pragma once

#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>

class QAction;
class QMenu;

namespace corvint {

class AppModel;
class PageController;

// The menu bar of the main window: Corvint, File, Edit, View, Process, Window and Help. Check marks and the titles
// that change are set as a menu opens; the Process items are enabled from the page shown and its selection, which
// the application re-checks whenever they may change (and each item again when it runs, since a shortcut fires
// without asking).
class MainMenu : public QObject {
    Q_OBJECT
public:
    // What the menu reaches beyond the model. An empty callback leaves its item disabled (a part not present).
    struct Hooks {
        std::function<QWidget *()> window; // the main window, once made
        std::function<PageController *()> currentPage;
        std::function<void()> focusSearch;
        std::function<void()> checkForUpdates;
        std::function<void()> showSettings;
        std::function<void(const QString &path)> reveal;
        std::function<void(const QUrl &url)> openUrl;
        std::function<void()> quit;
    };

    MainMenu(AppModel &model, Hooks hooks, QObject *parent = nullptr);
    ~MainMenu() override;

    // The menu bar, made once; whoever shows it takes it over.
    QMenuBar *menuBar() const { return m_bar; }
    // An item by its name: "about", "checkForUpdates", "settings", "quitApp", "close", "cut", "copy", "paste",
    // "selectAll", "find", "page.<n>", "refresh", "speed.<n>", "top", "quitSelected", "forceQuitSelected",
    // "efficiencySelected", "suspendSelected", "revealSelected", "minimize", "zoom", "help", "support".
    QAction *item(const QString &name) const;
    QMenu *menu(const QString &title) const;

    // Check marks and changing titles, as before a menu opens.
    void update();
    // Enables the Process items for the page shown and its selection.
    void validate();
    // Flips grouping by type; no item sends it.
    void groupPressed();

    // The mail link of Contact Support; empty when the address doesn't make a valid one.
    static QUrl supportURL(const QString &email);

private:
    enum class ProcessItem { quit, forceQuit, efficiency, suspend, reveal };

    QAction *add(QMenu *menu, const QString &name, const QString &title, const QKeySequence &key,
                 std::function<void()> run);
    bool isEnabled(ProcessItem item) const;
    void runProcessItem(ProcessItem item);
    bool textHasFocus() const;

    AppModel &m_model;
    Hooks m_hooks;
    QPointer<QMenuBar> m_bar;
    std::map<QString, QAction *> m_items;
    std::map<QString, QMenu *> m_menus;
};

} // namespace corvint
