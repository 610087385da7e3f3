/*
 * Turns /proc/net/dev text into byte counters per interface, adds state and link speed, and
 * separately sorts the device-backed interfaces of /sys/class/net by kind. The counters overloads
 * build on one another: the one that reads the file passes its text on with a new speed cache, the
 * next merges the flags and converts the names, and the one that fills a vector does the work line
 * by line. A caller that keeps the cache between calls spares itself most reads of the speed
 * files.
 */
#include "platform/NetworkInterfaces.h"

#include "proc/ProcText.h"

#include <net/if.h>

namespace corvint::NetworkInterfaces {

namespace {

using Kind = NetworkInterfaceStats::Kind;

constexpr std::uint64_t kMegabit = 1'000'000;
constexpr std::string_view kEthernetLinkType = "1"; // ARPHRD_ETHER

std::uint64_t linkSpeed(const FsRoot &root, std::string_view name)
{
    // Reading fails with EINVAL while the link is down, and some drivers report -1 for "unknown".
    std::string path = "/sys/class/net/";
    path += name;
    path += "/speed";
    const auto text = root.readFile(path);
    if (!text)
        return 0;
    const auto mbps = ProcText::toI64(*text);
    // The file counts in megabits: "1000" becomes 1,000,000,000, while "-1", "0" and text that is
    // no number give 0.
    return mbps && *mbps > 0 ? static_cast<std::uint64_t>(*mbps) * kMegabit : 0;
}

// One interface line: its name and byte counters; false for the headings and unreadable lines.
bool parseNetDevLine(std::string_view line, std::string_view &name, InterfaceCounters &c)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    name = ProcText::trim(line.substr(0, colon));
    // Receive: bytes packets errs drop fifo frame compressed multicast; then transmit: bytes ...
    std::string_view f[9];
    // Nine fields reach just far enough: eight for receive, then the transmitted bytes in f[8].
    if (name.empty() || name.find('|') != std::string_view::npos ||
        ProcText::splitFields(line.substr(colon + 1), f, 9) < 9)
        return false;
    const auto ibytes = ProcText::toU64(f[0]);
    const auto obytes = ProcText::toU64(f[8]);
    if (!ibytes || !obytes)
        return false;
    // Callers pass the same object for line after line, so the last interface's speed and state
    // must be wiped here.
    c = InterfaceCounters();
    c.ibytes = *ibytes;
    c.obytes = *obytes;
    return true;
}

} // namespace

std::vector<std::pair<std::string, InterfaceCounters>> parseNetDev(std::string_view text)
{
    std::vector<std::pair<std::string, InterfaceCounters>> out;
    std::string_view name;
    InterfaceCounters c;
    for (std::string_view line; ProcText::nextLine(text, line);) {
        if (parseNetDevLine(line, name, c))
            out.emplace_back(std::string(name), c);
    }
    return out;
}

InterfaceFlags flagsByName(const std::vector<InterfaceAddress> &addresses)
{
    InterfaceFlags flags;
    // A name may come up in several entries; a new key starts at 0 and collects the flags of them
    // all.
    for (const auto &entry : addresses)
        flags[entry.name] |= entry.flags;
    return flags;
}

void counters(const FsRoot &root, std::string_view netDev, const InterfaceFlags &flags, LinkSpeedCache &speeds,
              std::vector<NamedCounters> &out)
{
    out.clear();
    NamedCounters n;
    for (std::string_view line; ProcText::nextLine(netDev, line);) {
        if (!parseNetDevLine(line, n.name, n.counters))
            continue;
        InterfaceCounters &c = n.counters;
        const auto it = flags.find(n.name);
        c.up = it != flags.end() && (it->second & IFF_UP) && (it->second & IFF_RUNNING);
        auto speed = speeds.find(n.name);
        // The speed file is read on first sight and whenever `up` flips. A cached 0 counts as
        // known, so an interface without a speed isn't asked again on each call.
        if (speed == speeds.end())
            speed = speeds.emplace(std::string(n.name), LinkSpeed{c.up, linkSpeed(root, n.name)}).first;
        else if (speed->second.up != c.up)
            speed->second = LinkSpeed{c.up, linkSpeed(root, n.name)};
        c.baud = speed->second.baud;
        out.push_back(n);
    }
}

std::map<QString, InterfaceCounters> counters(const FsRoot &root, std::string_view netDev,
                                              const std::vector<InterfaceAddress> &addresses, LinkSpeedCache &speeds)
{
    std::vector<NamedCounters> lines;
    counters(root, netDev, flagsByName(addresses), speeds, lines);
    std::map<QString, InterfaceCounters> out;
    // The names still point into netDev, which must stay alive until they are copied here.
    for (const auto &[name, c] : lines)
        out[QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))] = c;
    return out;
}

std::map<QString, InterfaceCounters> counters(const FsRoot &root, const std::vector<InterfaceAddress> &addresses)
{
    const auto text = root.readFile("/proc/net/dev");
    if (!text)
        return {};
    LinkSpeedCache speeds;
    return counters(root, *text, addresses, speeds);
}

std::map<QString, HardwareInterface> hardwareInterfaces(const FsRoot &root)
{
    std::map<QString, HardwareInterface> out;
    std::map<Kind, int> perKind;
    for (const auto &name : root.listDir("/sys/class/net")) {
        const std::string dir = "/sys/class/net/" + name;
        // Interfaces without a device behind them, such as loopback, have no "device" link and
        // drop out here.
        if (!root.readLink(dir + "/device") || root.exists(dir + "/bridge"))
            continue;
        Kind kind = Kind::other;
        // Tested before the link type, because Wi-Fi interfaces commonly report type 1 as well and
        // would pass for Ethernet.
        if (root.exists(dir + "/wireless") || root.readLink(dir + "/phy80211"))
            kind = Kind::wifi;
        else if (ProcText::trim(root.readFile(dir + "/type").value_or("")) == kEthernetLinkType)
            kind = Kind::ethernet;
        out[QString::fromStdString(name)] = {QString(), kind};
        ++perKind[kind];
    }
    // A second pass, since the names depend on the final counts: wlan0 alone is "Wi-Fi", but with
    // wlan1 beside it they become "Wi-Fi (wlan0)" and "Wi-Fi (wlan1)".
    for (auto &[name, hw] : out) {
        if (hw.kind == Kind::other)
            hw.displayName = name;
        else if (perKind[hw.kind] > 1)
            hw.displayName = NetworkInterfaceStats::rawValue(hw.kind) + QStringLiteral(" (") + name + u')';
        else
            hw.displayName = NetworkInterfaceStats::rawValue(hw.kind);
    }
    return out;
}

} // namespace corvint::NetworkInterfaces
