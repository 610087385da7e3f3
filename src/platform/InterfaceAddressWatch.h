#pragma once

#include "platform/InterfaceAddresses.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvint {

// The interface list of getifaddrs(3), read again only after the kernel announced a change of a link or an address.
// Each read is two netlink dumps of every link with its statistics and every address; the announcements arrive on a
// socket kept open and cost nothing while the network stays as it is. Without that socket every call reads. Used on
// one thread only.
class InterfaceAddressWatch {
public:
    using Reader = std::function<std::optional<std::vector<InterfaceAddress>>()>;

    // getifaddrs(3), and the kernel's announcements of link and address changes.
    InterfaceAddressWatch();
    // `read` gives the list; `notices` is a descriptor that becomes readable when the list may have changed (a
    // datagram per change), owned from here on; -1 for none.
    InterfaceAddressWatch(Reader read, int notices);
    ~InterfaceAddressWatch();
    InterfaceAddressWatch(const InterfaceAddressWatch &) = delete;
    InterfaceAddressWatch &operator=(const InterfaceAddressWatch &) = delete;

    // The list as it is now; nothing when it can't be read (the next call tries again).
    const std::optional<std::vector<InterfaceAddress>> &current();
    // Counts the reads that gave a list, so a caller can keep what it made of the list until it changes.
    std::uint64_t generation() const { return m_generation; }

    // A non-blocking netlink socket that receives the kernel's link and address announcements, or -1.
    static int openRouteNotices();

private:
    // Empties the queue of announcements; true when there was one, or when some were lost.
    bool drainNotices();

    Reader m_read;
    int m_notices = -1;
    bool m_fresh = false;
    std::optional<std::vector<InterfaceAddress>> m_list;
    std::uint64_t m_generation = 0;
};

} // namespace corvint
