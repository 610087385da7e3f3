#include "samplers/NetTopReport.h"
#include "samplers/SockDiag.h"
#include "samplers/SocketOwners.h"

#include <gtest/gtest.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

using namespace corvint;
using namespace corvint::tools;

namespace {

// Builds sock_diag answers the way the kernel lays them out.
struct DumpBuilder {
    std::vector<unsigned char> bytes;

    void pad()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    template <typename T> void put(const T &value, std::size_t size = sizeof(T))
    {
        const auto *p = reinterpret_cast<const unsigned char *>(&value);
        bytes.insert(bytes.end(), p, p + size);
    }
    void socket(std::uint32_t inode, std::optional<std::size_t> infoSize, std::uint64_t received = 0,
                std::uint64_t acked = 0)
    {
        tcp_info info{};
        info.tcpi_bytes_received = received;
        info.tcpi_bytes_acked = acked;
        info.tcpi_bytes_sent = acked; // all of it data, all acknowledged
        socket(inode, infoSize, info);
    }
    void socket(std::uint32_t inode, std::optional<std::size_t> infoSize, const tcp_info &info, std::uint8_t state = 1)
    {
        const std::size_t start = bytes.size();
        nlmsghdr header{};
        header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        put(header);
        inet_diag_msg msg{};
        msg.idiag_family = AF_INET;
        msg.idiag_state = state;
        msg.idiag_inode = inode;
        put(msg);
        pad();
        if (infoSize) {
            rtattr attr{};
            attr.rta_type = INET_DIAG_INFO;
            attr.rta_len = static_cast<unsigned short>(sizeof attr + *infoSize);
            put(attr);
            put(info, *infoSize);
            pad();
        }
        const auto length = static_cast<std::uint32_t>(bytes.size() - start);
        std::memcpy(bytes.data() + start, &length, sizeof length);
    }
    void control(std::uint16_t type)
    {
        nlmsghdr header{};
        header.nlmsg_len = sizeof header + sizeof(int);
        header.nlmsg_type = type;
        put(header);
        put(0);
    }
};

} // namespace

TEST(SockDiag, parsesADumpAnswer)
{
    DumpBuilder dump;
    dump.socket(11, sizeof(tcp_info), 1000, 2000);
    dump.socket(0, sizeof(tcp_info), 5, 5);                          // time-wait: no inode
    dump.socket(12, std::nullopt);                                   // no info attribute
    dump.socket(13, offsetof(tcp_info, tcpi_bytes_acked) + 8, 7, 8); // older kernel: acked only
    dump.socket(14, offsetof(tcp_info, tcpi_bytes_received) + 8, 30, 40);
    TcpBytesByInode out;
    EXPECT_EQ(SockDiag::parse(dump.bytes.data(), dump.bytes.size(), out), SockDiag::Batch::more);
    EXPECT_EQ(out, (TcpBytesByInode{{11, {1000, 2000}}, {12, {0, 0}}, {13, {0, 8}}, {14, {30, 40}}}));

    // The older request form answers with its own message type.
    DumpBuilder older;
    older.socket(16, sizeof(tcp_info), 3, 4);
    const std::uint16_t olderType = TCPDIAG_GETSOCK;
    std::memcpy(older.bytes.data() + offsetof(nlmsghdr, nlmsg_type), &olderType, sizeof olderType);
    out.clear();
    EXPECT_EQ(SockDiag::parse(older.bytes.data(), older.bytes.size(), out), SockDiag::Batch::more);
    EXPECT_EQ(out, (TcpBytesByInode{{16, {3, 4}}}));

    dump.control(NLMSG_DONE);
    dump.socket(15, sizeof(tcp_info), 1, 1);
    out.clear();
    EXPECT_EQ(SockDiag::parse(dump.bytes.data(), dump.bytes.size(), out), SockDiag::Batch::done);
    EXPECT_FALSE(out.contains(15)) << "nothing after the end of the dump";
}

// The counters follow sequence numbers, where the SYN and the FIN take one each; only data counts.
TEST(SockDiag, countsDataBytesWithoutTheSynAndTheFin)
{
    struct Case {
        const char *what;
        std::uint8_t state;
        std::uint64_t received, acked, sent, retrans;
        TcpBytes expected;
    };
    const Case cases[] = {
        {"opened here, nothing sent", 1, 0, 1, 0, 0, {0, 0}},
        {"opened here, all acknowledged", 1, 300, 1001, 1000, 0, {300, 1000}},
        {"opened here, retransmitted", 1, 0, 1001, 1400, 400, {0, 1000}},
        {"write side shut and acknowledged", 5, 300, 1002, 1000, 0, {300, 1000}},
        {"peer's FIN received", 8, 1001, 300, 300, 0, {1000, 300}},
        {"both FINs, ours not acknowledged yet", 11, 301, 1001, 1000, 0, {300, 1000}},
        {"peer's FIN only, ours in flight", 9, 1, 0, 0, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        tcp_info info{};
        info.tcpi_bytes_received = c.received;
        info.tcpi_bytes_acked = c.acked;
        info.tcpi_bytes_sent = c.sent;
        info.tcpi_bytes_retrans = c.retrans;
        DumpBuilder dump;
        dump.socket(21, sizeof info, info, c.state);
        TcpBytesByInode out;
        ASSERT_EQ(SockDiag::parse(dump.bytes.data(), dump.bytes.size(), out), SockDiag::Batch::more) << c.what;
        EXPECT_EQ(out.at(21), c.expected) << c.what;
    }
}

TEST(SockDiag, malformedAnswersAreRefusedWithoutReadingPastThem)
{
    DumpBuilder good;
    good.socket(11, sizeof(tcp_info), 1, 2);

    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    {
        DumpBuilder d;
        d.control(NLMSG_ERROR);
        cases.push_back({"error message", d.bytes});
    }
    {
        auto b = good.bytes;
        const std::uint32_t tooLong = static_cast<std::uint32_t>(b.size() + 4);
        std::memcpy(b.data(), &tooLong, sizeof tooLong);
        cases.push_back({"length past the buffer", b});
    }
    {
        auto b = good.bytes;
        const std::uint32_t tooShort = 4;
        std::memcpy(b.data(), &tooShort, sizeof tooShort);
        cases.push_back({"length shorter than a header", b});
    }
    {
        DumpBuilder d;
        d.socket(11, std::nullopt);
        d.bytes.resize(sizeof(nlmsghdr) + 8);
        const std::uint32_t length = static_cast<std::uint32_t>(d.bytes.size());
        std::memcpy(d.bytes.data(), &length, sizeof length);
        cases.push_back({"message shorter than a socket record", d.bytes});
    }
    {
        auto b = good.bytes;
        // The attribute's length field sits right after the aligned socket record.
        const std::size_t at = NLMSG_ALIGN(sizeof(nlmsghdr)) + NLMSG_ALIGN(sizeof(inet_diag_msg));
        const unsigned short huge = 60000;
        std::memcpy(b.data() + at, &huge, sizeof huge);
        cases.push_back({"attribute past its message", b});
    }
    for (const Case &c : cases) {
        TcpBytesByInode out;
        EXPECT_EQ(SockDiag::parse(c.bytes.data(), c.bytes.size(), out), SockDiag::Batch::bad) << c.what;
    }
    TcpBytesByInode out;
    EXPECT_EQ(SockDiag::parse(good.bytes.data(), 7, out), SockDiag::Batch::more) << "a torn header is not read";
    EXPECT_TRUE(out.empty());
}

namespace {

// A loopback connection: the connecting end, the accepted end and the listener.
struct Loopback {
    int server = -1, client = -1, accepted = -1;

    Loopback()
    {
        server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(server, 1) != 0 || ::getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return;
        accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Loopback()
    {
        for (const int fd : {accepted, client, server})
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return accepted >= 0; }

    static bool transfer(int from, int to, std::size_t size)
    {
        const std::vector<char> payload(size, 'x');
        std::vector<char> in(size);
        std::size_t sent = 0, got = 0;
        while (got < size) {
            if (sent < size) {
                const ssize_t n = ::send(from, payload.data() + sent, size - sent, MSG_DONTWAIT);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
            }
            const ssize_t n = ::recv(to, in.data() + got, size - got, MSG_DONTWAIT);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
        }
        return true;
    }

    static std::uint64_t inode(int fd)
    {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
    }

    // Waits until both ends have everything they sent acknowledged, in the given states, then takes one dump.
    TcpBytesByInode settled(std::uint8_t clientState, std::uint8_t acceptedState) const
    {
        const auto settledAt = [](int fd, std::uint8_t state) {
            tcp_info info{};
            socklen_t len = sizeof info;
            return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == state &&
                   info.tcpi_unacked == 0;
        };
        for (int i = 0; i < 500 && !(settledAt(client, clientState) && settledAt(accepted, acceptedState)); ++i)
            ::usleep(10'000);
        return SockDiag::tcpBytes().value_or(TcpBytesByInode{});
    }
};

constexpr std::uint8_t established = 1, finWait2 = 5, closeWait = 8;

} // namespace

TEST(SockDiag, countsTheDataOfALiveConnectionExactly)
{
    {
        Loopback nothing;
        ASSERT_TRUE(nothing.ok());
        const auto bytes = nothing.settled(established, established);
        EXPECT_EQ(bytes.at(Loopback::inode(nothing.client)), (TcpBytes{0, 0})) << "the SYN is no data";
        EXPECT_EQ(bytes.at(Loopback::inode(nothing.accepted)), (TcpBytes{0, 0}));
    }

    Loopback link;
    ASSERT_TRUE(link.ok());
    const std::size_t out = 3 * 1024 * 1024 + 7, back = 12345;
    ASSERT_TRUE(Loopback::transfer(link.client, link.accepted, out));
    ASSERT_TRUE(Loopback::transfer(link.accepted, link.client, back));
    auto bytes = link.settled(established, established);
    EXPECT_EQ(bytes.at(Loopback::inode(link.client)), (TcpBytes{back, out}));
    EXPECT_EQ(bytes.at(Loopback::inode(link.accepted)), (TcpBytes{out, back}));

    // The FIN is no data either, on the side that sent it nor on the side that took it in.
    ASSERT_EQ(::shutdown(link.client, SHUT_WR), 0);
    bytes = link.settled(finWait2, closeWait);
    EXPECT_EQ(bytes.at(Loopback::inode(link.client)), (TcpBytes{back, out}));
    EXPECT_EQ(bytes.at(Loopback::inode(link.accepted)), (TcpBytes{out, back}));

    // The same sockets, found through our own /proc/<pid>/fd.
    const SocketOwners owners =
        SocketOwners::find(FsRoot(), {Loopback::inode(link.client), Loopback::inode(link.accepted)});
    EXPECT_EQ(owners.pidOfInode.at(Loopback::inode(link.client)), getpid());
    EXPECT_EQ(owners.pidOfInode.at(Loopback::inode(link.accepted)), getpid());
}

// One dump gives the sockets of both families.
TEST(SockDiag, countsIPv6ConnectionsToo)
{
    const int server = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof addr;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (server >= 0)
            ::close(server);
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    const char payload[] = "over IPv6";
    ASSERT_EQ(::send(client, payload, sizeof payload, 0), static_cast<ssize_t>(sizeof payload));
    char in[sizeof payload];
    ASSERT_EQ(::recv(accepted, in, sizeof in, MSG_WAITALL), static_cast<ssize_t>(sizeof in));

    const auto bytes = SockDiag::tcpBytes();
    ASSERT_TRUE(bytes.has_value());
    struct stat acceptedStat {};
    struct stat serverStat {};
    ASSERT_EQ(::fstat(accepted, &acceptedStat), 0);
    ASSERT_EQ(::fstat(server, &serverStat), 0);
    ASSERT_TRUE(bytes->contains(acceptedStat.st_ino));
    EXPECT_EQ(bytes->at(acceptedStat.st_ino).received, sizeof payload);
    EXPECT_TRUE(bytes->contains(serverStat.st_ino)) << "a listening socket";
    ::close(accepted);
    ::close(client);
    ::close(server);
}

TEST(SocketOwners, mapsSocketLinksToProcesses)
{
    const SocketOwners owners = SocketOwners::find(FsRoot(CORVINT_FIXTURES "/toolproc"), {1001, 1002, 1004, 5555});
    // 1002 is held by 300 and by 301, which started later; 9999 was not asked for; 5555 is nobody's.
    EXPECT_EQ(owners.pidOfInode,
              (std::unordered_map<std::uint64_t, std::int32_t>{{1001, 300}, {1002, 301}, {1004, 301}}));
    EXPECT_EQ(owners.comm.at(300), "a) (b c");
    EXPECT_EQ(owners.comm.at(301), "worker,x");
    EXPECT_TRUE(SocketOwners::find(FsRoot(CORVINT_FIXTURES "/toolproc"), {}).pidOfInode.empty());

    for (const char *bad : {"socket:[]", "socket:[12", "socket:12]", "pipe:[12]", "socket:[1x]", "/dev/null"})
        EXPECT_EQ(SocketOwners::socketInode(bad), std::nullopt) << bad;
    EXPECT_EQ(SocketOwners::socketInode("socket:[18446744073709551615]"), 18446744073709551615u);
}

TEST(NetTopReport, sumsPerProcessInPidOrderWithSafeNames)
{
    SocketOwners owners;
    owners.pidOfInode = {{1, 300}, {2, 300}, {3, 12}, {4, 77}};
    owners.comm = {{300, "worker,x"}, {12, "line\nbreak"}, {77, "ok.name"}};
    const TcpBytesByInode bytes{{1, {10, 20}}, {2, {1, 2}}, {3, {5, 6}}, {4, {0, 0}}, {9, {100, 100}}};
    const auto lines = NetTopReport::lines(bytes, owners);
    EXPECT_EQ(lines,
              (std::vector<NetTopLine>{{12, "line\nbreak", 5, 6}, {77, "ok.name", 0, 0}, {300, "worker,x", 11, 22}}));
    EXPECT_EQ(NetTopReport::text(lines), ",bytes_in,bytes_out,\n"
                                         "line_break.12,5,6,\n"
                                         "ok.name.77,0,0,\n"
                                         "worker_x.300,11,22,\n");
    EXPECT_EQ(NetTopReport::text({}), ",bytes_in,bytes_out,\n");
}
