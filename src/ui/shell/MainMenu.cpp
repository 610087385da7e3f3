#include "ui/shell/MainMenu.h"

#include "core/Product.h"
#include "model/AppModel.h"
#include "model/PageTitles.h"
#include "model/UpdateSpeed.h"
#include "platform/PlatformWords.h"
#include "ui/kit/Keys.h"
#include "ui/pages/PageController.h"
#include "ui/pages/ProcessMenuTargets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace corvint {

namespace {

// The text widget with the keyboard focus, if that is what has it.
QWidget *focusedText()
{
    QWidget *focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    return nullptr;
}

// Runs one of the standard edit slots of the focused text widget (or a list's selectAll).
void editFocused(const char *slot)
{
    QWidget *target = focusedText();
    if (!target && qstrcmp(slot, "selectAll") == 0)
        target = qobject_cast<QAbstractItemView *>(QApplication::focusWidget());
    if (target)
        QMetaObject::invokeMethod(target, slot);
}

} // namespace

MainMenu::MainMenu(AppModel &model, Hooks hooks, QObject *parent)
    : QObject(parent), m_model(model), m_hooks(std::move(hooks))
{
    m_bar = new QMenuBar;
    auto addMenu = [this](const QString &title) {
        // Each title's first letter is its Alt key; no two share one.
        QMenu *menu = m_bar->addMenu(QLatin1Char('&') + title);
        m_menus[title] = menu;
        return menu;
    };

    QMenu *app = addMenu(QStringLiteral("Corvint"));
    add(app, "about", QStringLiteral("About Corvint"), {}, [this] {
        QMessageBox::about(m_hooks.window ? m_hooks.window() : nullptr, QStringLiteral("About Corvint"),
                           QStringLiteral("Corvint %1\nA task manager and system monitor.").arg(Product::version()));
    });
    add(app, "checkForUpdates", QStringLiteral("Check for Updates…"), {}, m_hooks.checkForUpdates);
    app->addSeparator();
    add(app, "settings", QStringLiteral("Settings…"), Keys::settings(), m_hooks.showSettings);
    app->addSeparator();
    add(app, "quitApp", QStringLiteral("Quit Corvint"), QKeySequence(Qt::CTRL | Qt::Key_Q), m_hooks.quit);

    QMenu *file = addMenu(QStringLiteral("File"));
    add(file, "close", QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        if (QWidget *window = QApplication::activeWindow())
            window->close();
    });

    QMenu *edit = addMenu(QStringLiteral("Edit"));
    add(edit, "cut", QStringLiteral("Cut"), QKeySequence::Cut, [] { editFocused("cut"); });
    add(edit, "copy", QStringLiteral("Copy"), QKeySequence::Copy, [] { editFocused("copy"); });
    add(edit, "paste", QStringLiteral("Paste"), QKeySequence::Paste, [] { editFocused("paste"); });
    add(edit, "selectAll", QStringLiteral("Select All"), QKeySequence::SelectAll, [] { editFocused("selectAll"); });
    edit->addSeparator();
    add(edit, "find", QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        if (m_hooks.focusSearch)
            m_hooks.focusSearch();
    });

    QMenu *view = addMenu(QStringLiteral("View"));
    for (std::size_t i = 0; i < sidebarPages.size(); ++i) {
        const Page page = sidebarPages[i];
        QAction *item = add(view, QStringLiteral("page.%1").arg(i), title(page),
                            QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)), [this, page] { m_model.show(page); });
        item->setCheckable(true);
    }
    view->addSeparator();
    add(view, "refresh", QStringLiteral("Refresh Now"), QKeySequence(Qt::CTRL | Qt::Key_R),
        [this] { m_model.sampler().refreshNow(); });
    QMenu *speeds = view->addMenu(QStringLiteral("Refresh Speed"));
    m_menus[QStringLiteral("Refresh Speed")] = speeds;
    for (std::size_t i = 0; i < allUpdateSpeeds.size(); ++i) {
        const UpdateSpeed speed = allUpdateSpeeds[i];
        add(speeds, QStringLiteral("speed.%1").arg(i), title(speed), {}, [this, speed] {
            m_model.setSpeed(speed);
        })->setCheckable(true);
    }
    add(view, "top", QStringLiteral("Always on Top"), {}, [this] {
        m_model.setAlwaysOnTop(!m_model.alwaysOnTop());
    })->setCheckable(true);

    // Delete and Shift+Delete only while no text has the focus; then they are the text's keys.
    QMenu *process = addMenu(QStringLiteral("Process"));
    add(process, "quitSelected", QStringLiteral("Quit"), Keys::end(), [this] { runProcessItem(ProcessItem::quit); });
    add(process, "forceQuitSelected", QStringLiteral("Force Quit"), Keys::forceQuit(),
        [this] { runProcessItem(ProcessItem::forceQuit); });
    process->addSeparator();
    add(process, "efficiencySelected", QStringLiteral("Efficiency Mode"), Keys::efficiencyMode(), [this] {
        runProcessItem(ProcessItem::efficiency);
    })->setCheckable(true);
    add(process, "suspendSelected", QStringLiteral("Suspend…"), {}, [this] { runProcessItem(ProcessItem::suspend); });
    process->addSeparator();
    add(process, "revealSelected", PlatformWords::apply(QStringLiteral("Show in Finder")), {},
        [this] { runProcessItem(ProcessItem::reveal); });

    QMenu *window = addMenu(QStringLiteral("Window"));
    add(window, "minimize", QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), [] {
        if (QWidget *active = QApplication::activeWindow())
            active->showMinimized();
    });
    add(window, "zoom", QStringLiteral("Zoom"), {}, [] {
        if (QWidget *active = QApplication::activeWindow())
            active->isMaximized() ? active->showNormal() : active->showMaximized();
    });

    QMenu *help = addMenu(QStringLiteral("Help"));
    add(help, "help", QStringLiteral("Corvint Help"), Keys::help(), [this] {
        if (m_hooks.openUrl)
            m_hooks.openUrl(Product::siteURL());
    });
    add(help, "support", QStringLiteral("Contact Support"), {}, [this] {
        const QUrl url = supportURL(Product::supportEmail());
        if (url.isValid() && m_hooks.openUrl)
            m_hooks.openUrl(url);
    });

    for (QMenu *menu : {view, speeds, process})
        connect(menu, &QMenu::aboutToShow, this, [this] {
            update();
            validate();
        });
    connect(qApp, &QApplication::focusChanged, this, &MainMenu::validate);
    connect(&m_model, &AppModel::endingAsAdministratorChanged, this, &MainMenu::validate);
    update();
    validate();
}

MainMenu::~MainMenu()
{
    if (m_bar && !m_bar->parent())
        delete m_bar;
}

QAction *MainMenu::add(QMenu *menu, const QString &name, const QString &title, const QKeySequence &key,
                       std::function<void()> run)
{
    QAction *item = menu->addAction(title);
    item->setObjectName(name);
    item->setShortcut(key);
    item->setEnabled(static_cast<bool>(run));
    if (run)
        connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_items[name] = item;
    return item;
}

QAction *MainMenu::item(const QString &name) const
{
    const auto found = m_items.find(name);
    return found == m_items.end() ? nullptr : found->second;
}

QMenu *MainMenu::menu(const QString &title) const
{
    const auto found = m_menus.find(title);
    return found == m_menus.end() ? nullptr : found->second;
}

QUrl MainMenu::supportURL(const QString &email)
{
    const QUrl url(QStringLiteral("mailto:") + email + QStringLiteral("?subject=Corvint"), QUrl::StrictMode);
    if (!url.isValid() || email.isEmpty() || email.contains(QLatin1Char('?')) || email.contains(QLatin1Char(' ')))
        return {};
    return url;
}

bool MainMenu::textHasFocus() const
{
    return focusedText() != nullptr;
}

void MainMenu::update()
{
    PageController *page = m_hooks.currentPage ? m_hooks.currentPage() : nullptr;
    ProcessesPageSelection *processes = page ? page->processesSelection() : nullptr;
    DetailsPageSelection *details = page ? page->detailsSelection() : nullptr;

    const std::optional<ProcessGroup> single = processes ? processes->selectedGroup() : std::nullopt;
    item("quitSelected")->setText(single && !single->app ? QStringLiteral("End") : QStringLiteral("Quit"));

    bool anySelected = false;
    bool allEfficient = false;
    bool allSuspended = false;
    if (processes && processes->selectedRowCount() > 0) {
        anySelected = true;
        allEfficient = processes->selectionAllEfficient();
        allSuspended = processes->selectionAllSuspended();
    } else if (details && !details->selectedProcesses().empty()) {
        anySelected = true;
        allEfficient = details->selectionAllEfficient();
        allSuspended = details->selectionAllSuspended();
    }
    item("efficiencySelected")->setChecked(anySelected && allEfficient);
    item("suspendSelected")
        ->setText(anySelected && allSuspended ? QStringLiteral("Resume") : QStringLiteral("Suspend…"));

    for (std::size_t i = 0; i < allUpdateSpeeds.size(); ++i)
        item(QStringLiteral("speed.%1").arg(i))->setChecked(m_model.speed() == allUpdateSpeeds[i]);
    item("top")->setChecked(m_model.alwaysOnTop());
    for (std::size_t i = 0; i < sidebarPages.size(); ++i)
        item(QStringLiteral("page.%1").arg(i))->setChecked(m_model.page() == sidebarPages[i]);
}

bool MainMenu::isEnabled(ProcessItem which) const
{
    if (textHasFocus())
        return false;
    // One administrator's end at a time: its password prompt may still be up.
    if ((which == ProcessItem::quit || which == ProcessItem::forceQuit) && m_model.endingAsAdministrator())
        return false;
    PageController *page = m_hooks.currentPage ? m_hooks.currentPage() : nullptr;
    if (!page)
        return false;
    if (ProcessesPageSelection *processes = page->processesSelection()) {
        if (processes->selectedRowCount() > 0) {
            if (which == ProcessItem::reveal)
                return processes->selectedGroup().has_value() && static_cast<bool>(m_hooks.reveal);
            return true;
        }
    } else if (DetailsPageSelection *details = page->detailsSelection()) {
        const std::vector<ProcSample> selected = details->selectedProcesses();
        if (!selected.empty()) {
            switch (which) {
            case ProcessItem::quit:
            case ProcessItem::forceQuit:
                return true;
            case ProcessItem::efficiency:
            case ProcessItem::suspend:
                return std::all_of(selected.begin(), selected.end(),
                                   [](const ProcSample &p) { return p.isCurrentUser; });
            case ProcessItem::reveal:
                return false;
            }
        }
    }
    return false;
}

void MainMenu::validate()
{
    const std::pair<const char *, ProcessItem> items[] = {{"quitSelected", ProcessItem::quit},
                                                          {"forceQuitSelected", ProcessItem::forceQuit},
                                                          {"efficiencySelected", ProcessItem::efficiency},
                                                          {"suspendSelected", ProcessItem::suspend},
                                                          {"revealSelected", ProcessItem::reveal}};
    for (const auto &[name, which] : items)
        item(QString::fromLatin1(name))->setEnabled(isEnabled(which));
}

void MainMenu::runProcessItem(ProcessItem which)
{
    // A shortcut may fire between two validations: ask again.
    if (!isEnabled(which))
        return;
    PageController *page = m_hooks.currentPage();
    if (ProcessesPageSelection *processes = page->processesSelection()) {
        switch (which) {
        case ProcessItem::quit:
            processes->endTask();
            break;
        case ProcessItem::forceQuit:
            processes->forceQuitSelected();
            break;
        case ProcessItem::efficiency:
            processes->toggleEfficiency();
            break;
        case ProcessItem::suspend:
            processes->suspendSelected();
            break;
        case ProcessItem::reveal:
            if (const auto group = processes->selectedGroup()) {
                const std::optional<QString> path =
                    group->app && group->app->bundlePath ? group->app->bundlePath : group->leader.path;
                if (path && !path->isEmpty())
                    m_hooks.reveal(*path);
            }
            break;
        }
    } else if (DetailsPageSelection *details = page->detailsSelection()) {
        switch (which) {
        case ProcessItem::quit:
            details->endSelected(false, std::nullopt);
            break;
        case ProcessItem::forceQuit:
            details->endSelected(false, true);
            break;
        case ProcessItem::efficiency:
            details->toggleEfficiency();
            break;
        case ProcessItem::suspend:
            details->suspendSelected();
            break;
        case ProcessItem::reveal:
            break;
        }
    }
    validate();
}

void MainMenu::groupPressed()
{
    m_model.setGroupByType(!m_model.groupByType());
}

} // namespace corvint
