#include "platform/InterfaceAddressWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvint {

InterfaceAddressWatch::InterfaceAddressWatch() : InterfaceAddressWatch(&InterfaceAddresses::system, openRouteNotices())
{}

InterfaceAddressWatch::InterfaceAddressWatch(Reader read, int notices) : m_read(std::move(read)), m_notices(notices)
{}

InterfaceAddressWatch::~InterfaceAddressWatch()
{
    if (m_notices >= 0)
        ::close(m_notices);
}

int InterfaceAddressWatch::openRouteNotices()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool InterfaceAddressWatch::drainNotices()
{
    bool any = false;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(m_notices, buf, sizeof buf, MSG_DONTWAIT);
        if (n >= 0) {
            any = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return any;
        // ENOBUFS: announcements were dropped. Anything else: the socket is of no use any more, so read every time.
        if (errno != ENOBUFS) {
            ::close(m_notices);
            m_notices = -1;
        }
        return true;
    }
}

const std::optional<std::vector<InterfaceAddress>> &InterfaceAddressWatch::current()
{
    // Emptied before the read: an announcement that arrives during the read stays queued for the next call.
    const bool changed = m_notices < 0 || drainNotices();
    if (changed || !m_fresh) {
        m_list = m_read();
        m_fresh = m_list.has_value();
        if (m_fresh)
            ++m_generation;
    }
    return m_list;
}

} // namespace corvint
