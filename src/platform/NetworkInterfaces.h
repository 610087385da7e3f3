#pragma once

#include "platform/InterfaceAddresses.h"
#include "platform/NetworkInterfaceStats.h"
#include "proc/FsRoot.h"

#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Byte counters, state and kinds of the network interfaces, from /proc/net/dev and /sys/class/net.
namespace corvint::NetworkInterfaces {

struct InterfaceCounters {
    std::uint64_t ibytes = 0;
    std::uint64_t obytes = 0;
    // Link speed in bits per second; 0 when the driver reports none.
    std::uint64_t baud = 0;
    // Administratively up and with a working link (IFF_UP and IFF_RUNNING).
    bool up = false;

    bool operator==(const InterfaceCounters &) const = default;
};

// Every interface of /proc/net/dev; the flags come from the interface list (an interface missing there counts as
// down). Empty when /proc/net/dev can't be read.
std::map<QString, InterfaceCounters> counters(const FsRoot &root, const std::vector<InterfaceAddress> &addresses);

// Link speeds by interface name with the state they were read in; a speed is read again when its interface's
// state changes or it is missing.
struct LinkSpeed {
    bool up = false;
    std::uint64_t baud = 0;
};
using LinkSpeedCache = std::map<std::string, LinkSpeed, std::less<>>;

// The same from a /proc/net/dev text, with speeds from the cache where it knows them.
std::map<QString, InterfaceCounters> counters(const FsRoot &root, std::string_view netDev,
                                              const std::vector<InterfaceAddress> &addresses, LinkSpeedCache &speeds);

// The flags of the interface list, merged per name.
using InterfaceFlags = std::map<std::string, unsigned int, std::less<>>;
InterfaceFlags flagsByName(const std::vector<InterfaceAddress> &addresses);

struct NamedCounters {
    // Points into the /proc/net/dev text.
    std::string_view name;
    InterfaceCounters counters;
};

// The same into `out` (emptied first, its room kept), in the file's order: for a sampler that runs every tick.
void counters(const FsRoot &root, std::string_view netDev, const InterfaceFlags &flags, LinkSpeedCache &speeds,
              std::vector<NamedCounters> &out);

// The interfaces of a /proc/net/dev text with their byte counters, in the file's order; speed and state are left
// at their defaults.
std::vector<std::pair<std::string, InterfaceCounters>> parseNetDev(std::string_view text);

struct HardwareInterface {
    QString displayName;
    NetworkInterfaceStats::Kind kind = NetworkInterfaceStats::Kind::other;

    bool operator==(const HardwareInterface &) const = default;
};

// The interfaces backed by a device (those of /sys/class/net with a "device" link), bridges left out. Wi-Fi has a
// "wireless" folder or a "phy80211" link, Ethernet the link type 1. The display name is the kind's name, with the
// interface's name in brackets when several share the kind; other kinds show the interface's name.
std::map<QString, HardwareInterface> hardwareInterfaces(const FsRoot &root);

} // namespace corvint::NetworkInterfaces
