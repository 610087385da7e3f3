#include "platform/X11WindowOcclusion.h"

#include "platform/XcbConnection.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace corvint {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

X11WindowOcclusion::X11WindowOcclusion(const QByteArray &display, QObject *parent) : WindowOcclusion(parent)
{
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    auto x = std::make_unique<XcbConnection>(display, XcbConnection::Use::events);
    if (!x->isOpen())
        return;
    m_x = std::move(x);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_x->raw()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11WindowOcclusion::readEvents);
}

X11WindowOcclusion::~X11WindowOcclusion() = default;

void X11WindowOcclusion::watch(std::uintptr_t window)
{
    const auto id = static_cast<std::uint32_t>(window);
    if (!m_x || id == m_window)
        return;
    // What is already here is about the window before.
    readEvents();
    xcb_connection_t *c = m_x->raw();
    if (m_window != 0) {
        const std::uint32_t none = 0;
        xcb_change_window_attributes(c, m_window, XCB_CW_EVENT_MASK, &none);
    }
    m_window = id;
    if (id != 0) {
        // Structure events tell when it is unmapped (minimised, on another desktop) or destroyed.
        const std::uint32_t mask = XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c);
    setCovered(false);
}

bool X11WindowOcclusion::isCovered()
{
    if (m_x && m_window != 0) {
        // A round trip: the server sends every event it made before the reply ahead of it.
        xcb_connection_t *c = m_x->raw();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        readEvents();
    }
    return m_covered;
}

void X11WindowOcclusion::readEvents()
{
    if (!m_x)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_x->raw())) {
        Reply<xcb_generic_event_t> owned(event);
        // Errors (a window that went before we stopped watching it) and events of a window watched before pass.
        switch (event->response_type & 0x7f) {
        case XCB_VISIBILITY_NOTIFY: {
            const auto *visibility = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
            if (visibility->window == m_window)
                setCovered(visibility->state == XCB_VISIBILITY_FULLY_OBSCURED);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            // Not viewable: nothing of it shows until it is mapped again, which brings a new report.
            if (reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window == m_window)
                setCovered(true);
            break;
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == m_window) {
                m_window = 0;
                setCovered(false);
            }
            break;
        default:
            break;
        }
    }
    if (xcb_connection_has_error(m_x->raw())) {
        // The server went away: nothing more will be told.
        m_notifier->setEnabled(false);
        m_window = 0;
        setCovered(false);
    }
}

void X11WindowOcclusion::setCovered(bool covered)
{
    if (covered == m_covered)
        return;
    m_covered = covered;
    emit changed(covered);
}

} // namespace corvint
