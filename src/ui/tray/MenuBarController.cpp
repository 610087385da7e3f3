#include "ui/tray/MenuBarController.h"

#include "core/Format.h"
#include "core/UITiming.h"
#include "model/AppModel.h"
#include "model/LiveFeed.h"
#include "ui/kit/Appearance.h"
#include "ui/tray/MenuPanel.h"
#include "ui/tray/ReadoutIconEngine.h"
#include "ui/tray/SystemTrayIcon.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPointer>

#include <algorithm>

namespace corvint {

namespace {

constexpr std::chrono::milliseconds kReopenGuard(300);
constexpr std::chrono::seconds kTrayCheck(5);

} // namespace

MenuBarController::Tray MenuBarController::Tray::system()
{
    return {&SystemTrayIcon::isAvailable, [] { return std::make_unique<SystemTrayIcon>(); },
            &SystemTrayIcon::onAvailabilityChange};
}

MenuBarController::MenuBarController(AppModel &model, Tray tray, QObject *parent)
    : QObject(parent), m_model(model), m_tray(std::move(tray)), m_feed(new LiveFeed(model, 1, this))
{
    connect(&m_model, &AppModel::ticks, this, &MenuBarController::tick);
    // The window comes forward (Show Processes from the panel's menu, also over a window already open): the panel
    // over it goes.
    connect(&m_model, &AppModel::windowWanted, this, [this] {
        if (m_panel)
            m_panel->close();
    });
    // The ink follows the desktop at once, also while sampling is paused.
    connect(&Appearance::shared(), &Appearance::changed, this, &MenuBarController::render);
    m_trayCheck.setInterval(kTrayCheck);
    connect(&m_trayCheck, &QTimer::timeout, this, [this] { checkTray(); });
    if (m_tray.onChange) {
        m_tray.onChange(this, [this] {
            if (m_model.menuBarEnabled())
                checkTray();
        });
    }
}

MenuBarController::~MenuBarController()
{
    if (m_panel)
        m_panel->onClose = nullptr;
}

void MenuBarController::apply()
{
    const bool enabled = m_model.menuBarEnabled();
    m_trayAvailable = enabled && m_tray.available && m_tray.available();
    if (m_trayAvailable && !m_item) {
        m_item = m_tray.make();
        *m_drawnSide = 0;
        m_toolTip.clear();
        m_iconKey.clear();
        connect(m_item.get(), &TrayIcon::activated, this, [this](TrayIcon::Activation reason, QPoint pointer) {
            if (reason == TrayIcon::Activation::other)
                return;
            clicked(pointer);
        });
    } else if (!m_trayAvailable && m_item) {
        if (m_panel)
            m_panel->close();
        m_item.reset();
    }
    if (enabled)
        restartTrayCheck();
    else
        m_trayCheck.stop();
    render();
    // Shown after the first image is set: a tray item without one shows as a blank square or a warning.
    if (m_item)
        m_item->setVisible(true);
}

bool MenuBarController::checkTray()
{
    const bool available = m_model.menuBarEnabled() && m_tray.available && m_tray.available();
    if (available == m_trayAvailable) {
        if (m_trayCheck.isActive())
            restartTrayCheck();
        return false;
    }
    apply();
    m_model.applySampling();
    return true;
}

void MenuBarController::restartTrayCheck()
{
    m_trayCheckedAt = m_model.clock().monotonic();
    m_trayCheck.start();
}

void MenuBarController::tick()
{
    // While ticks come, the check rides on a tick's wake and its timer, started again each time, never fires: a
    // timer of its own would wake the process once more every few seconds. It fires while sampling is paused.
    if (m_trayCheck.isActive()) {
        if (m_model.clock().monotonic() - m_trayCheckedAt >= kTrayCheck) {
            if (checkTray())
                return; // drawn by apply()
        } else {
            m_trayCheck.start();
        }
    }
    render();
}

void MenuBarController::render()
{
    const std::int64_t stamp = UITiming::now();
    if (m_item) {
        const SystemStats &system = m_model.snapshot().system;
        const double cpu = system.cpu.total;
        const double memoryShare = system.memory.usedFraction();

        MenuBarReadout::SquareReadout readout;
        readout.style = m_model.menuBarStyle();
        readout.cpu = cpu;
        readout.memory = memoryShare;
        readout.bars = MenuBarReadout::lastEight(m_model.history().cpu.values);
        readout.darkAppearance = Appearance::shared().isDark();
        // Each new icon is a signal and a fetch for a tray host: only when the pixels change.
        // The key holds the bars at every listed size and at the one the tray last drew the item at, if another.
        const QString key = MenuBarReadout::squareKey(readout, *m_drawnSide);
        if (key != m_iconKey) {
            m_iconKey = key;
            m_item->setIcon(QIcon(new ReadoutIconEngine(readout, m_drawnSide)));
        }

        const QString text = QStringLiteral("Corvint: CPU ") + Format::percent(cpu) + QStringLiteral(", memory ") +
                             Format::percent(memoryShare);
        if (text != m_toolTip) {
            m_toolTip = text;
            m_item->setToolTip(text);
        }
    }
    UITiming::add("menubar.render", stamp);
}

void MenuBarController::clicked(QPoint pointer)
{
    m_pointer = pointer;
    if (m_panel && m_panel->isVisible()) {
        m_panel->close();
        return;
    }
    // On the monotonic clock: a wall clock set back would keep the panel shut for as long as the step.
    if (!m_closedAt || m_model.clock().monotonic() - *m_closedAt > kReopenGuard)
        openPanel();
}

void MenuBarController::openPanel()
{
    if (!m_item)
        return;
    QRect rect = m_item->geometry();
    // StatusNotifierItem hosts don't tell where the icon is: the pointer that pressed it is.
    if (!rect.isValid() || rect.isEmpty())
        rect = QRect(m_pointer, QSize(1, 1));
    MenuPanel *panel = m_panel ? m_panel.get() : makePanel();
    if (!m_model.menuPanelOpen()) {
        m_model.setMenuPanelOpen(true);
        m_model.applySampling();
    }
    if (!m_feed->isActive()) {
        m_feed->setActive(true);
        emit m_feed->changed();
    }
    m_highlighted = true;
    panel->showBelow(rect);
}

MenuPanel *MenuBarController::makePanel()
{
    QPointer self(this);
    MenuPanelActions actions;
    actions.openMain = [self] {
        if (!self)
            return;
        if (self->m_panel)
            self->m_panel->close();
        if (self->openMain)
            self->openMain();
    };
    if (openSettings)
        actions.openSettings = [self] {
            if (!self)
                return;
            if (self->m_panel)
                self->m_panel->close();
            if (self->openSettings)
                self->openSettings();
        };
    // The main menu's way out: Efficiency Mode is released once the loop has ended.
    actions.quit = [] { QCoreApplication::exit(0); };
    m_view = new MenuPanelView(m_model, *m_feed, std::move(actions));
    m_view->shortcutAvailable = [self] { return !self || !self->shortcutAvailable || self->shortcutAvailable(); };
    m_panel = std::make_unique<MenuPanel>(m_view);
    m_panel->onClose = [self] {
        if (self)
            self->panelClosed();
    };
    return m_panel.get();
}

void MenuBarController::panelClosed()
{
    m_closedAt = m_model.clock().monotonic();
    m_feed->setActive(false);
    if (m_model.menuPanelOpen()) {
        m_model.setMenuPanelOpen(false);
        m_model.applySampling();
    }
    m_highlighted = false;
}

} // namespace corvint
