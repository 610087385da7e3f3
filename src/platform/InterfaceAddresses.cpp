/*
 * Copies the C library's linked list of interface addresses into values that outlive it, and
 * writes such an address as text. The list has a node per address, so one interface can give
 * several entries with the same name.
 */
#include "platform/InterfaceAddresses.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace corvint::InterfaceAddresses {

std::optional<std::vector<InterfaceAddress>> system()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (const ifaddrs *a = list; a; a = a->ifa_next) {
        InterfaceAddress entry;
        entry.name = a->ifa_name ? a->ifa_name : "";
        entry.flags = a->ifa_flags;
        // A node may have no address; its entry still carries the name and flags.
        if (a->ifa_addr) {
            // An IPv6 address is longer than a plain sockaddr and would be cut short by this
            // default size.
            std::size_t size = sizeof(sockaddr);
            if (a->ifa_addr->sa_family == AF_INET)
                size = sizeof(sockaddr_in);
            else if (a->ifa_addr->sa_family == AF_INET6)
                size = sizeof(sockaddr_in6);
            std::memcpy(&entry.address, a->ifa_addr, size);
        }
        out.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<std::string> numericHost(const InterfaceAddress &entry)
{
    socklen_t length = 0;
    if (entry.family() == AF_INET)
        length = sizeof(sockaddr_in);
    else if (entry.family() == AF_INET6)
        length = sizeof(sockaddr_in6);
    else
        return std::nullopt;
    char host[NI_MAXHOST] = {};
    // The numeric flag keeps this from asking a name server, which could block.
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&entry.address), length, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return std::nullopt;
    return std::string(host);
}

} // namespace corvint::InterfaceAddresses
