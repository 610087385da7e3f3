/*
 * Finds out whether a compositor is present by opening a short-lived X connection and asking who
 * owns the compositing manager selection of the default screen.
 */
#include "platform/Compositor.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace corvint::Compositor {

bool isRunning()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    int screen = 0;
    // Also fills in the screen number: ":0.1" gives 1, so the selection asked for is
    // _NET_WM_CM_S1.
    xcb_connection_t *connection = xcb_connect(display, &screen);
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> guard(connection, &xcb_disconnect);
    // A failed xcb_connect still returns an object, so the error state has to be checked as well.
    if (!connection || xcb_connection_has_error(connection))
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr),
        &std::free);
    if (!atom)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace corvint::Compositor
