#pragma once

#include "core/Clock.h"
#include "ui/tray/MenuBarItem.h"
#include "ui/tray/MenuPanelView.h"
#include "ui/tray/TrayIcon.h"

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace corvint {

class AppModel;
class LiveFeed;
class MenuPanel;

// The tray item with its live readout and tooltip, and the panel it opens. The item exists while the setting is on
// and the desktop has a tray; a tray that comes or goes later is noticed within seconds.
class MenuBarController : public QObject, public MenuBarItem {
    Q_OBJECT
public:
    // Where tray items come from: the system tray, or a fake in tests.
    struct Tray {
        std::function<bool()> available;
        std::function<std::unique_ptr<TrayIcon>()> make;
        // Calls `react` (while `context` lives) when available() would now answer otherwise without being asked: a
        // tray host's answer that arrives after the question. None: only the checks notice.
        std::function<void(QObject *context, std::function<void()> react)> onChange;

        static Tray system();
    };

    explicit MenuBarController(AppModel &model, Tray tray = Tray::system(), QObject *parent = nullptr);
    ~MenuBarController() override;

    void apply() override;
    bool isShowing() const override { return m_item != nullptr; }

    // A press on the item: closes an open panel, else opens it unless it closed a moment ago (the press that
    // closed it from outside arrives here too).
    void clicked(QPoint pointer);
    void openPanel();
    // Looks whether a tray came or went, and follows; true when it did.
    bool checkTray();

    TrayIcon *item() const { return m_item.get(); }
    MenuPanel *panel() const { return m_panel.get(); }
    MenuPanelView *panelView() const { return m_view; }
    LiveFeed &feed() const { return *m_feed; }
    // Whether the item is drawn as pressed; nothing draws it on Linux.
    bool isHighlighted() const { return m_highlighted; }

private:
    void tick();
    void restartTrayCheck();
    void render();
    MenuPanel *makePanel();
    void panelClosed();

    AppModel &m_model;
    Tray m_tray;
    std::unique_ptr<TrayIcon> m_item;
    std::unique_ptr<MenuPanel> m_panel;
    MenuPanelView *m_view = nullptr;
    std::optional<MonoTime> m_closedAt;
    LiveFeed *m_feed;
    QString m_toolTip;
    QString m_iconKey;
    // The item's place is a round trip to the display server on X11; the size it is drawn at comes from the drawing.
    std::shared_ptr<int> m_drawnSide = std::make_shared<int>(0);
    bool m_highlighted = false;
    QPoint m_pointer;
    bool m_trayAvailable = false;
    QTimer m_trayCheck;
    MonoTime m_trayCheckedAt{};
};

} // namespace corvint
