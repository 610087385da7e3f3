#pragma once

#include <sys/socket.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvint {

// One entry of getifaddrs(3): the interface's name and flags (IFF_UP, IFF_RUNNING, ...) and one address, whose
// family is AF_UNSPEC when the entry carries none.
struct InterfaceAddress {
    std::string name;
    unsigned int flags = 0;
    sockaddr_storage address{};

    int family() const { return address.ss_family; }
};

// The interface list, or nothing when it can't be read. Tests hand in canned lists.
using InterfaceAddressProvider = std::function<std::optional<std::vector<InterfaceAddress>>()>;

namespace InterfaceAddresses {

// getifaddrs(3), copied out.
std::optional<std::vector<InterfaceAddress>> system();

// The numeric text of an IPv4 or IPv6 address as getnameinfo(3) writes it (IPv6 scopes included, "fe80::1%eth0");
// nothing for other families or when it fails.
std::optional<std::string> numericHost(const InterfaceAddress &entry);

} // namespace InterfaceAddresses

} // namespace corvint
