#include "proc/ProcDir.h"
#include "samplers/NetTopReport.h"
#include "samplers/SockDiag.h"
#include "samplers/SocketOwners.h"
#include "samplers/SocketTable.h"
#include "samplers/TcpBytesSampler.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sched.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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
        entry({.state = state, .inode = inode, .infoSize = infoSize, .info = info});
    }
    struct Entry {
        std::uint32_t seq = 0;
        std::uint8_t family = AF_INET;
        std::uint8_t state = 1;
        std::uint32_t inode = 0;
        std::uint32_t cookie = 0;
        std::optional<std::size_t> infoSize = sizeof(tcp_info);
        tcp_info info{};
        // Addresses as the kernel gives them: network order, an IPv4 address in the first word alone.
        std::array<std::uint32_t, 4> source{};
        std::array<std::uint32_t, 4> destination{};
    };
    void entry(const Entry &e)
    {
        const std::size_t start = bytes.size();
        nlmsghdr header{};
        header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        header.nlmsg_seq = e.seq;
        put(header);
        inet_diag_msg msg{};
        msg.idiag_family = e.family;
        msg.idiag_state = e.state;
        msg.idiag_inode = e.inode;
        msg.id.idiag_cookie[0] = e.cookie;
        std::copy(e.source.begin(), e.source.end(), msg.id.idiag_src);
        std::copy(e.destination.begin(), e.destination.end(), msg.id.idiag_dst);
        put(msg);
        pad();
        if (e.infoSize) {
            rtattr attr{};
            attr.rta_type = INET_DIAG_INFO;
            attr.rta_len = static_cast<unsigned short>(sizeof attr + *e.infoSize);
            put(attr);
            put(e.info, *e.infoSize);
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

    explicit Loopback(int family = AF_INET)
    {
        server = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage addr{};
        socklen_t len = 0;
        if (family == AF_INET6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&addr);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        const socklen_t size = len;
        if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&addr), size) != 0 || ::listen(server, 1) != 0 ||
            ::getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr *>(&addr), size) != 0)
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

    // Waits until both ends have everything they sent acknowledged, in the given states.
    void settle(std::uint8_t clientState, std::uint8_t acceptedState) const
    {
        const auto settledAt = [](int fd, std::uint8_t state) {
            tcp_info info{};
            socklen_t len = sizeof info;
            return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == state &&
                   info.tcpi_unacked == 0;
        };
        test::pollFor([&] { return settledAt(client, clientState) && settledAt(accepted, acceptedState); });
    }
    // The same, then one dump.
    TcpBytesByInode settled(std::uint8_t clientState, std::uint8_t acceptedState) const
    {
        settle(clientState, acceptedState);
        return SockDiag::tcpBytes().value_or(TcpBytesByInode{});
    }
    std::vector<std::uint64_t> inodes() const { return {inode(server), inode(client), inode(accepted)}; }
};

constexpr std::uint8_t established = 1, finWait2 = 5, closeWait = 8;

} // namespace

TEST(SockDiag, countsTheDataOfALiveConnectionExactly)
{
    {
        Loopback nothing;
        ASSERT_TRUE(nothing.ok());
        const auto bytes = nothing.settled(established, established);
        EXPECT_EQ(bytes.at(Loopback::inode(nothing.client)), (TcpBytes{0, 0, true})) << "the SYN is no data";
        EXPECT_EQ(bytes.at(Loopback::inode(nothing.accepted)), (TcpBytes{0, 0, true}));
    }

    Loopback link;
    ASSERT_TRUE(link.ok());
    const std::size_t out = 3 * 1024 * 1024 + 7, back = 12345;
    ASSERT_TRUE(Loopback::transfer(link.client, link.accepted, out));
    ASSERT_TRUE(Loopback::transfer(link.accepted, link.client, back));
    auto bytes = link.settled(established, established);
    EXPECT_EQ(bytes.at(Loopback::inode(link.client)), (TcpBytes{back, out, true}));
    EXPECT_EQ(bytes.at(Loopback::inode(link.accepted)), (TcpBytes{out, back, true}));

    // The FIN is no data either, on the side that sent it nor on the side that took it in.
    ASSERT_EQ(::shutdown(link.client, SHUT_WR), 0);
    bytes = link.settled(finWait2, closeWait);
    EXPECT_EQ(bytes.at(Loopback::inode(link.client)), (TcpBytes{back, out, true}));
    EXPECT_EQ(bytes.at(Loopback::inode(link.accepted)), (TcpBytes{out, back, true}));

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

// On this machine's /proc, a table kept from run to run sees a process started since the last run, and the socket it
// made, at the next run: starting it moved the kernel's task marks.
TEST(SocketOwners, aKeptTableFindsTheSocketOfAProcessStartedSinceTheLastRun)
{
    SocketTable table{FsRoot()};
    SocketOwnerMemory memory;
    const std::string boot = SocketOwners::bootId(FsRoot());
    SocketOwners::find(table, {}, memory, 1000, boot);
    SocketOwners::find(table, {}, memory, 2000, boot);

    int report[2], hold[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after a fork: a listener, its inode to the parent, then wait for the end.
        ::close(report[0]);
        ::close(hold[1]);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        struct stat st {};
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
            ::fstat(fd, &st) != 0)
            ::_exit(1);
        const std::uint64_t inode = st.st_ino;
        char c = 0;
        if (::write(report[1], &inode, sizeof inode) != sizeof inode || ::read(hold[0], &c, 1) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    std::uint64_t inode = 0;
    const bool reported = ::read(report[0], &inode, sizeof inode) == sizeof inode;
    const auto owners = reported ? SocketOwners::find(table, {inode}, memory, 3000, boot) : SocketOwners{};
    const bool listed = table.listedLast();
    // The holder's stat, read at every run, stays open from the run after the one that found it.
    const int kept = ProcDir::keptFileCount();
    const auto again = reported ? SocketOwners::find(table, {inode}, memory, 4000, boot) : SocketOwners{};
    const int keptAgain = ProcDir::keptFileCount();
    ::close(hold[1]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(reported);
    EXPECT_TRUE(listed);
    ASSERT_TRUE(owners.pidOfInode.contains(inode));
    EXPECT_EQ(owners.pidOfInode.at(inode), child);
    EXPECT_EQ(again.pidOfInode, owners.pidOfInode);
    EXPECT_EQ(keptAgain, kept + 1);

    // Once it has ended its file is given up.
    EXPECT_TRUE(SocketOwners::find(table, {inode}, memory, 5000, boot).pidOfInode.empty());
    EXPECT_EQ(ProcDir::keptFileCount(), kept);
}

// A look through every process passes over one that held no socket asked for at its last look and has not run since:
// its descriptors are as they were. One that has run is looked into again. The child here shares the test's table of
// descriptors, so a socket the test makes is the child's too without the child running: which of the two the look
// names shows whether it looked into the child.
TEST(SocketOwners, aFullLookPassesOverAProcessThatHasNotRunSinceItsLastLook)
{
    int wake[2], ack[2];
    ASSERT_EQ(::pipe2(wake, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(ack, O_CLOEXEC), 0);
    // Two clock ticks on, the child's start time is later than the test's, however quickly the test got here.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000 / std::max(1L, ::sysconf(_SC_CLK_TCK))));
    clone_args args{};
    args.flags = CLONE_FILES;
    args.exit_signal = SIGCHLD;
    const long cloned = ::syscall(SYS_clone3, &args, sizeof args);
    ASSERT_GE(cloned, 0);
    if (cloned == 0) {
        // Only calls that are safe after a fork: answer each byte, until the test ends it.
        char c = 0;
        while (::read(wake[0], &c, 1) == 1 && ::write(ack[1], &c, 1) == 1) {
        }
        ::_exit(0);
    }
    const pid_t child = static_cast<pid_t>(cloned);
    const auto asleep = [child] {
        return test::pollFor([child] {
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto close = text.rfind(')');
            return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
        });
    };
    const auto wakeAndWait = [&] {
        char c = 'x';
        return ::write(wake[1], &c, 1) == 1 && ::read(ack[0], &c, 1) == 1 && asleep();
    };

    SocketTable table{FsRoot()};
    SocketOwnerMemory memory;
    const auto rememberedIdle = [&] {
        return std::any_of(memory.idle.begin(), memory.idle.end(),
                           [child](const SocketOwnerMemory::Idle &idle) { return idle.process.first == child; });
    };
    const std::string boot = SocketOwners::bootId(FsRoot());
    std::int64_t now = 1000;
    const bool slept = asleep();
    SocketOwners::find(table, {}, memory, now, boot);
    const bool remembered = rememberedIdle();

    int pair[2] = {-1, -1};
    struct stat st {};
    const bool made = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0 && ::fstat(pair[0], &st) == 0;
    const std::unordered_set<std::uint64_t> inodes{st.st_ino};
    const auto passedOver = SocketOwners::find(table, inodes, memory, now += SocketOwners::fullWalkEveryMs, boot);
    const bool woken = wakeAndWait();
    const auto lookedInto = SocketOwners::find(table, inodes, memory, now += SocketOwners::fullWalkEveryMs, boot);
    const bool stillRemembered = rememberedIdle();

    ::kill(child, SIGKILL); // first: it shares the descriptors closed below
    ::waitpid(child, nullptr, 0);
    for (const int fd : {wake[0], wake[1], ack[0], ack[1], pair[0], pair[1]})
        ::close(fd);
    ASSERT_TRUE(slept && made && woken);
    EXPECT_TRUE(remembered) << "held nothing asked for, with its processor time";
    using Owners = std::unordered_map<std::uint64_t, std::int32_t>;
    EXPECT_EQ(passedOver.pidOfInode, (Owners{{st.st_ino, ::getpid()}})) << "idle since: passed over";
    EXPECT_EQ(lookedInto.pidOfInode, (Owners{{st.st_ino, child}}))
        << "it ran: looked into, and it started after the test";
    EXPECT_FALSE(stillRemembered) << "it holds a socket asked for now";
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

// The interfaces' figures leave the loopback interface out, and so do the processes': a socket whose traffic stays
// on the machine counts for nobody.
TEST(NetTopReport, leavesOutSocketsOnTheLoopbackInterface)
{
    using Address = std::array<std::uint32_t, 4>;
    const auto v4 = [](const char *text) {
        in_addr a{};
        EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
        return Address{a.s_addr, 0, 0, 0};
    };
    const auto v6 = [](const char *text) {
        in6_addr a{};
        EXPECT_EQ(::inet_pton(AF_INET6, text, &a), 1) << text;
        Address out{};
        std::memcpy(out.data(), &a, sizeof a);
        return out;
    };
    struct Case {
        const char *what;
        std::uint8_t family;
        Address source;
        Address destination;
        bool loopback;
    };
    const std::vector<Case> cases{
        {"eth0, out to another host", AF_INET, v4("192.0.2.10"), v4("198.51.100.7"), false},
        {"lo, a download from 127.0.0.1", AF_INET, v4("127.0.0.1"), v4("127.0.0.1"), true},
        {"lo, another loopback address", AF_INET, v4("127.0.0.1"), v4("127.0.1.1"), true},
        {"lo, to the machine's own eth0 address", AF_INET, v4("192.0.2.10"), v4("192.0.2.10"), true},
        {"a listener on every address", AF_INET, v4("0.0.0.0"), v4("0.0.0.0"), false},
        {"lo, IPv6", AF_INET6, v6("::1"), v6("::1"), true},
        {"eth0, IPv6", AF_INET6, v6("2001:db8::5"), v6("2001:db8:1::9"), false},
        {"lo, IPv4 mapped into IPv6", AF_INET6, v6("::ffff:127.0.0.1"), v6("::ffff:127.0.0.1"), true},
        {"eth0, IPv4 mapped into IPv6", AF_INET6, v6("::ffff:192.0.2.10"), v6("::ffff:198.51.100.7"), false},
    };
    DumpBuilder dump;
    SocketOwners owners;
    std::uint64_t outside = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        DumpBuilder::Entry e{.family = cases[i].family, .inode = std::uint32_t(100 + i)};
        e.info.tcpi_bytes_received = e.info.tcpi_bytes_acked = e.info.tcpi_bytes_sent = 1000u << i;
        e.source = cases[i].source;
        e.destination = cases[i].destination;
        dump.entry(e);
        owners.pidOfInode[100 + i] = 4242;
        if (!cases[i].loopback)
            outside += 1000u << i;
    }
    owners.comm[4242] = "server";
    TcpBytesByInode out;
    ASSERT_EQ(SockDiag::parse(dump.bytes.data(), dump.bytes.size(), out), SockDiag::Batch::more);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(out.contains(100 + i)) << cases[i].what;
        EXPECT_EQ(out.at(100 + i).loopback, cases[i].loopback) << cases[i].what;
    }
    EXPECT_EQ(NetTopReport::lines(out, owners), (std::vector<NetTopLine>{{4242, "server", outside, outside}}));

    // A process with only loopback sockets has no line at all, as it has no traffic on any interface.
    owners.pidOfInode = {{101, 5151}};
    EXPECT_TRUE(NetTopReport::lines(out, owners).empty());
}

// A dump lists time-wait, half-open and bound-only sockets too; only the full sockets in the kernel's lookup tables
// can be asked for again, and only they are in its counts of sockets in use.
TEST(SockDiag, remembersTheFullSocketsOfTheLookupTables)
{
    struct Case {
        const char *what;
        DumpBuilder::Entry entry;
        bool hashed;
    };
    const Case cases[] = {
        {"connection", {.state = 1, .inode = 11, .cookie = 1}, true},
        {"IPv6 listener", {.family = AF_INET6, .state = 10, .inode = 12, .cookie = 2}, true},
        {"closing, no process left", {.state = 9, .inode = 0, .cookie = 3}, true},
        {"fast-open child", {.state = 3, .inode = 13, .cookie = 4}, true},
        {"half-open", {.state = 3, .cookie = 5, .infoSize = std::nullopt}, false},
        {"time-wait", {.state = 6, .cookie = 6, .infoSize = std::nullopt}, false},
        {"bound only", {.state = 13, .inode = 14, .cookie = 7}, false},
        {"closed", {.state = 7, .inode = 15, .cookie = 8}, false},
    };
    for (const Case &c : cases) {
        DumpBuilder dump;
        dump.entry(c.entry);
        TcpBytesByInode out;
        std::vector<TcpSocketKey> hashed;
        ASSERT_EQ(SockDiag::parse(dump.bytes.data(), dump.bytes.size(), out, &hashed), SockDiag::Batch::more) << c.what;
        ASSERT_EQ(hashed.size(), c.hashed ? 1u : 0u) << c.what;
        if (c.hashed) {
            EXPECT_EQ(hashed[0].family, c.entry.family) << c.what;
            EXPECT_EQ(hashed[0].id.idiag_cookie[0], c.entry.cookie) << c.what;
        }
        EXPECT_EQ(out.contains(c.entry.inode), c.entry.inode != 0) << c.what << ": listed as before";
    }
}

TEST(SockDiag, takesOnlyAnswersThatAreTheSameFullSocket)
{
    std::vector<TcpSocketKey> asked(2);
    asked[0].id.idiag_cookie[0] = 70;
    asked[1].id.idiag_cookie[0] = 71;
    tcp_info info{};
    info.tcpi_bytes_received = 5;
    info.tcpi_bytes_acked = info.tcpi_bytes_sent = 9;

    {
        DumpBuilder both;
        both.entry({.seq = 11, .inode = 31, .cookie = 71, .info = info});
        both.entry({.seq = 10, .state = 9, .inode = 0, .cookie = 70}); // its process closed it since
        std::vector<bool> answered(2);
        TcpBytesByInode out;
        EXPECT_TRUE(SockDiag::parseAnswers(both.bytes.data(), both.bytes.size(), asked, 10, answered, out));
        EXPECT_EQ(answered, (std::vector<bool>{true, true}));
        EXPECT_EQ(out, (TcpBytesByInode{{31, {5, 9}}}));
    }

    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    const auto one = [&](const char *what, DumpBuilder::Entry e) {
        DumpBuilder d;
        d.entry(e);
        cases.push_back({what, d.bytes});
    };
    one("time-wait in its place", {.seq = 10, .state = 6, .cookie = 70, .infoSize = std::nullopt});
    one("no counters", {.seq = 10, .inode = 30, .cookie = 70, .infoSize = std::nullopt});
    one("another socket of a shared port", {.seq = 10, .state = 10, .inode = 30, .cookie = 99});
    one("an answer to nothing asked", {.seq = 12, .inode = 30, .cookie = 70});
    one("an answer from before", {.seq = 9, .inode = 30, .cookie = 70});
    {
        DumpBuilder d;
        d.control(NLMSG_ERROR);
        cases.push_back({"gone", d.bytes});
    }
    {
        DumpBuilder d;
        d.entry({.seq = 10, .inode = 30, .cookie = 70});
        d.entry({.seq = 10, .inode = 30, .cookie = 70});
        cases.push_back({"answered twice", d.bytes});
    }
    {
        DumpBuilder d;
        d.entry({.seq = 10, .inode = 30, .cookie = 70});
        const std::uint32_t tooLong = static_cast<std::uint32_t>(d.bytes.size() + 4);
        std::memcpy(d.bytes.data(), &tooLong, sizeof tooLong);
        cases.push_back({"length past the buffer", d.bytes});
    }
    cases.push_back({"empty", {}});
    for (const Case &c : cases) {
        std::vector<bool> answered(2);
        TcpBytesByInode out;
        EXPECT_FALSE(SockDiag::parseAnswers(c.bytes.data(), c.bytes.size(), asked, 10, answered, out)) << c.what;
    }
}

namespace {

struct Folder {
    std::string path;

    Folder()
    {
        char made[] = "/tmp/corvint-sockstat-XXXXXX";
        path = ::mkdtemp(made) ? made : "/nonexistent";
        std::filesystem::create_directories(path + "/proc/net");
    }
    ~Folder() { std::filesystem::remove_all(path); }
    void write(const char *name, const std::optional<std::string> &text) const
    {
        const std::string file = path + "/proc/net/" + name;
        if (text)
            std::ofstream(file) << *text;
        else
            std::filesystem::remove(file);
    }
};

using Way = TcpBytesSampler::Way;

// A listening socket of its own, on a port of the kernel's choosing.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    Listener()
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// A caller that asks again and again keeps one diagnostics socket; a request that fails gives it up, so that no answer
// left over from it is read as the next one's, and the next request makes a new one.
TEST(SockDiag, keepsItsSocketUntilARequestFails)
{
    const auto isDiag = [](int fd) {
        int domain = 0, protocol = 0;
        socklen_t len = sizeof domain;
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0)
            return false;
        len = sizeof protocol;
        return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) == 0 && domain == AF_NETLINK &&
               protocol == NETLINK_SOCK_DIAG;
    };
    int kept = -1;
    ASSERT_TRUE(SockDiag::tcpDump(kept).has_value());
    ASSERT_TRUE(isDiag(kept));
    const std::uint64_t first = Loopback::inode(kept);
    auto listener = std::make_unique<Listener>();
    ASSERT_GE(listener->fd, 0);
    const auto dump = SockDiag::tcpDump(kept);
    ASSERT_TRUE(dump.has_value());
    EXPECT_TRUE(dump->bytes.contains(Loopback::inode(listener->fd)));
    EXPECT_EQ(Loopback::inode(kept), first) << "the same socket again";

    // The listener is gone: its lookup fails, while those of the other sockets may have been answered.
    listener.reset();
    EXPECT_FALSE(SockDiag::lookUp(dump->hashed, kept).has_value());
    EXPECT_EQ(kept, -1);
    ASSERT_TRUE(SockDiag::tcpDump(kept).has_value());
    EXPECT_TRUE(isDiag(kept)) << "a new one";

    // A descriptor that is no diagnostics socket fails the first request; the dump still comes, through a new one.
    SockDiag::closeKept(kept);
    kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    EXPECT_TRUE(SockDiag::tcpDump(kept).has_value());
    EXPECT_TRUE(isDiag(kept));
    SockDiag::closeKept(kept);
    EXPECT_EQ(kept, -1);
}

TEST(TcpBytesSampler, readsTheKernelsSocketCountsOrNothing)
{
    const std::string v4 = "sockets: used 43\n"
                           "TCP: inuse 7 orphan 0 tw 2 alloc 9 mem 240\n"
                           "UDP: inuse 1 mem 0\n";
    struct Case {
        const char *what;
        std::optional<std::string> sockstat, sockstat6;
        std::optional<TcpBytesSampler::Counts> expected;
    };
    const Case cases[] = {
        {"both", v4, "TCP6: inuse 3\nUDP6: inuse 0\n", TcpBytesSampler::Counts{7, 3, 9}},
        {"no IPv6", v4, std::nullopt, TcpBytesSampler::Counts{7, 0, 9}},
        {"no sockstat", std::nullopt, "TCP6: inuse 3\n", std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"no TCP line", "sockets: used 43\nUDP: inuse 1 mem 0\n", std::nullopt, std::nullopt},
        {"not a number", "TCP: inuse 7x orphan 0 tw 2 alloc 9 mem 240\n", std::nullopt, std::nullopt},
        {"negative", "TCP: inuse -1 orphan 0 tw 2 alloc 9 mem 240\n", std::nullopt, std::nullopt},
        {"no alloc", "TCP: inuse 7 orphan 0 tw 2\n", std::nullopt, std::nullopt},
        {"torn", "TCP: inuse", std::nullopt, std::nullopt},
        {"IPv6 line missing", v4, "UDP6: inuse 0\n", std::nullopt},
        {"IPv6 value missing", v4, "TCP6: inuse \n", std::nullopt},
    };
    for (const Case &c : cases) {
        Folder folder;
        folder.write("sockstat", c.sockstat);
        folder.write("sockstat6", c.sockstat6);
        EXPECT_EQ(TcpBytesSampler::Counts::read(FsRoot(folder.path)), c.expected) << c.what;

        if (!c.expected) {
            // Without counts every sample is a whole dump, and still a sample.
            TcpBytesSampler sampler{FsRoot(folder.path)};
            for (std::int64_t now : {1000, 2000, 3000}) {
                EXPECT_TRUE(sampler.sample(now).has_value()) << c.what;
                EXPECT_EQ(sampler.lastWay(), Way::dump) << c.what;
            }
        }
    }
}

// Other processes may open and close sockets while these tests run: they look at their own sockets, and expect the
// shortcut only after a few tries when the machine's counts keep moving.
TEST(TcpBytesSampler, whileNoSocketCameOrWentAsksForEachAndCountsAsADump)
{
    std::vector<std::unique_ptr<Loopback>> links;
    links.push_back(std::make_unique<Loopback>(AF_INET));
    ASSERT_TRUE(links.back()->ok());
    if (auto v6 = std::make_unique<Loopback>(AF_INET6); v6->ok())
        links.push_back(std::move(v6));

    TcpBytesSampler sampler;
    std::int64_t now = 1000;
    std::uint64_t sent = 0;
    bool shortcut = false;
    for (int attempt = 0; attempt < 10 && !shortcut; ++attempt) {
        ASSERT_TRUE(sampler.sample(now += 1000).has_value());
        // New bytes since that sample, both ways.
        sent += 1000 + attempt;
        for (const auto &link : links) {
            ASSERT_TRUE(Loopback::transfer(link->client, link->accepted, 1000 + attempt));
            ASSERT_TRUE(Loopback::transfer(link->accepted, link->client, 1000 + attempt));
            link->settle(established, established);
        }
        const auto bytes = sampler.sample(now += 1000);
        ASSERT_TRUE(bytes.has_value());
        shortcut = sampler.lastWay() == Way::shortcut;
        const auto dump = SockDiag::tcpBytes();
        ASSERT_TRUE(dump.has_value());
        for (const auto &link : links)
            for (const std::uint64_t inode : link->inodes()) {
                ASSERT_TRUE(bytes->contains(inode)) << attempt;
                EXPECT_EQ(bytes->at(inode), dump->at(inode)) << attempt;
            }
        for (const auto &link : links) {
            EXPECT_EQ(bytes->at(Loopback::inode(link->client)), (TcpBytes{sent, sent, true}));
            EXPECT_EQ(bytes->at(Loopback::inode(link->server)), (TcpBytes{0, 0, true}));
        }
    }
    EXPECT_TRUE(shortcut) << "ten samples in a row found the machine's sockets changed";
}

TEST(TcpBytesSampler, seesSocketsComeAndGo)
{
    TcpBytesSampler sampler;
    std::int64_t now = 1000;
    auto first = std::make_unique<Loopback>();
    ASSERT_TRUE(first->ok());
    ASSERT_TRUE(sampler.sample(now += 1000).has_value());

    Loopback second;
    ASSERT_TRUE(second.ok());
    auto bytes = sampler.sample(now += 1000);
    ASSERT_TRUE(bytes.has_value());
    for (const std::uint64_t inode : second.inodes())
        EXPECT_TRUE(bytes->contains(inode)) << "a new connection and its listener";
    EXPECT_NE(sampler.lastWay(), Way::shortcut);

    const auto gone = first->inodes();
    first.reset();
    bytes = sampler.sample(now += 1000);
    ASSERT_TRUE(bytes.has_value());
    for (const std::uint64_t inode : gone)
        EXPECT_FALSE(bytes->contains(inode)) << "a closed connection and its listener";

    // One listener goes and another comes: the counts may well hold, but the one that went can't be found.
    auto before = std::make_unique<Listener>();
    ASSERT_GE(before->fd, 0);
    ASSERT_TRUE(sampler.sample(now += 1000).has_value());
    const std::uint64_t left = Loopback::inode(before->fd);
    before.reset();
    Listener after;
    ASSERT_GE(after.fd, 0);
    bytes = sampler.sample(now += 1000);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->contains(Loopback::inode(after.fd)));
    EXPECT_FALSE(bytes->contains(left));
    EXPECT_NE(sampler.lastWay(), Way::shortcut);
}

TEST(TcpBytesSampler, dumpsAtLeastEveryTwentySeconds)
{
    Loopback link;
    ASSERT_TRUE(link.ok());
    TcpBytesSampler sampler;
    ASSERT_TRUE(sampler.sample(1000).has_value());
    EXPECT_EQ(sampler.lastWay(), Way::dump) << "the first";
    ASSERT_TRUE(sampler.sample(1000 + TcpBytesSampler::dumpEveryMs).has_value());
    EXPECT_EQ(sampler.lastWay(), Way::dump);
    ASSERT_TRUE(sampler.sample(500).has_value());
    EXPECT_EQ(sampler.lastWay(), Way::dump) << "a clock that went back";
}
