// corvint-xprobe: one top-level X window that behaves as the tests ask.
//
//   --title TEXT        window title
//   --class NAME        WM_CLASS (instance and class)
//   --app-id ID         _GTK_APPLICATION_ID
//   --type KIND         normal (default), dialog, utility or dock
//   --skip-taskbar      asks to be left out of the taskbar
//   --iconic            starts minimised
//   --no-pid            leaves _NET_WM_PID unset
//   --no-ping           doesn't list _NET_WM_PING
//   --no-delete         doesn't list WM_DELETE_WINDOW
//   --ignore-delete     lists WM_DELETE_WINDOW but stays open when asked to close
//
// It answers pings and exits with status 0 when asked to close. SIGUSR1 freezes it: from then on it reads no more X
// events, as an app whose event loop is stuck.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

namespace {

// A signal handler may portably write this type, and volatile makes the event loop read it afresh
// on each turn.
volatile std::sig_atomic_t frozen = 0;

// Sets the flag and leaves the rest to the event loop, since xcb calls take locks and allocate,
// which a handler must not do.
void freeze(int)
{
    frozen = 1;
}

// Waits for the server's answer. The 0 has the server create a name it doesn't know yet, so
// XCB_ATOM_NONE comes back only when the request failed. The reply is the caller's to free, and
// freeing null does nothing.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// With format 32 the length counts atoms, not bytes. The list replaces what the property held.
void setAtomList(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, const std::vector<xcb_atom_t> &atoms)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()),
                        atoms.data());
}

// WM_STATE has its own atom as its type and holds two 32-bit values, the state first. A missing
// property, one of another type or a failed request gives 0, which is also ICCCM's withdrawn
// state, so the caller takes it as not minimised.
std::uint32_t stateOf(xcb_connection_t *c, xcb_window_t w, xcb_atom_t wmState)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, wmState, 0, 2), nullptr);
    std::uint32_t state = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        state = *static_cast<std::uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return state;
}

// A client asks to be minimised by sending this message to the root window with the substructure
// masks, which is how it reaches the window manager. The flush is needed because xcb would
// otherwise keep the message in its buffer while the loop waits.
void requestIconic(xcb_connection_t *c, xcb_window_t root, xcb_window_t w, xcb_atom_t wmChangeState)
{
    xcb_client_message_event_t change{};
    change.response_type = XCB_CLIENT_MESSAGE;
    change.format = 32;
    change.window = w;
    change.type = wmChangeState;
    change.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&change));
    xcb_flush(c);
}

} // namespace

int main(int argc, char **argv)
{
    std::string title = "Corvint probe", wmClass = "corvint-xprobe", appID, type = "normal";
    bool skipTaskbar = false, iconic = false, setPid = true, ping = true, del = true, ignoreDelete = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps `i` past the value, so the loop doesn't read it as an option. The value is taken
        // as it stands, even when it begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvint-xprobe: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--title")
            title = value();
        else if (arg == "--class")
            wmClass = value();
        else if (arg == "--app-id")
            appID = value();
        else if (arg == "--type")
            type = value();
        else if (arg == "--skip-taskbar")
            skipTaskbar = true;
        else if (arg == "--iconic")
            iconic = true;
        else if (arg == "--no-pid")
            setPid = false;
        else if (arg == "--no-ping")
            ping = false;
        else if (arg == "--no-delete")
            del = false;
        else if (arg == "--ignore-delete")
            ignoreDelete = true;
        else {
            std::fprintf(stderr, "corvint-xprobe: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    // Set before the connection is made: until then SIGUSR1 has its default action, which ends the
    // process.
    std::signal(SIGUSR1, freeze);

    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error is asked for rather than a
    // null pointer.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "corvint-xprobe: no X display\n");
        return 3;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // A display such as ":0.1" gives screen number 1, which is one step along the list of roots.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    xcb_screen_t *screen = it.data;

    const xcb_window_t w = xcb_generate_id(c);
    // The values must stand in the order of their mask bits, lowest first: the background pixel,
    // then the event mask. Structure events bring the map notice and property events the WM_STATE
    // changes that the minimising below waits for.
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                             XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), utf8, 8, std::uint32_t(title.size()),
                        title.data());
    // The same bytes once more as the older WM_NAME, for window managers that don't read
    // _NET_WM_NAME.
    xcb_icccm_set_wm_name(c, w, XCB_ATOM_STRING, 8, std::uint32_t(title.size()), title.data());
    // WM_CLASS is two strings, each with its own ending zero: "ab" becomes the 6 bytes a, b, 0, a,
    // b, 0. The zeros are added as characters because an empty string literal would add nothing.
    const std::string classValue = wmClass + '\0' + wmClass + '\0';
    xcb_icccm_set_wm_class(c, w, std::uint32_t(classValue.size()), classValue.data());
    if (!appID.empty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_GTK_APPLICATION_ID"), utf8, 8,
                            std::uint32_t(appID.size()), appID.data());
    // A name that is cut short may come back without its ending zero; the zeroed buffer and the
    // byte held back keep strlen inside it. A pid means something only together with the host it
    // belongs to.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    xcb_icccm_set_wm_client_machine(c, w, XCB_ATOM_STRING, 8, std::uint32_t(std::strlen(host)), host);
    if (setPid) {
        const std::uint32_t pid = std::uint32_t(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }

    const xcb_atom_t wmState = atom(c, "WM_STATE");
    const xcb_atom_t wmChangeState = atom(c, "WM_CHANGE_STATE");
    int iconifyRequests = 0;
    const xcb_atom_t wmProtocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t wmDelete = atom(c, "WM_DELETE_WINDOW");
    const xcb_atom_t netPing = atom(c, "_NET_WM_PING");
    std::vector<xcb_atom_t> protocols;
    if (del)
        protocols.push_back(wmDelete);
    if (ping)
        protocols.push_back(netPing);
    // The list tells the window manager which messages it may send, and it is written even when
    // both are left out and it is empty.
    xcb_icccm_set_wm_protocols(c, w, wmProtocols, std::uint32_t(protocols.size()), protocols.data());

    // A kind that isn't one of the three named here becomes NORMAL, without an error.
    const std::string typeName = "_NET_WM_WINDOW_TYPE_" + std::string(type == "dialog"    ? "DIALOG"
                                                                      : type == "utility" ? "UTILITY"
                                                                      : type == "dock"    ? "DOCK"
                                                                                          : "NORMAL");
    setAtomList(c, w, atom(c, "_NET_WM_WINDOW_TYPE"), {atom(c, typeName.c_str())});
    // Written before the window is mapped, as the window manager reads the property then; on a
    // mapped window a change has to be asked for by a message to the root.
    if (skipTaskbar)
        setAtomList(c, w, atom(c, "_NET_WM_STATE"), {atom(c, "_NET_WM_STATE_SKIP_TASKBAR")});

    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(c, w, &hints);

    xcb_map_window(c, w);
    xcb_flush(c);

    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        // pause returns after each handled signal, so it is called again for good. The connection
        // stays open: the window remains on the screen while pings and close requests go
        // unanswered.
        if (frozen)
            for (;;)
                pause();
        pollfd p{fd, POLLIN, 0};
        // The 50 ms limit lets a SIGUSR1 that lands between the check above and this call still
        // take effect soon. The result isn't needed: the loop below also takes events that xcb
        // read from the socket earlier, while it waited for a reply, and those no longer make the
        // descriptor readable.
        poll(&p, 1, 50);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            // The top bit marks an event sent by another client, as window manager messages are:
            // 0xa1 becomes 0x21, XCB_CLIENT_MESSAGE.
            const int kind = event->response_type & 0x7f;
            // A window manager may take the initial state hint lightly, or show a new window once more as it
            // gives it the focus: ask to be minimised until WM_STATE says so (ICCCM 4.1.4).
            if (iconic &&
                (kind == XCB_MAP_NOTIFY || (kind == XCB_PROPERTY_NOTIFY &&
                                            reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == wmState))) {
                // Once the state is reached the flag is cleared, so a user who restores the window
                // later isn't fought. Each map notice asks again, but WM_STATE changes ask 49
                // times at most, which ends the exchange with a window manager that keeps
                // refusing.
                if (stateOf(c, w, wmState) == XCB_ICCCM_WM_STATE_ICONIC)
                    iconic = false;
                else if (kind == XCB_MAP_NOTIFY || ++iconifyRequests < 50)
                    requestIconic(c, screen->root, w, wmChangeState);
            } else if (kind == XCB_CLIENT_MESSAGE) {
                auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                // A ping is answered by sending the same message back to the root with only its
                // window changed; the untouched data is what the window manager matches the answer
                // by.
                if (message->type == wmProtocols && message->data.data32[0] == netPing) {
                    message->window = screen->root;
                    xcb_send_event(c, 0, screen->root,
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                   reinterpret_cast<const char *>(message));
                    xcb_flush(c);
                } else if (message->type == wmProtocols && message->data.data32[0] == wmDelete && !ignoreDelete) {
                    // Freed here because the return skips the free at the end of the loop.
                    // Disconnecting makes the server destroy the window.
                    std::free(event);
                    xcb_disconnect(c);
                    return 0;
                }
            }
            std::free(event);
        }
        // xcb_poll_for_event gives null both when no event waits and when the connection is lost;
        // without this check a dead server would leave the loop turning forever.
        if (xcb_connection_has_error(c))
            return 4;
    }
}
