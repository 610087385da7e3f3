#include "samplers/SockDiag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace corvint::tools::SockDiag {

namespace {

constexpr std::size_t align4(std::size_t n)
{
    return (n + 3) & ~std::size_t(3);
}

constexpr std::size_t headerLength = align4(sizeof(nlmsghdr));

// The kernel's TCP states that follow a received FIN (idiag_state; <linux/tcp.h> leaves them out).
enum : std::uint8_t { timeWait = 6, closeWait = 8, lastAck = 9, closing = 11 };

bool finReceived(std::uint8_t state)
{
    return state == closeWait || state == lastAck || state == closing || state == timeWait;
}

// A tcp_info from an older kernel may be shorter; fields it lacks stay 0.
TcpBytes bytesFrom(const unsigned char *info, std::size_t size, std::uint8_t state)
{
    tcp_info ti{};
    std::memcpy(&ti, info, std::min(size, sizeof ti));
    const auto has = [size](std::size_t offset, std::size_t width) { return size >= offset + width; };
    TcpBytes b;
    if (has(offsetof(tcp_info, tcpi_bytes_acked), sizeof ti.tcpi_bytes_acked))
        b.acked = ti.tcpi_bytes_acked;
    if (has(offsetof(tcp_info, tcpi_bytes_received), sizeof ti.tcpi_bytes_received))
        b.received = ti.tcpi_bytes_received;
    // Both counters follow sequence numbers, and a SYN and a FIN take one each: the SYN of a connection this side
    // opened and this side's FIN once acknowledged are in `acked`, a received FIN in `received`. Data sent at least
    // once bounds what was acknowledged of it, which takes out the SYN and the FIN whenever nothing is in flight.
    if (has(offsetof(tcp_info, tcpi_bytes_retrans), sizeof ti.tcpi_bytes_retrans) &&
        ti.tcpi_bytes_sent >= ti.tcpi_bytes_retrans)
        b.acked = std::min<std::uint64_t>(b.acked, ti.tcpi_bytes_sent - ti.tcpi_bytes_retrans);
    if (finReceived(state) && b.received > 0)
        --b.received;
    return b;
}

bool parseSocket(const unsigned char *payload, std::size_t size, TcpBytesByInode &out)
{
    inet_diag_msg msg{};
    if (size < sizeof msg)
        return false;
    std::memcpy(&msg, payload, sizeof msg);
    TcpBytes bytes;
    for (std::size_t at = align4(sizeof msg); at + sizeof(rtattr) <= size;) {
        rtattr attr{};
        std::memcpy(&attr, payload + at, sizeof attr);
        if (attr.rta_len < sizeof attr || attr.rta_len > size - at)
            return false;
        if (attr.rta_type == INET_DIAG_INFO)
            bytes = bytesFrom(payload + at + align4(sizeof attr), attr.rta_len - align4(sizeof attr), msg.idiag_state);
        at += align4(attr.rta_len);
    }
    // Sockets without an inode (time-wait, half-open) belong to no process.
    if (msg.idiag_inode != 0)
        out[msg.idiag_inode] = bytes;
    return true;
}

bool send(int fd, const void *req, std::size_t size)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t n = ::sendto(fd, req, size, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
        if (n == static_cast<ssize_t>(size))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Both families in one request. The kernel keeps IPv4 and IPv6 connections in the same tables and walks all of
// their buckets for each dump, most of a dump's cost on a machine with few sockets; the older request form takes no
// family and gives both in one walk.
bool requestBoth(int fd, std::uint32_t seq)
{
    struct {
        nlmsghdr header;
        inet_diag_req body;
    } req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = TCPDIAG_GETSOCK;
    req.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.header.nlmsg_seq = seq;
    req.body.idiag_family = AF_INET;
    req.body.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    req.body.idiag_states = ~0u;
    return send(fd, &req, sizeof req);
}

bool request(int fd, std::uint8_t family, std::uint32_t seq)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.header.nlmsg_seq = seq;
    req.body.sdiag_family = family;
    req.body.sdiag_protocol = IPPROTO_TCP;
    req.body.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    req.body.idiag_states = ~0u;
    return send(fd, &req, sizeof req);
}

bool receive(int fd, TcpBytesByInode &out)
{
    std::vector<unsigned char> buf(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        switch (parse(buf.data(), static_cast<std::size_t>(n), out)) {
        case Batch::more:
            break;
        case Batch::done:
            return true;
        case Batch::bad:
            return false;
        }
    }
}

} // namespace

Batch parse(const unsigned char *data, std::size_t size, TcpBytesByInode &out)
{
    std::size_t at = 0;
    while (at + sizeof(nlmsghdr) <= size) {
        nlmsghdr header{};
        std::memcpy(&header, data + at, sizeof header);
        if (header.nlmsg_len < headerLength || header.nlmsg_len > size - at)
            return Batch::bad;
        if (header.nlmsg_type == NLMSG_DONE)
            return Batch::done;
        if (header.nlmsg_type == NLMSG_ERROR)
            return Batch::bad;
        if ((header.nlmsg_type == SOCK_DIAG_BY_FAMILY || header.nlmsg_type == TCPDIAG_GETSOCK) &&
            !parseSocket(data + at + headerLength, header.nlmsg_len - headerLength, out))
            return Batch::bad;
        at += align4(header.nlmsg_len);
    }
    return Batch::more;
}

std::optional<TcpBytesByInode> tcpBytes()
{
    // A socket per attempt, so that what is left of a failed answer is never read as part of the next.
    const auto dump = [](auto &&request, TcpBytesByInode &out) {
        const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd < 0)
            return false;
        // The kernel answers at once; a stalled answer must not hang the caller's run.
        timeval limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const bool ok = request(fd) && receive(fd, out);
        ::close(fd);
        return ok;
    };
    TcpBytesByInode out;
    if (dump([](int fd) { return requestBoth(fd, 1); }, out))
        return out;
    // A kernel without the older form: one dump per family. One without IPv6 refuses the second; the IPv4 sockets
    // still count.
    out.clear();
    if (!dump([](int fd) { return request(fd, AF_INET, 1); }, out))
        return std::nullopt;
    TcpBytesByInode v6;
    if (dump([](int fd) { return request(fd, AF_INET6, 1); }, v6))
        out.merge(v6);
    return out;
}

} // namespace corvint::tools::SockDiag
