#include "platform/NetworkInterfaces.h"

#include "proc/ProcText.h"

#include <net/if.h>

namespace corvint::NetworkInterfaces {

namespace {

using Kind = NetworkInterfaceStats::Kind;

constexpr std::uint64_t kMegabit = 1'000'000;
constexpr std::string_view kEthernetLinkType = "1"; // ARPHRD_ETHER

std::uint64_t linkSpeed(const FsRoot &root, const std::string &name)
{
    // Reading fails with EINVAL while the link is down, and some drivers report -1 for "unknown".
    const auto text = root.readFile("/sys/class/net/" + name + "/speed");
    if (!text)
        return 0;
    const auto mbps = ProcText::toI64(*text);
    return mbps && *mbps > 0 ? static_cast<std::uint64_t>(*mbps) * kMegabit : 0;
}

} // namespace

std::vector<std::pair<std::string, InterfaceCounters>> parseNetDev(std::string_view text)
{
    std::vector<std::pair<std::string, InterfaceCounters>> out;
    for (const auto line : ProcText::lines(text)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto name = ProcText::trim(line.substr(0, colon));
        // Receive: bytes packets errs drop fifo frame compressed multicast; then transmit: bytes ...
        const auto f = ProcText::fields(line.substr(colon + 1));
        if (name.empty() || name.find('|') != std::string_view::npos || f.size() < 9)
            continue;
        const auto ibytes = ProcText::toU64(f[0]);
        const auto obytes = ProcText::toU64(f[8]);
        if (!ibytes || !obytes)
            continue;
        InterfaceCounters c;
        c.ibytes = *ibytes;
        c.obytes = *obytes;
        out.emplace_back(std::string(name), c);
    }
    return out;
}

std::map<QString, InterfaceCounters> counters(const FsRoot &root, std::string_view netDev,
                                              const std::vector<InterfaceAddress> &addresses, LinkSpeedCache &speeds)
{
    std::map<QString, InterfaceCounters> out;
    std::map<std::string, unsigned int, std::less<>> flags;
    for (const auto &entry : addresses)
        flags[entry.name] |= entry.flags;

    for (auto &[ifname, c] : parseNetDev(netDev)) {
        const auto it = flags.find(ifname);
        c.up = it != flags.end() && (it->second & IFF_UP) && (it->second & IFF_RUNNING);
        auto speed = speeds.find(ifname);
        if (speed == speeds.end() || speed->second.up != c.up)
            speed = speeds.insert_or_assign(ifname, LinkSpeed{c.up, linkSpeed(root, ifname)}).first;
        c.baud = speed->second.baud;
        out[QString::fromStdString(ifname)] = c;
    }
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
        if (!root.readLink(dir + "/device") || root.exists(dir + "/bridge"))
            continue;
        Kind kind = Kind::other;
        if (root.exists(dir + "/wireless") || root.readLink(dir + "/phy80211"))
            kind = Kind::wifi;
        else if (ProcText::trim(root.readFile(dir + "/type").value_or("")) == kEthernetLinkType)
            kind = Kind::ethernet;
        out[QString::fromStdString(name)] = {QString(), kind};
        ++perKind[kind];
    }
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
