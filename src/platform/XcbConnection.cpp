/*
 * Answers questions about an X11 desktop over one xcb connection: which client windows exist, how
 * they stack, which one is active, what each is and who owns it. The constructor connects and
 * interns the atoms the queries compare against, and the public queries give an empty or neutral
 * answer while isOpen() is false. Window ids come from clientWindows(), stackingOrder() or
 * activeWindow(); describe() turns ids into DesktopWindow records. Both clientWindows() and
 * describe() work on m_known, the cache of facts by window id: describe() fills it,
 * clientWindows() drops ids that are no longer listed. Messages queued with sendClientMessage()
 * leave with flush().
 */
#include "platform/XcbConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <unordered_set>
#include <xcb/xcb_icccm.h>

namespace corvint {

namespace {

// xcb allocates replies with malloc, so they have to go back through free() and not through
// delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Costs a round trip. The 0 lets the server create the atom if nobody has used the name yet, so
// XCB_ATOM_NONE comes back only when the request fails; hasAtom() then never matches it.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Gives an empty string for a failed request, an absent property (its format is 0) or data that
// isn't bytes. The type isn't looked at, so STRING and UTF8_STRING are both read as UTF-8.
QString propertyText(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 8)
        return {};
    const auto *data = static_cast<const char *>(xcb_get_property_value(reply));
    int length = xcb_get_property_value_length(reply);
    // Some clients count the terminating zero as part of the value: "mail" sent as 5 bytes is cut
    // to 4, so that it compares equal to the plain name. Zeros inside the text stay.
    while (length > 0 && data[length - 1] == '\0')
        --length;
    return QString::fromUtf8(data, length);
}

// The check for XCB_ATOM_NONE comes first so that an atom that couldn't be interned isn't found in
// a list that happens to hold a zero.
bool hasAtom(const xcb_atom_t *atoms, std::uint32_t count, xcb_atom_t atom)
{
    return atom != XCB_ATOM_NONE && std::find(atoms, atoms + count, atom) != atoms + count;
}

} // namespace

XcbConnection::XcbConnection(const QByteArray &display, Use use) : m_use(use)
{
    // m_screen receives the screen number from the display name: ":0.1" gives 1, ":0" gives the
    // default screen. It later picks the root window, the EWMH properties and the tray selection.
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &m_screen);
    // xcb_connect() returns an object even when it fails, and that object has to be released with
    // xcb_disconnect() as well. The null pointer afterwards is what the destructor, isOpen() and
    // flush() test for.
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The setup data lists the screens one after another without an index, so the iterator steps
    // m_screen times; rem reaches 0 if the server has fewer screens than that.
    for (int i = 0; i < m_screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    m_root = it.data->root;

    // The first call sends the requests for all the EWMH atoms, the second collects their replies
    // and takes over the cookies. The m_ewmh atoms may be used only if this succeeded, which is
    // why isOpen() includes m_ewmhReady.
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
    m_ewmhReady = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) != 0;
    m_wmDeleteWindow = internAtom(m_connection, "WM_DELETE_WINDOW");
    m_wmChangeState = internAtom(m_connection, "WM_CHANGE_STATE");
    m_wmState = internAtom(m_connection, "WM_STATE");
    m_gtkApplicationID = internAtom(m_connection, "_GTK_APPLICATION_ID");
    m_kdeDesktopFile = internAtom(m_connection, "_KDE_NET_WM_DESKTOP_FILE");
    m_timestampProperty = internAtom(m_connection, "_CORVINT_TIMESTAMP");

    // QueryClientIds, which tells a client's pid, came with X-Resource 1.2.
    const xcb_query_extension_reply_t *resource = xcb_get_extension_data(m_connection, &xcb_res_id);
    // The extension data belongs to the connection and must not be freed, unlike the version reply
    // below.
    if (resource && resource->present) {
        const Reply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(m_connection, xcb_res_query_version(m_connection, 1, 2), nullptr));
        // Server 1.2 and 2.0 pass, 1.1 doesn't. Without it describe() has only _NET_WM_PID to go
        // by.
        m_hasResource =
            version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }

    // The buffer starts zeroed and the last byte is kept out of the call, so a name that gets cut
    // short still ends in a zero. The name is compared with WM_CLIENT_MACHINE in describe().
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        m_hostName = QByteArray(host);
}

XcbConnection::~XcbConnection()
{
    if (!m_connection)
        return;
    // The EWMH data is released before the connection it was set up on, and only if its setup
    // succeeded.
    if (m_ewmhReady)
        xcb_ewmh_connection_wipe(&m_ewmh);
    xcb_disconnect(m_connection);
}

// Can turn false during the object's life: an xcb connection that has failed, for example because
// the server went away, stays failed. Callers therefore ask again at each query instead of
// remembering the answer.
bool XcbConnection::isOpen() const
{
    return m_connection && m_ewmhReady && m_root != 0 && !xcb_connection_has_error(m_connection);
}

// Two steps, as EWMH lays down: the root names a check window, and that window must name itself in
// the same property. The root property alone proves nothing, since it outlives a window manager
// that crashed; its check window doesn't, so the second read then fails or names something else.
bool XcbConnection::hasWindowManager()
{
    if (!isOpen())
        return false;
    xcb_window_t check = 0;
    if (!xcb_ewmh_get_supporting_wm_check_reply(&m_ewmh, xcb_ewmh_get_supporting_wm_check_unchecked(&m_ewmh, m_root),
                                                &check, nullptr) ||
        check == 0)
        return false;
    xcb_window_t self = 0;
    return xcb_ewmh_get_supporting_wm_check_reply(&m_ewmh, xcb_ewmh_get_supporting_wm_check_unchecked(&m_ewmh, check),
                                                  &self, nullptr) &&
           self == check;
}

// A tray is running when some client owns the selection of this screen, for example
// _NET_SYSTEM_TRAY_S0 for screen 0.
bool XcbConnection::hasSystemTray()
{
    if (!isOpen())
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(m_screen);
    // The 1 asks for the atom only if it exists already. If it doesn't, no client has ever named
    // this selection, so it can't have an owner and the second round trip is saved.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 1, static_cast<std::uint16_t>(name.size()), name.constData()),
        nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

// Reads _NET_SUPPORTED from the server at each call, so the answer follows a change of window
// manager. An atom of XCB_ATOM_NONE is never supported.
bool XcbConnection::supports(xcb_atom_t atom)
{
    if (!isOpen())
        return false;
    xcb_ewmh_get_atoms_reply_t supported;
    if (!xcb_ewmh_get_supported_reply(&m_ewmh, xcb_ewmh_get_supported_unchecked(&m_ewmh, m_screen), &supported,
                                      nullptr))
        return false;
    const bool found = hasAtom(supported.atoms, supported.atoms_len, atom);
    xcb_ewmh_get_atoms_reply_wipe(&supported);
    return found;
}

// Reads a list of window ids from the root window; an absent property and one of another type both
// give an empty list. It uses the connection unchecked, so callers test isOpen() first.
std::vector<xcb_window_t> XcbConnection::windowList(xcb_atom_t property)
{
    std::vector<xcb_window_t> out;
    // The length counts units of 4 bytes: 1 << 16 allows 65536 windows, and a longer list is cut
    // there.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property_unchecked(m_connection, 0, m_root, property, XCB_ATOM_WINDOW, 0, 1u << 16),
        nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW)
        return out;
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes while an id takes 4: 12 bytes make 3 windows.
    out.assign(windows, windows + xcb_get_property_value_length(reply.get()) / 4);
    return out;
}

// Lists the viewable children that can show content, in the order of QueryTree, which is bottom to
// top. With topLevel set, override-redirect windows such as menus and tooltips are left out, as
// window managers don't manage them.
std::vector<xcb_window_t> XcbConnection::children(xcb_window_t parent, bool topLevel)
{
    std::vector<xcb_window_t> out;
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree_unchecked(m_connection, parent), nullptr));
    if (!tree)
        return out;
    const xcb_window_t *windows = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    // All attribute requests go out before the first reply is read, so the whole list costs one
    // round trip after the tree and not one for each child.
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes_unchecked(m_connection, windows[i]));
    for (int i = 0; i < count; ++i) {
        const Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(m_connection, cookies[std::size_t(i)], nullptr));
        // The reply is null when a child was destroyed since the tree was read; it is simply left
        // out. The window serverTime() makes is our own and must not be listed as somebody's.
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
            (!topLevel || !a->override_redirect) && windows[i] != m_timeWindow)
            out.push_back(windows[i]);
    }
    return out;
}

// Asks for zero bytes of WM_CLASS: the reply still carries the type, which is XCB_ATOM_NONE if the
// property is absent, so no text has to be sent.
bool XcbConnection::hasClass(xcb_window_t window)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property_unchecked(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 0),
        nullptr));
    return reply && reply->type == XCB_ATOM_STRING;
}

// With managed set, the window manager's own list is taken; otherwise the clients are searched for
// in the window tree. Either way the result decides which entries m_known keeps, so a call has an
// effect beyond its return value.
std::vector<xcb_window_t> XcbConnection::clientWindows(bool managed)
{
    std::vector<xcb_window_t> out;
    if (!isOpen())
        return out;
    if (managed) {
        out = windowList(m_ewmh._NET_CLIENT_LIST);
    } else {
        for (xcb_window_t top : children(m_root, true)) {
            // A window manager without EWMH, or one still starting, puts clients into frames of its own: the
            // client is the window inside that names its class.
            std::vector<xcb_window_t> level = {top}, inside;
            // Searches level by level and stops at the first level with a hit. Three levels are
            // looked at: with frame, wrapper and client nested, the frame is depth 0, the wrapper
            // 1 and the client 2.
            for (int depth = 0; depth < 3 && inside.empty() && !level.empty(); ++depth) {
                std::vector<xcb_window_t> next;
                for (xcb_window_t w : level) {
                    // The rest of a level is still checked after a hit, so several clients side by
                    // side in one frame are all found, but no more children are fetched, as the
                    // next level won't be needed.
                    if (hasClass(w))
                        inside.push_back(w);
                    else if (inside.empty())
                        for (xcb_window_t child : children(w, false))
                            next.push_back(child);
                }
                level = std::move(next);
            }
            // A window without a class anywhere inside is still reported, as itself, rather than
            // lost.
            if (inside.empty())
                inside.push_back(top);
            out.insert(out.end(), inside.begin(), inside.end());
        }
    }
    // Forgetting the ids that are gone keeps the cache from growing and makes describe() read the
    // facts anew if such an id turns up again.
    const std::unordered_set<xcb_window_t> current(out.begin(), out.end());
    std::erase_if(m_known, [&current](const auto &item) { return !current.count(item.first); });
    return out;
}

// Prefers the window manager's stacking list. If that is absent or empty, or nothing is managed,
// it falls back to clientWindows(), whose walk of the tree goes bottom to top.
std::vector<xcb_window_t> XcbConnection::stackingOrder(bool managed)
{
    if (managed && isOpen()) {
        std::vector<xcb_window_t> stacking = windowList(m_ewmh._NET_CLIENT_LIST_STACKING);
        if (!stacking.empty())
            return stacking;
    }
    return clientWindows(managed);
}

// Returns 0 when no window is active or it can't be told. With managed set the window manager's
// word is taken; otherwise the client is worked out from the input focus.
xcb_window_t XcbConnection::activeWindow(bool managed)
{
    if (!isOpen())
        return 0;
    if (managed) {
        xcb_window_t active = 0;
        if (!xcb_ewmh_get_active_window_reply(&m_ewmh, xcb_ewmh_get_active_window_unchecked(&m_ewmh, m_screen), &active,
                                              nullptr))
            return 0;
        return active;
    }
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus_unchecked(m_connection), nullptr));
    // None and PointerRoot are special values and not window ids, and focus on the root belongs to
    // no client.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == m_root)
        return 0;
    // The focus may sit in a child window: the client is the nearest ancestor that names its class, else the
    // ancestor right below the root.
    xcb_window_t window = focus->focus;
    // Each step up costs up to two round trips; the limit bounds the climb in a tree that changes
    // while it is read.
    for (int depth = 0; depth < 64; ++depth) {
        if (hasClass(window))
            return window;
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree_unchecked(m_connection, window), nullptr));
        // The window has gone, or the climb went past the root of another screen, whose parent is
        // 0 and can't be queried.
        if (!tree)
            return 0;
        if (tree->parent == m_root)
            return window;
        window = tree->parent;
    }
    return 0;
}

// Takes the cookie of a request already sent, so describe() can send those of all windows
// together. Returns 0 if the request failed or the server has no local pid for the client, as for
// one connected from another machine.
std::int32_t XcbConnection::resourcePid(xcb_res_query_client_ids_cookie_t cookie)
{
    const Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(m_connection, cookie, nullptr));
    if (!reply)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            return std::int32_t(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

// Works in two passes: the first finds out who owns each window and its state, the second reads
// the lasting facts of the new ones. The result keeps the order of the input but can be shorter,
// because windows that are gone or not set up yet are left out. With freshState false, a known
// window keeps the state last stored for it.
std::vector<DesktopWindow> XcbConnection::describe(const std::vector<xcb_window_t> &windows, bool freshState)
{
    std::vector<DesktopWindow> out;
    if (!isOpen())
        return out;
    xcb_connection_t *c = m_connection;
    const std::size_t n = windows.size();

    // First the owner of each window, every time: the X server hands a departed client's window ids to the next
    // client, so a known id only keeps its facts while it still belongs to the same process. Every request of a
    // pass goes out before the first reply is read: one round trip per pass.
    struct Identity {
        xcb_get_property_cookie_t pid, machine, state, wmState;
        xcb_get_window_attributes_cookie_t attributes;
        // Sent only if m_hasResource is set, and read only then; hence the initialiser.
        xcb_res_query_client_ids_cookie_t resource{};
    };
    std::vector<Identity> identity(n);
    // With the unchecked calls, an error for a window that has gone gives a null reply and puts
    // the error itself in the event queue, which the flush() at the end deals with.
    for (std::size_t i = 0; i < n; ++i) {
        const xcb_window_t w = windows[i];
        identity[i].pid = xcb_get_property_unchecked(c, 0, w, m_ewmh._NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1);
        identity[i].machine = xcb_get_property_unchecked(c, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 256);
        identity[i].state = xcb_ewmh_get_wm_state_unchecked(&m_ewmh, w);
        identity[i].wmState = xcb_get_property_unchecked(c, 0, w, m_wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
        identity[i].attributes = xcb_get_window_attributes_unchecked(c, w);
        if (m_hasResource) {
            xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            identity[i].resource = xcb_res_query_client_ids_unchecked(c, 1, &spec);
        }
    }
    std::vector<DesktopWindow> found(n);
    std::vector<bool> alive(n, false), fresh(n, false);
    // Replies are collected for each window, also for those that turn out to be gone, so that none
    // stays behind in the connection.
    for (std::size_t i = 0; i < n; ++i) {
        const xcb_window_t w = windows[i];
        const Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, identity[i].pid, nullptr));
        const Reply<xcb_get_property_reply_t> machine(xcb_get_property_reply(c, identity[i].machine, nullptr));
        const std::int32_t serverPid = m_hasResource ? resourcePid(identity[i].resource) : 0;
        xcb_ewmh_get_atoms_reply_t state;
        const bool hasState = xcb_ewmh_get_wm_state_reply(&m_ewmh, identity[i].state, &state, nullptr);
        const Reply<xcb_get_property_reply_t> wmState(xcb_get_property_reply(c, identity[i].wmState, nullptr));
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, identity[i].attributes, nullptr));
        // An error instead of a reply: the window is gone. Neither mapped nor managed: the list still names a window
        // that has gone, and its id already belongs to a new one that its client is still setting up; its facts
        // aren't all there yet, and would be kept as they are now.
        const bool managedWindow = wmState && wmState->type != XCB_ATOM_NONE;
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        alive[i] = pid != nullptr && (managedWindow || mapped);
        std::int32_t ownPid = 0;
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
            ownPid = *static_cast<const std::int32_t *>(xcb_get_property_value(pid.get()));
        const QByteArray host = propertyText(machine.get()).toUtf8();
        DesktopWindow &window = found[i];
        window.id = w;
        // The server knows the pid of a local client for sure; _NET_WM_PID is the client's word, and only means
        // something on this machine (a sandboxed app may even give a pid of its own namespace).
        if (serverPid > 0)
            window.pid = serverPid;
        else if (ownPid > 0 && (host.isEmpty() || host == m_hostName))
            window.pid = ownPid;
        const auto known = m_known.find(w);
        // Known with pid 4100 and now owned by 4250: the id was reused, so everything is read
        // again. If no pid can be told, it is 0 both times and the window counts as the same.
        fresh[i] = known == m_known.end() || known->second.pid != window.pid;
        if (!fresh[i]) {
            const bool hidden = known->second.hidden, skipTaskbar = known->second.skipTaskbar;
            window = known->second;
            window.hidden = hidden;
            window.skipTaskbar = skipTaskbar;
        }
        // State is taken over when asked for or when nothing is stored yet. A window without the
        // property has neither flag, so the other branch clears them instead of leaving old ones.
        if (hasState && (freshState || fresh[i])) {
            window.hidden = hasAtom(state.atoms, state.atoms_len, m_ewmh._NET_WM_STATE_HIDDEN);
            window.skipTaskbar = hasAtom(state.atoms, state.atoms_len, m_ewmh._NET_WM_STATE_SKIP_TASKBAR);
        } else if (freshState || fresh[i]) {
            window.hidden = window.skipTaskbar = false;
        }
        // Depends on hasState alone: the list was allocated whether or not it was used above.
        if (hasState)
            xcb_ewmh_get_atoms_reply_wipe(&state);
    }

    // Then what doesn't change while a window lives, for the windows not seen before.
    struct Facts {
        xcb_get_property_cookie_t type, gtk, kde, wmClass, protocols, transient;
    };
    std::vector<Facts> facts(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!alive[i] || !fresh[i])
            continue;
        const xcb_window_t w = windows[i];
        facts[i].type = xcb_ewmh_get_wm_window_type_unchecked(&m_ewmh, w);
        // The length is again in units of 4 bytes, so up to 1024 bytes are read. Any type is
        // accepted, as propertyText() only needs the format.
        facts[i].gtk = xcb_get_property_unchecked(c, 0, w, m_gtkApplicationID, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        facts[i].kde = xcb_get_property_unchecked(c, 0, w, m_kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        facts[i].wmClass = xcb_icccm_get_wm_class_unchecked(c, w);
        facts[i].protocols = xcb_icccm_get_wm_protocols_unchecked(c, w, m_ewmh.WM_PROTOCOLS);
        facts[i].transient = xcb_icccm_get_wm_transient_for_unchecked(c, w);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!alive[i])
            continue;
        DesktopWindow &window = found[i];
        if (fresh[i]) {
            const Facts &k = facts[i];
            xcb_ewmh_get_atoms_reply_t types;
            bool typed = false;
            if (xcb_ewmh_get_wm_window_type_reply(&m_ewmh, k.type, &types, nullptr)) {
                // A window lists its types in order of preference and the first one known here
                // wins: an unknown type followed by DIALOG makes a dialog.
                for (std::uint32_t t = 0; t < types.atoms_len && !typed; ++t) {
                    const xcb_atom_t a = types.atoms[t];
                    typed = true;
                    if (a == m_ewmh._NET_WM_WINDOW_TYPE_NORMAL)
                        window.type = DesktopWindow::Type::normal;
                    else if (a == m_ewmh._NET_WM_WINDOW_TYPE_DIALOG)
                        window.type = DesktopWindow::Type::dialog;
                    else if (a == m_ewmh._NET_WM_WINDOW_TYPE_UTILITY)
                        window.type = DesktopWindow::Type::utility;
                    else if (a == m_ewmh._NET_WM_WINDOW_TYPE_DESKTOP || a == m_ewmh._NET_WM_WINDOW_TYPE_DOCK ||
                             a == m_ewmh._NET_WM_WINDOW_TYPE_TOOLBAR || a == m_ewmh._NET_WM_WINDOW_TYPE_MENU ||
                             a == m_ewmh._NET_WM_WINDOW_TYPE_SPLASH || a == m_ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION ||
                             a == m_ewmh._NET_WM_WINDOW_TYPE_DROPDOWN_MENU ||
                             a == m_ewmh._NET_WM_WINDOW_TYPE_POPUP_MENU || a == m_ewmh._NET_WM_WINDOW_TYPE_TOOLTIP ||
                             a == m_ewmh._NET_WM_WINDOW_TYPE_COMBO || a == m_ewmh._NET_WM_WINDOW_TYPE_DND)
                        window.type = DesktopWindow::Type::other;
                    else
                        typed = false; // a type we don't know: the next one in the list is the fallback
                }
                xcb_ewmh_get_atoms_reply_wipe(&types);
            }
            xcb_window_t transientFor = 0;
            const bool transient =
                xcb_icccm_get_wm_transient_for_reply(c, k.transient, &transientFor, nullptr) && transientFor != 0;
            // The fallback EWMH gives for a window without a usable type: one that is transient
            // for another is a dialog, the rest are normal.
            if (!typed)
                window.type = transient ? DesktopWindow::Type::dialog : DesktopWindow::Type::normal;

            // Both replies are fetched, since both requests were sent, but the GTK id goes first
            // and the KDE desktop file only fills in when it is empty.
            const Reply<xcb_get_property_reply_t> gtk(xcb_get_property_reply(c, k.gtk, nullptr));
            const Reply<xcb_get_property_reply_t> kde(xcb_get_property_reply(c, k.kde, nullptr));
            window.applicationID = propertyText(gtk.get());
            if (window.applicationID.isEmpty())
                window.applicationID = propertyText(kde.get());

            xcb_icccm_get_wm_class_reply_t wmClass;
            // Both names point into the reply, so they are copied into QStrings before it is
            // wiped.
            if (xcb_icccm_get_wm_class_reply(c, k.wmClass, &wmClass, nullptr)) {
                window.wmInstance = QString::fromUtf8(wmClass.instance_name);
                window.wmClass = QString::fromUtf8(wmClass.class_name);
                xcb_icccm_get_wm_class_reply_wipe(&wmClass);
            }
            xcb_icccm_get_wm_protocols_reply_t protocols;
            if (xcb_icccm_get_wm_protocols_reply(c, k.protocols, &protocols, nullptr)) {
                window.supportsPing = hasAtom(protocols.atoms, protocols.atoms_len, m_ewmh._NET_WM_PING);
                window.supportsDelete = hasAtom(protocols.atoms, protocols.atoms_len, m_wmDeleteWindow);
                xcb_icccm_get_wm_protocols_reply_wipe(&protocols);
            }
        }
        // Stored for known windows too, so that a later call with freshState false gives the state
        // seen now.
        m_known[window.id] = window;
        out.push_back(window);
    }
    // Clears the errors the requests above may have left in the queue, if the connection is used
    // for queries.
    flush();
    return out;
}

// Gets the server's clock by changing a property on a window of our own: the PropertyNotify that
// follows carries the time. It blocks until that event arrives, and gives XCB_CURRENT_TIME if the
// connection is closed or breaks meanwhile.
xcb_timestamp_t XcbConnection::serverTime()
{
    if (!isOpen())
        return XCB_CURRENT_TIME;
    if (!m_timeWindow) {
        // Made at the first call and reused; the server destroys it along with the connection. It
        // is never mapped, and override-redirect keeps window managers from handling it.
        m_timeWindow = xcb_generate_id(m_connection);
        // The values must follow the order of the mask bits: override-redirect first, then the
        // event mask.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_timeWindow, m_root, -100, -100, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }
    // Appending zero bytes leaves the property as it is but still makes the server report a
    // change, so nothing piles up over many calls.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_timeWindow, m_timestampProperty, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(m_connection);
    // Nothing else selects events on this connection; errors of earlier requests are passed over.
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
        const Reply<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window == m_timeWindow)
                return notify->time;
        }
    }
    return XCB_CURRENT_TIME;
}

// The event goes to target, while window is the one it is about; for requests to a window manager,
// target is the root. The message is only queued, so it may not leave before flush() or another
// call that flushes.
void XcbConnection::sendClientMessage(xcb_window_t target, xcb_window_t window, xcb_atom_t type, std::uint32_t mask,
                                      std::initializer_list<std::uint32_t> data)
{
    if (!isOpen())
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::size_t i = 0;
    // A client message of format 32 holds five values: any beyond that are dropped, and missing
    // ones stay 0.
    for (std::uint32_t value : data)
        if (i < 5)
            event.data.data32[i++] = value;
    xcb_send_event(m_connection, 0, target, mask, reinterpret_cast<const char *>(&event));
}

// Sends what is queued and tells whether the connection still works; true doesn't mean that the
// server accepted the requests.
bool XcbConnection::flush()
{
    if (!m_connection)
        return false;
    xcb_flush(m_connection);
    // For queries nobody reads the event queue, so what has gathered there is freed or it would
    // grow. For Use::events it is left alone, because the owner of the connection polls it. The
    // queued variant looks only at what was read already and doesn't touch the socket.
    if (m_use == Use::queries)
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection))
            std::free(event);
    return !xcb_connection_has_error(m_connection);
}

} // namespace corvint
