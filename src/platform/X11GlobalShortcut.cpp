#include "platform/X11GlobalShortcut.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace corvint {

namespace {

constexpr xcb_keysym_t kEscape = 0xff1b;
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr std::uint8_t kBadAccess = 10;
constexpr std::uint16_t kCombination = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The modifier bit NumLock sets on this server (Mod2 on nearly every keyboard map); 0 when no key is NumLock.
std::uint16_t numLockMask(xcb_connection_t *c, xcb_key_symbols_t *symbols)
{
    std::unique_ptr<xcb_keycode_t, FreeDeleter> numLock(xcb_key_symbols_get_keycode(symbols, kNumLock));
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!numLock || !map)
        return XCB_MOD_MASK_2;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            for (const xcb_keycode_t *n = numLock.get(); *n != XCB_NO_SYMBOL; ++n) {
                if (code != 0 && code == *n)
                    return static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    return 0;
}

} // namespace

X11GlobalShortcut::X11GlobalShortcut(const QByteArray &display, QObject *parent) : GlobalShortcut(parent)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty())
        return;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(name.constData(), &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_root = screens.data->root;

    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (symbols) {
        std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(xcb_key_symbols_get_keycode(symbols, kEscape));
        for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
            m_keycodes.push_back(*code);
        m_numLock = numLockMask(c, symbols);
        xcb_key_symbols_free(symbols);
    }

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalShortcut::readEvents);
}

X11GlobalShortcut::~X11GlobalShortcut()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::vector<std::uint16_t> X11GlobalShortcut::grabMasks() const
{
    std::vector<std::uint16_t> masks{kCombination, kCombination | XCB_MOD_MASK_LOCK};
    if (m_numLock != 0) {
        masks.push_back(kCombination | m_numLock);
        masks.push_back(kCombination | XCB_MOD_MASK_LOCK | m_numLock);
    }
    return masks;
}

GlobalShortcut::Grab X11GlobalShortcut::grab()
{
    if (!m_connection || m_keycodes.empty())
        return Grab::unavailable;
    if (m_grabbed)
        return Grab::registered;

    const std::vector<std::uint16_t> masks = grabMasks();
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t code : m_keycodes) {
        for (std::uint16_t mask : masks)
            cookies.push_back(
                xcb_grab_key_checked(m_connection, 0, m_root, mask, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        // BadAccess is the usual refusal; any other error leaves the combination just as unusable.
        if (error)
            refused = true;
    }
    // Checking the grabs may have read events into the connection's queue, where the notifier does not see them.
    QMetaObject::invokeMethod(this, &X11GlobalShortcut::readEvents, Qt::QueuedConnection);
    if (refused) {
        // Ungrabbing a combination another client holds does not touch that client's grab.
        ungrabKeys(masks);
        return Grab::taken;
    }
    m_grabbed = true;
    return Grab::registered;
}

void X11GlobalShortcut::ungrab()
{
    if (!m_grabbed)
        return;
    ungrabKeys(grabMasks());
    m_grabbed = false;
}

void X11GlobalShortcut::ungrabKeys(const std::vector<std::uint16_t> &masks)
{
    for (std::uint8_t code : m_keycodes) {
        for (std::uint16_t mask : masks)
            xcb_ungrab_key(m_connection, code, m_root, mask);
    }
    xcb_flush(m_connection);
}

std::uint32_t X11GlobalShortcut::atom(const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

// The server's time now: the time stamp of a property change on a window of our own.
std::uint32_t X11GlobalShortcut::serverTime()
{
    if (m_timeWindow == 0) {
        m_timeWindow = xcb_generate_id(m_connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_timeWindow, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    }
    const std::uint8_t nothing = 0;
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_timeWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        &nothing);
    xcb_flush(m_connection);
    std::uint32_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
        Reply<xcb_generic_event_t> owned(event);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (notify->window == m_timeWindow) {
                time = notify->time;
                break;
            }
        }
        // A press read while waiting is lost to the notifier: take it here.
        if (type == XCB_KEY_PRESS && m_grabbed)
            emit pressed(reinterpret_cast<xcb_key_press_event_t *>(event)->time);
    }
    return time;
}

bool X11GlobalShortcut::activate(std::uintptr_t window, std::uint32_t timestamp)
{
    if (!m_connection || window == 0)
        return false;
    const auto target = static_cast<xcb_window_t>(window);
    if (timestamp == 0)
        timestamp = serverTime();
    const xcb_atom_t userTime = atom("_NET_WM_USER_TIME");
    const xcb_atom_t activeWindow = atom("_NET_ACTIVE_WINDOW");
    if (userTime != XCB_ATOM_NONE)
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, target, userTime, XCB_ATOM_CARDINAL, 32, 1,
                            &timestamp);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = activeWindow;
    message.data.data32[0] = 1; // source: an application
    message.data.data32[1] = timestamp;
    message.data.data32[2] = 0;
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
    QMetaObject::invokeMethod(this, &X11GlobalShortcut::readEvents, Qt::QueuedConnection);
    return activeWindow != XCB_ATOM_NONE;
}

void X11GlobalShortcut::readEvents()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        Reply<xcb_generic_event_t> owned(event);
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            const bool repeat = press->time == m_lastRelease;
            if (m_grabbed && !repeat)
                emit pressed(press->time);
            break;
        }
        case XCB_KEY_RELEASE:
            m_lastRelease = reinterpret_cast<xcb_key_release_event_t *>(event)->time;
            break;
        default:
            break;
        }
    }
    if (xcb_connection_has_error(m_connection)) {
        // The server went away; nothing can be grabbed or read any more.
        m_notifier->setEnabled(false);
        m_grabbed = false;
    }
}

} // namespace corvint
