#include "ui/shell/MainWindowController.h"

#include "model/DockPolicy.h"
#include "model/PageTitles.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Keys.h"
#include "ui/kit/ThemedIcons.h"
#include "ui/kit/ToneKeeper.h"
#include "ui/kit/UiFont.h"
#include "ui/shell/KeepRunning.h"
#include "ui/shell/PageToolbar.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/ToastHostingView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace corvint {

namespace {

// The explanation as a window-modal message box; the answer comes when it closes.
void showExplanation(QWidget *window, const QString &message, const QString &text, std::function<void(bool, bool)> done)
{
    auto *box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Corvint"), message, QMessageBox::NoButton, window);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(text);
    QPushButton *keep = box->addButton(QStringLiteral("Keep Running"), QMessageBox::AcceptRole);
    QPushButton *quit = box->addButton(QStringLiteral("Quit When Closed"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    auto *login = new QCheckBox(QStringLiteral("Open Corvint when I log in"), box);
    login->setChecked(true);
    box->setCheckBox(login);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, quit, login, done = std::move(done)](int) {
        done(box->clickedButton() != quit, login->isChecked());
    });
    box->open();
}

} // namespace

MainWindow::MainWindow(MainWindowController &controller) : m_controller(controller)
{
    setObjectName(QStringLiteral("CorvintMainWindow"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_controller.windowShouldClose()) {
        event->accept();
        m_controller.windowWillClose();
    } else {
        event->ignore();
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        m_controller.windowStateChanged();
}

MainWindowController::MainWindowController(AppModel &model, Options options, QObject *parent)
    : QObject(parent), m_model(model), m_options(std::move(options))
{
    m_container = std::make_unique<PageContainer>(m_options.pages);
    build();

    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, m_model.alwaysOnTop());
    connect(&m_model, &AppModel::alwaysOnTopChanged, this, &MainWindowController::applyWindowLevel);

    connect(m_container.get(), &PageContainer::pageChanged, this, &MainWindowController::pageChanged);
    connect(&m_model, &AppModel::pageChanges, this, [this](Page page) { m_container->show(page); });
    // The model sets the snapshot and groups before it emits, so the subtitle can follow at once.
    connect(&m_model, &AppModel::ticks, this, &MainWindowController::updateSubtitle);
    // Pausing stops the ticks, and the services list loads on its own schedule.
    connect(&m_model, &AppModel::speedChanged, this, &MainWindowController::updateSubtitle);
    connect(&m_model, &AppModel::servicesChanged, this, &MainWindowController::updateSubtitle);
    if (m_options.occlusion)
        connect(m_options.occlusion, &WindowOcclusion::changed, this, &MainWindowController::occlusionChanged);

    connect(&m_model, &AppModel::pageChanged, m_sidebar, &SidebarView::setPage);
    connect(m_sidebar, &SidebarView::pageChosen, this, [this](Page page) { m_model.show(page); });
    m_sidebar->setPage(m_model.page());

    ToastHostingView *band = m_container->toastHost();
    band->onDismiss = [this](const QUuid &id) { m_model.dismissToast(id); };
    connect(&m_model, &AppModel::toastChanged, band, &ToastHostingView::setToast);
    band->setToast(m_model.toast());

    m_container->show(m_model.page());
}

MainWindowController::~MainWindowController()
{
    // The pages' views live in the window: let the container take them out before the window goes.
    m_container.reset();
    delete m_window;
}

void MainWindowController::build()
{
    m_window = new MainWindow(*this);
    m_window->setWindowTitle(QStringLiteral("Corvint"));
    m_window->setMinimumSize(860, 520);

    m_split = new QSplitter(Qt::Horizontal, m_window);
    m_split->setObjectName(QStringLiteral("CorvintSplit"));
    m_split->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(m_split);
    m_sidebar->setMinimumWidth(190);
    m_sidebar->setMaximumWidth(260);
    m_split->addWidget(m_sidebar);
    m_split->addWidget(m_container->view());
    m_split->setStretchFactor(1, 1);
    m_window->setCentralWidget(m_split);

    // Its title is what a screen reader calls it.
    m_toolbar = m_window->addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("CorvintToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setIconSize(QSize(16, 16));
    // The toolkit's button for the items a narrow window can't fit: hidden most of the time, a nameless check box in
    // the accessible tree unless named; it opens and closes the overflow, a toggle.
    if (auto *more = m_toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"))) {
        Accessibility::setRole(more, QAccessible::Button);
        more->setAccessibleName(QStringLiteral("More Toolbar Items"));
    }
    m_window->setContextMenuPolicy(Qt::NoContextMenu);

    QIcon sidebarIcon = ThemedIcons::icon(QStringLiteral("sidebar-show"));
    if (sidebarIcon.isNull())
        sidebarIcon = ThemedIcons::icon(QStringLiteral("view-split-left-right"));
    m_sidebarToggle = m_toolbar->addAction(sidebarIcon, QStringLiteral("Sidebar"));
    m_sidebarToggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_sidebarToggle->setCheckable(true);
    m_sidebarToggle->setChecked(true);
    m_sidebarToggle->setToolTip(QStringLiteral("Show or hide the sidebar"));
    connect(m_sidebarToggle, &QAction::toggled, m_sidebar, &QWidget::setVisible);
    // Toolbar buttons take no focus of their own; this one is the sidebar's only way back by keyboard.
    if (QWidget *toggle = m_toolbar->widgetForAction(m_sidebarToggle)) {
        Accessibility::setRole(toggle, QAccessible::Button);
        toggle->setFocusPolicy(Qt::TabFocus);
    }

    // Linux title bars have no subtitle: the page's title and subtitle sit at the toolbar's start.
    auto *heading = new QWidget(m_toolbar);
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(8, 0, 8, 0);
    headingRow->setSpacing(10);
    m_title = new QLabel(heading);
    m_title->setFont(uiFont(13, QFont::DemiBold));
    m_subtitle = new QLabel(heading);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setFont(uiFont(11.5));
    m_subtitle->setTextFormat(Qt::PlainText);
    // Its counts change every tick: they are its description, under a name that stays.
    m_subtitle->setAccessibleName(QStringLiteral("Summary"));
    ToneKeeper::keep(m_subtitle, QPalette::WindowText, DynamicColor::secondaryLabel());
    headingRow->addWidget(m_title);
    headingRow->addWidget(m_subtitle);
    m_toolbar->addWidget(heading);
    auto *space = new QWidget(m_toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space);
    m_pageToolbar = new PageToolbar(m_toolbar, *m_container, this);

    // The frame and the split as last left, else the standard size in the middle of the screen.
    SettingsStore &defaults = m_model.defaults();
    const auto frame = defaults.string(SettingsKeys::mainFrame);
    if (!frame || !m_window->restoreGeometry(QByteArray::fromBase64(frame->toLatin1()))) {
        m_window->resize(1180, 740);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect area = m_window->frameGeometry();
            area.moveCenter(screen->availableGeometry().center());
            m_window->move(area.topLeft());
        }
    }
    const auto split = defaults.string(SettingsKeys::mainSplit);
    if (!split || !m_split->restoreState(QByteArray::fromBase64(split->toLatin1())))
        m_split->setSizes({210, 970});
    connect(m_split, &QSplitter::splitterMoved, this, [this] {
        m_model.defaults().set(SettingsKeys::mainSplit, QString::fromLatin1(m_split->saveState().toBase64()));
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_window && m_window->isVisible())
            m_model.defaults().set(SettingsKeys::mainFrame, QString::fromLatin1(m_window->saveGeometry().toBase64()));
    });
}

void MainWindowController::typeSearch(const QString &text)
{
    QLineEdit *field = searchField();
    if (!field)
        return;
    field->setText(text);
    // The toolbar follows edits only, as they come from the keyboard.
    emit field->textEdited(text);
}

QLineEdit *MainWindowController::searchField() const
{
    return m_pageToolbar->searchField();
}

void MainWindowController::pageChanged()
{
    PageController *page = m_container->current();
    if (!m_window || !m_toolbar || !page)
        return;
    m_pageToolbar->pageChanged();
    // A page's buttons are made as it shows, after the search field and the pages before: Tab follows the toolbar
    // from the sidebar toggle, left to right, and then the sidebar, whatever the order they were made in.
    std::vector<QWidget *> stops{m_toolbar->widgetForAction(m_sidebarToggle)};
    for (QWidget *stop : m_pageToolbar->focusStops())
        stops.push_back(stop);
    stops.push_back(m_sidebar);
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (stops[i - 1] && stops[i])
            QWidget::setTabOrder(stops[i - 1], stops[i]);
    const Page shown = page->page();
    m_window->setWindowTitle(title(shown));
    m_title->setText(title(shown));
    updateSubtitle();
}

QString MainWindowController::subtitleText() const
{
    const Snapshot &snapshot = m_model.snapshot();
    SubtitleFacts facts;
    facts.paused = m_model.speed() == UpdateSpeed::paused;
    facts.processes = snapshot.processes.size();
    // Only the process pages say how many apps run.
    if (m_model.page() == Page::processes || m_model.page() == Page::details)
        facts.apps = m_model.appCount();
    facts.uptime = snapshot.system.uptime;
    facts.runningServices = static_cast<std::size_t>(std::count_if(m_model.services().begin(), m_model.services().end(),
                                                                   [](const ServiceItem &s) { return s.isRunning(); }));
    facts.serviceManagerRunning = m_model.servicesManagerRunning();
    return subtitle(m_model.page(), facts);
}

void MainWindowController::updateSubtitle()
{
    if (!m_window || !m_window->isVisible() || m_window->isMinimized())
        return;
    const QString text = subtitleText();
    if (m_subtitle->text() == text)
        return;
    m_subtitle->setText(text);
    m_subtitle->setAccessibleDescription(text);
    // A label asks the whole window for a new layout on every text change, and the counts change most ticks while
    // the text's width rarely does: held at its own size, it asks only when the width moves.
    const QSize hint = m_subtitle->sizeHint();
    if (m_subtitle->minimumSize() != hint || m_subtitle->maximumSize() != hint)
        m_subtitle->setFixedSize(hint);
}

void MainWindowController::focusSearch()
{
    m_pageToolbar->focusSearch();
}

void MainWindowController::setState(AppModel::WindowState state)
{
    m_model.setWindowState(state);
}

void MainWindowController::occlusionChanged()
{
    // A minimised or closed window's coverage changes nothing.
    if (!m_options.occlusion || !m_window || !m_window->isVisible() || m_window->isMinimized())
        return;
    setState(m_options.occlusion->isCovered() ? AppModel::WindowState::minimized : AppModel::WindowState::visible);
}

void MainWindowController::windowStateChanged()
{
    if (!m_window)
        return;
    if (m_window->isMinimized()) {
        setState(AppModel::WindowState::minimized);
    } else if (m_window->isVisible()) {
        // Restored or resized, but still under other windows it stays as good as minimised. The two reports come
        // through separate connections, in either order.
        const bool covered = m_options.occlusion && m_options.occlusion->isCovered();
        setState(covered ? AppModel::WindowState::minimized : AppModel::WindowState::visible);
    }
}

bool MainWindowController::windowShouldClose()
{
    if (m_closing)
        return true;
    SettingsStore &defaults = m_model.defaults();
    const bool menuBarOn = m_model.menuBarEnabled() && m_options.menuBarShowing && m_options.menuBarShowing();
    const bool hotkeyOn = m_model.hotkeyEnabled() && m_options.hotkeyAvailable && m_options.hotkeyAvailable();
    const auto decision = KeepRunning::decide(m_model.keepRunningInBackground(), menuBarOn, hotkeyOn,
                                              defaults.boolValue(SettingsKeys::explainedBackground));
    if (decision == KeepRunning::OnClose::close)
        return true;
    defaults.set(SettingsKeys::explainedBackground, true);
    explainKeepRunning();
    return false;
}

void MainWindowController::explainKeepRunning()
{
    const bool menuBarWay = m_model.menuBarEnabled() && m_options.menuBarShowing && m_options.menuBarShowing();
    const bool hotkeyWay =
        m_model.hotkeyEnabled() && !m_model.hotkeyTaken() && m_options.hotkeyAvailable && m_options.hotkeyAvailable();
    auto done = [self = QPointer(this)](bool keepRunning, bool openAtLogin) {
        if (!self)
            return;
        if (!keepRunning)
            self->m_model.setKeepRunningInBackground(false);
        else if (openAtLogin && self->m_options.openAtLogin)
            self->m_options.openAtLogin();
        if (self->m_window) {
            self->m_closing = true;
            self->m_window->close();
            self->m_closing = false;
        }
    };
    const QString text = KeepRunning::informativeText(menuBarWay, hotkeyWay);
    if (m_options.explain)
        m_options.explain(m_window, KeepRunning::message(), text, std::move(done));
    else
        showExplanation(m_window, KeepRunning::message(), text, std::move(done));
}

void MainWindowController::windowWillClose()
{
    if (m_window)
        m_model.defaults().set(SettingsKeys::mainFrame, QString::fromLatin1(m_window->saveGeometry().toBase64()));
    setState(AppModel::WindowState::hidden);
}

void MainWindowController::orderOut()
{
    if (!m_window)
        return;
    m_window->hide();
    // Let the native window go, as closing does. A hidden one keeps the toolkit's focus until the window manager's
    // focus change has been worked through, while the widget side already counts it inactive; shown again before
    // that, it never counted as active again, so the window's keys and the shortcut's next press missed it.
    if (QWindow *handle = m_window->windowHandle())
        handle->destroy();
}

void MainWindowController::present(std::uint32_t userTime)
{
    setDockPolicy(DockPolicy::regular);
    // Watched from before it is mapped; a closed window comes back as a new native one.
    if (m_options.occlusion)
        m_options.occlusion->watch(m_window->winId());
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (m_options.activate)
        m_options.activate(m_window, userTime);
    setState(AppModel::WindowState::visible);
    updateSubtitle();
    // Coverage that was already so when the window came up is told by no change.
    QTimer::singleShot(500, this, &MainWindowController::occlusionChanged);

    const bool shortcutWorks = !m_options.hotkeyAvailable || m_options.hotkeyAvailable();
    SettingsStore &defaults = m_model.defaults();
    if (m_model.hotkeyEnabled() && shortcutWorks && !defaults.boolValue(SettingsKeys::toldHotkey)) {
        defaults.set(SettingsKeys::toldHotkey, true);
        QTimer::singleShot(1200, this, [this] {
            m_model.notify(Toast::info(QStringLiteral("Tip: press ") + Keys::text(Keys::globalShortcut()) +
                                       QStringLiteral(" in any app to open Corvint.")),
                           9);
        });
    }
}

// The window manager keeps a window on screen above others while the window's own flags say so.
void MainWindowController::applyWindowLevel(bool onTop)
{
    if (!m_window)
        return;
    QWindow *handle = m_window->windowHandle();
    if (handle && m_window->isVisible()) {
        // Setting a widget's flags hides and re-creates its window; the window's own flags reach the window
        // manager as a state change of the mapped window instead.
        handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
        m_window->overrideWindowFlags(handle->flags());
    } else {
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
}

} // namespace corvint
