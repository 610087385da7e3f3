#pragma once

#include "platform/DesktopWindow.h"

#include <QByteArray>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <vector>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace corvint {

// One connection to the X server with the EWMH and ICCCM atoms, and what the workspace reads and sends through it.
// Not thread-safe: each user keeps its own connection or guards it. Facts about a window that don't change while it
// lives (pid, class, type, protocols) are read once and kept until the window leaves the lists.
class XcbConnection {
public:
    // A connection that watches events keeps them for its reader; one that only asks drops what comes unasked.
    enum class Use {
        queries,
        events,
    };

    explicit XcbConnection(const QByteArray &display = {}, Use use = Use::queries);
    ~XcbConnection();
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    bool isOpen() const;
    xcb_connection_t *raw() const { return m_connection; }
    xcb_ewmh_connection_t *ewmh() { return &m_ewmh; }
    xcb_window_t root() const { return m_root; }
    int screen() const { return m_screen; }

    xcb_atom_t wmDeleteWindow() const { return m_wmDeleteWindow; }
    xcb_atom_t wmChangeState() const { return m_wmChangeState; }

    // A 32-bit client message about a window, sent to target with the event mask (0: to target's owner).
    void sendClientMessage(xcb_window_t target, xcb_window_t window, xcb_atom_t type, std::uint32_t mask,
                           std::initializer_list<std::uint32_t> data);

    // A window manager is running when _NET_SUPPORTING_WM_CHECK names a live window that names itself.
    bool hasWindowManager();
    // An XEmbed system tray runs: something owns the screen's _NET_SYSTEM_TRAY_S<n> selection.
    bool hasSystemTray();
    // Whether the window manager lists the atom in _NET_SUPPORTED.
    bool supports(xcb_atom_t atom);

    // The top-level client windows: _NET_CLIENT_LIST in its order with a window manager (managed), else the mapped
    // children of the root window (or the client inside, where a window manager without EWMH framed them).
    std::vector<xcb_window_t> clientWindows(bool managed);
    // The same windows from bottom to top.
    std::vector<xcb_window_t> stackingOrder(bool managed);
    // The active window (the input focus without a window manager); 0 when none.
    xcb_window_t activeWindow(bool managed);

    // The facts of the windows, in the given order; unreadable ones (gone meanwhile) are left out. freshState reads
    // _NET_WM_STATE again for windows already known.
    std::vector<DesktopWindow> describe(const std::vector<xcb_window_t> &windows, bool freshState);

    // The current server time, from a property change on a window of ours.
    xcb_timestamp_t serverTime();

    // Sends the queued requests; a query connection also drops what came back unasked (errors of requests to windows
    // that vanished).
    bool flush();

private:
    std::vector<xcb_window_t> windowList(xcb_atom_t property);
    // The viewable input-output children of a window; topLevel also leaves out override-redirect ones (menus).
    std::vector<xcb_window_t> children(xcb_window_t parent, bool topLevel);
    bool hasClass(xcb_window_t window);
    std::int32_t resourcePid(xcb_res_query_client_ids_cookie_t cookie);

    Use m_use;
    xcb_connection_t *m_connection = nullptr;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_ewmhReady = false;
    int m_screen = 0;
    xcb_window_t m_root = 0;
    bool m_hasResource = false;
    xcb_atom_t m_wmDeleteWindow = 0;
    xcb_atom_t m_wmChangeState = 0;
    xcb_atom_t m_wmState = 0;
    xcb_atom_t m_gtkApplicationID = 0;
    xcb_atom_t m_kdeDesktopFile = 0;
    xcb_atom_t m_timestampProperty = 0;
    xcb_window_t m_timeWindow = 0;
    QByteArray m_hostName;
    std::unordered_map<xcb_window_t, DesktopWindow> m_known;
};

} // namespace corvint
