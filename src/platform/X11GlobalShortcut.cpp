#include "platform/X11GlobalShortcut.h"

#include "platform/XcbConnection.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace corvint {

namespace {

constexpr xcb_keysym_t kEscape = 0xff1b;
constexpr xcb_keysym_t kNumLock = 0xff7f;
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
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    auto x = std::make_unique<XcbConnection>(display, XcbConnection::Use::events);
    if (!x->isOpen())
        return;
    m_x = std::move(x);
    xcb_connection_t *c = m_x->raw();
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

X11GlobalShortcut::~X11GlobalShortcut() = default;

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
    if (!m_x || m_keycodes.empty())
        return Grab::unavailable;
    if (m_grabbed)
        return Grab::registered;

    const std::vector<std::uint16_t> masks = grabMasks();
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t code : m_keycodes) {
        for (std::uint16_t mask : masks)
            cookies.push_back(
                xcb_grab_key_checked(m_x->raw(), 0, m_x->root(), mask, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        Reply<xcb_generic_error_t> error(xcb_request_check(m_x->raw(), cookie));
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
            xcb_ungrab_key(m_x->raw(), code, m_x->root(), mask);
    }
    xcb_flush(m_x->raw());
}

bool X11GlobalShortcut::activate(std::uintptr_t window, std::uint32_t timestamp)
{
    if (!m_x || window == 0)
        return false;
    const auto target = static_cast<xcb_window_t>(window);
    // Waiting for the server's time drops whatever else arrives meanwhile; a press in those few milliseconds is lost.
    if (timestamp == 0)
        timestamp = m_x->serverTime();
    xcb_ewmh_connection_t *ewmh = m_x->ewmh();
    xcb_ewmh_set_wm_user_time(ewmh, target, timestamp);
    m_x->sendClientMessage(m_x->root(), target, ewmh->_NET_ACTIVE_WINDOW,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           {1 /* from an application */, timestamp, 0});
    m_x->flush();
    // Asking the server's time may have read events into the connection's queue, where the notifier does not see them.
    QMetaObject::invokeMethod(this, &X11GlobalShortcut::readEvents, Qt::QueuedConnection);
    return true;
}

void X11GlobalShortcut::readEvents()
{
    if (!m_x)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_x->raw())) {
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
    if (xcb_connection_has_error(m_x->raw())) {
        // The server went away; nothing can be grabbed or read any more.
        m_notifier->setEnabled(false);
        m_grabbed = false;
    }
}

} // namespace corvint
