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

#include <cstring>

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
        const std::size_t start = bytes.size();
        nlmsghdr header{};
        header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        put(header);
        inet_diag_msg msg{};
        msg.idiag_family = AF_INET;
        msg.idiag_inode = inode;
        put(msg);
        pad();
        if (infoSize) {
            rtattr attr{};
            attr.rta_type = INET_DIAG_INFO;
            attr.rta_len = static_cast<unsigned short>(sizeof attr + *infoSize);
            put(attr);
            tcp_info info{};
            info.tcpi_bytes_received = received;
            info.tcpi_bytes_acked = acked;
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

TEST(SockDiag, countsTheBytesOfALiveConnection)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);

    const std::vector<char> payload(50000, 'x');
    ASSERT_EQ(::send(client, payload.data(), payload.size(), 0), static_cast<ssize_t>(payload.size()));
    std::vector<char> in(payload.size());
    std::size_t got = 0;
    while (got < in.size()) {
        const ssize_t n = ::recv(accepted, in.data() + got, in.size() - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }

    const auto bytes = SockDiag::tcpBytes();
    ASSERT_TRUE(bytes.has_value());
    struct stat clientStat {};
    struct stat acceptedStat {};
    ASSERT_EQ(::fstat(client, &clientStat), 0);
    ASSERT_EQ(::fstat(accepted, &acceptedStat), 0);
    ASSERT_TRUE(bytes->contains(clientStat.st_ino));
    ASSERT_TRUE(bytes->contains(acceptedStat.st_ino));
    EXPECT_GE(bytes->at(clientStat.st_ino).acked, payload.size());
    EXPECT_GE(bytes->at(acceptedStat.st_ino).received, payload.size());

    // The same sockets, found through our own /proc/<pid>/fd.
    const SocketOwners owners = SocketOwners::find(FsRoot(), {clientStat.st_ino, acceptedStat.st_ino});
    EXPECT_EQ(owners.pidOfInode.at(clientStat.st_ino), getpid());
    EXPECT_EQ(owners.pidOfInode.at(acceptedStat.st_ino), getpid());

    ::close(accepted);
    ::close(client);
    ::close(server);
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
