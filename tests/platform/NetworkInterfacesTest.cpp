/*
 * Checks the counters, hardware names and address texts of network interfaces against a recorded
 * machine tree, small trees built on the spot and, in the last test, the running system. Counters
 * join two sources: the tree gives the interfaces and their figures, the list passed in gives the
 * flags, so a case can make the two disagree. The address tests fill an entry's raw socket address
 * by hand and compare the text that comes back.
 */
#include "platform/NetworkInterfaces.h"
#include "platform/InterfaceAddresses.h"
#include "support/FixtureTree.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

using namespace corvint;
using corvint::test::FixtureTree;
using Kind = NetworkInterfaceStats::Kind;

namespace {

const FsRoot kMachine(CORVINT_FIXTURES "/machine");

// The address stays as the type sets it up, which numericHost answers with nullopt.
InterfaceAddress entry(const std::string &name, unsigned int flags)
{
    InterfaceAddress a;
    a.name = name;
    a.flags = flags;
    return a;
}

// The scope is an interface index and matters for link-local addresses such as fe80::1. A text
// that doesn't parse fails the test but still returns, since ASSERT can't be used in a function
// that returns a value.
InterfaceAddress v6(const std::string &text, std::uint32_t scope = 0)
{
    InterfaceAddress a = entry("eth0", IFF_UP);
    auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&a.address);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_scope_id = scope;
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &sin6->sin6_addr), 1);
    return a;
}

} // namespace

TEST(NetworkInterfaces, countersWithStateAndSpeed)
{
    const std::vector<InterfaceAddress> list{
        entry("eth0", IFF_UP | IFF_RUNNING | IFF_BROADCAST),
        // Up without a carrier is not up; the flags of several entries of one interface are the same anyway.
        entry("wlan0", IFF_UP),
        entry("lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK),
    };
    const auto counters = NetworkInterfaces::counters(kMachine, list);
    using C = NetworkInterfaces::InterfaceCounters;
    // Five results from a list of three: an interface the list lacks still appears, and counts as
    // not up.
    EXPECT_EQ(counters.size(), 5u);
    EXPECT_EQ(counters.at("eth0"), (C{60657122, 66572, 1'000'000'000, true}));
    EXPECT_EQ(counters.at("wlan0"), (C{5000000, 700000, 0, false})) << "speed -1 means unknown";
    EXPECT_EQ(counters.at("lo"), (C{3267, 3267, 0, true}));
    EXPECT_EQ(counters.at("docker0"), (C{0, 0, 0, false})) << "not in the interface list";

    FixtureTree tree;
    EXPECT_TRUE(NetworkInterfaces::counters(tree.root(), list).empty());
    // A full line has sixteen numbers after the colon, received bytes first and sent bytes ninth,
    // hence 123 and 456. "bad" has only three, and "worse" has sixteen fields but starts with a
    // letter.
    tree.write("/proc/net/dev", "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
                                "  eth0:123 1 0 0 0 0 0 0 456 2 0 0 0 0 0 0\n"
                                "  bad: 1 2 3\n  worse: x 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n");
    const auto tight = NetworkInterfaces::counters(tree.root(), list);
    ASSERT_EQ(tight.size(), 1u) << "a number right after the colon still counts; short or bad lines don't";
    EXPECT_EQ(tight.at("eth0").ibytes, 123u);
    EXPECT_EQ(tight.at("eth0").obytes, 456u);
}

TEST(NetworkInterfaces, hardwareInterfacesAndTheirNames)
{
    using H = NetworkInterfaces::HardwareInterface;
    const auto fixture = NetworkInterfaces::hardwareInterfaces(kMachine);
    EXPECT_EQ(fixture, (std::map<QString, H>{{"eth0", {"Ethernet", Kind::ethernet}}, {"wlan0", {"Wi-Fi", Kind::wifi}}}))
        << "docker0, br0 and lo are no hardware";

    FixtureTree tree;
    // Two wired interfaces would share the name "Ethernet", so each gets its device name added;
    // the single Wi-Fi one needs none.
    for (const std::string name : {"enp1s0", "enp2s0", "wlp3s0", "ib0"}) {
        tree.link("/sys/class/net/" + name + "/device", "../../../devices/pci0000:00/" + name);
        tree.write("/sys/class/net/" + name + "/type", name == "ib0" ? "32\n" : "1\n");
    }
    // Its type file says 1, as for the wired ones; this link sets it apart.
    tree.link("/sys/class/net/wlp3s0/phy80211", "../../ieee80211/phy0");
    EXPECT_EQ(NetworkInterfaces::hardwareInterfaces(tree.root()),
              (std::map<QString, H>{{"enp1s0", {"Ethernet (enp1s0)", Kind::ethernet}},
                                    {"enp2s0", {"Ethernet (enp2s0)", Kind::ethernet}},
                                    {"ib0", {"ib0", Kind::other}},
                                    {"wlp3s0", {"Wi-Fi", Kind::wifi}}}));
}

TEST(InterfaceAddresses, numericTexts)
{
    InterfaceAddress v4 = entry("eth0", IFF_UP);
    auto *sin = reinterpret_cast<sockaddr_in *>(&v4.address);
    sin->sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, "192.0.2.7", &sin->sin_addr), 1);
    EXPECT_EQ(InterfaceAddresses::numericHost(v4), "192.0.2.7");
    EXPECT_EQ(InterfaceAddresses::numericHost(v6("2001:db8::1")), "2001:db8::1");
    // What follows the % depends on the machine's interfaces, so only the start is compared.
    const auto scoped = InterfaceAddresses::numericHost(v6("fe80::1", 1));
    ASSERT_TRUE(scoped.has_value());
    EXPECT_EQ(scoped->rfind("fe80::1%", 0), 0u) << *scoped;
    EXPECT_EQ(InterfaceAddresses::numericHost(entry("eth0", IFF_UP)), std::nullopt) << "no address";
}

TEST(InterfaceAddresses, systemListHasTheLoopback)
{
    const auto list = InterfaceAddresses::system();
    ASSERT_TRUE(list.has_value());
    // An entry without a text gives an empty string here, so it fails the match instead of
    // throwing.
    const bool loopback = std::any_of(list->begin(), list->end(), [](const InterfaceAddress &a) {
        return (a.flags & IFF_LOOPBACK) && a.family() == AF_INET &&
               InterfaceAddresses::numericHost(a).value_or("").rfind("127.", 0) == 0;
    });
    EXPECT_TRUE(loopback);
}
