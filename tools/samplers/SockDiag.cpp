#include "samplers/SockDiag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace corvint::tools::SockDiag {

namespace {

constexpr std::size_t align4(std::size_t n)
{
    return (n + 3) & ~std::size_t(3);
}

constexpr std::size_t headerLength = align4(sizeof(nlmsghdr));

// The kernel's TCP states (idiag_state) that <linux/tcp.h> leaves out.
enum : std::uint8_t {
    timeWait = 6,
    closed = 7,
    closeWait = 8,
    lastAck = 9,
    closing = 11,
    newSynRecv = 12,
    boundInactive = 13
};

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

struct Socket {
    inet_diag_msg msg{};
    bool hasInfo = false;
    TcpBytes bytes;
};

std::optional<Socket> readSocket(const unsigned char *payload, std::size_t size)
{
    Socket s;
    if (size < sizeof s.msg)
        return std::nullopt;
    std::memcpy(&s.msg, payload, sizeof s.msg);
    for (std::size_t at = align4(sizeof s.msg); at + sizeof(rtattr) <= size;) {
        rtattr attr{};
        std::memcpy(&attr, payload + at, sizeof attr);
        if (attr.rta_len < sizeof attr || attr.rta_len > size - at)
            return std::nullopt;
        if (attr.rta_type == INET_DIAG_INFO) {
            s.bytes =
                bytesFrom(payload + at + align4(sizeof attr), attr.rta_len - align4(sizeof attr), s.msg.idiag_state);
            s.hasInfo = true;
        }
        at += align4(attr.rta_len);
    }
    s.bytes.loopback = travelsOverLoopback(s.msg.idiag_family, s.msg.id.idiag_src, s.msg.id.idiag_dst);
    return s;
}

bool isLoopbackAddress(std::uint8_t family, const std::uint32_t (&address)[4])
{
    if (family == AF_INET)
        return ntohl(address[0]) >> 24 == 127;
    if (family != AF_INET6 || address[0] != 0 || address[1] != 0)
        return false;
    // ::1, or an IPv4 loopback address mapped into IPv6.
    return (address[2] == 0 && ntohl(address[3]) == 1) ||
           (ntohl(address[2]) == 0xffff && ntohl(address[3]) >> 24 == 127);
}

// A full socket in the kernel's lookup tables, each of which the kernel counts as a TCP socket in use. Time-wait
// and half-open sockets come without counters; closed ones and those only bound to a port are in no lookup table.
bool hashedFullSocket(const Socket &s)
{
    switch (s.msg.idiag_state) {
    case timeWait:
    case closed:
    case newSynRecv:
    case boundInactive:
        return false;
    default:
        return s.hasInfo && (s.msg.idiag_family == AF_INET || s.msg.idiag_family == AF_INET6);
    }
}

void add(const Socket &s, TcpBytesByInode &out)
{
    // Sockets without an inode (time-wait, half-open, not yet accepted) belong to no process.
    if (s.msg.idiag_inode != 0)
        out[s.msg.idiag_inode] = s.bytes;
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

bool receive(int fd, Dump &out)
{
    std::vector<unsigned char> buf(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        switch (parse(buf.data(), static_cast<std::size_t>(n), out.bytes, &out.hashed)) {
        case Batch::more:
            break;
        case Batch::done:
            return true;
        case Batch::bad:
            return false;
        }
    }
}

int openDiag()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    // The kernel answers at once; a stalled answer must not hang the caller's run.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Lookups per send: the kernel queues every answer before the send returns, and what doesn't fit the receive
// buffer is dropped (an error that sends the caller to a dump).
constexpr std::size_t lookupBatch = 64;
constexpr std::size_t answerRoom = 2048;

bool lookUpBatch(int fd, std::span<const TcpSocketKey> sockets, TcpBytesByInode &out)
{
    if (sockets.size() > lookupBatch)
        return false;
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    };
    static_assert(sizeof(Request) % 4 == 0);
    std::vector<Request> requests(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        Request &req = requests[i];
        req.header.nlmsg_len = sizeof req;
        req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        req.header.nlmsg_flags = NLM_F_REQUEST; // no dump: this one socket
        req.header.nlmsg_seq = static_cast<std::uint32_t>(i + 1);
        req.body.sdiag_family = sockets[i].family;
        req.body.sdiag_protocol = IPPROTO_TCP;
        req.body.idiag_ext = 1u << (INET_DIAG_INFO - 1);
        req.body.idiag_states = ~0u;
        req.body.id = sockets[i].id;
    }
    if (!send(fd, requests.data(), requests.size() * sizeof(Request)))
        return false;

    // Kept from one sample to the next: at this size a fresh buffer is a fresh mapping, its pages faulted in anew.
    thread_local std::vector<unsigned char> room(lookupBatch * answerRoom);
    std::array<iovec, lookupBatch> iov{};
    std::array<mmsghdr, lookupBatch> msgs{};
    std::vector<bool> answered(sockets.size());
    std::size_t pending = sockets.size();
    while (pending > 0) {
        for (std::size_t i = 0; i < pending; ++i) {
            iov[i] = {room.data() + i * answerRoom, answerRoom};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(fd, msgs.data(), static_cast<unsigned>(pending), MSG_WAITFORONE, nullptr);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        for (int i = 0; i < n; ++i) {
            const mmsghdr &m = msgs[static_cast<std::size_t>(i)];
            if ((m.msg_hdr.msg_flags & MSG_TRUNC) || m.msg_len == 0 ||
                !parseAnswers(room.data() + static_cast<std::size_t>(i) * answerRoom, m.msg_len, sockets, 1, answered,
                              out))
                return false;
        }
        pending = sockets.size() - static_cast<std::size_t>(std::count(answered.begin(), answered.end(), true));
    }
    return true;
}

} // namespace

bool travelsOverLoopback(std::uint8_t family, const std::uint32_t (&source)[4], const std::uint32_t (&destination)[4])
{
    if (family != AF_INET && family != AF_INET6)
        return false;
    if (isLoopbackAddress(family, source) || isLoopbackAddress(family, destination))
        return true;
    // A connection to one of the machine's own addresses takes that address as its source too.
    const std::size_t words = family == AF_INET ? 1 : 4;
    const bool unconnected = std::all_of(destination, destination + words, [](std::uint32_t w) { return w == 0; });
    return !unconnected && std::equal(source, source + words, destination);
}

Batch parse(const unsigned char *data, std::size_t size, TcpBytesByInode &out, std::vector<TcpSocketKey> *hashed)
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
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY || header.nlmsg_type == TCPDIAG_GETSOCK) {
            const auto s = readSocket(data + at + headerLength, header.nlmsg_len - headerLength);
            if (!s)
                return Batch::bad;
            add(*s, out);
            if (hashed && hashedFullSocket(*s))
                hashed->push_back({s->msg.idiag_family, s->msg.id});
        }
        at += align4(header.nlmsg_len);
    }
    return Batch::more;
}

bool parseAnswers(const unsigned char *data, std::size_t size, std::span<const TcpSocketKey> asked,
                  std::uint32_t firstSeq, std::vector<bool> &answered, TcpBytesByInode &out)
{
    std::size_t at = 0;
    if (size < sizeof(nlmsghdr))
        return false;
    while (at + sizeof(nlmsghdr) <= size) {
        nlmsghdr header{};
        std::memcpy(&header, data + at, sizeof header);
        if (header.nlmsg_len < headerLength || header.nlmsg_len > size - at)
            return false;
        const std::size_t index = header.nlmsg_seq - firstSeq;
        if (header.nlmsg_seq < firstSeq || index >= asked.size() || index >= answered.size() || answered[index])
            return false;
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return false;
        const auto s = readSocket(data + at + headerLength, header.nlmsg_len - headerLength);
        if (!s || !hashedFullSocket(*s) ||
            std::memcmp(s->msg.id.idiag_cookie, asked[index].id.idiag_cookie, sizeof s->msg.id.idiag_cookie) != 0)
            return false;
        add(*s, out);
        answered[index] = true;
        at += align4(header.nlmsg_len);
    }
    return true;
}

std::optional<Dump> tcpDump(int &kept)
{
    const auto dump = [&kept](auto &&request, Dump &out) {
        if (kept < 0)
            kept = openDiag();
        if (kept < 0)
            return false;
        const bool ok = request(kept) && receive(kept, out);
        if (!ok)
            closeKept(kept);
        return ok;
    };
    Dump out;
    if (dump([](int fd) { return requestBoth(fd, 1); }, out))
        return out;
    // A kernel without the older form: one dump per family. One without IPv6 refuses the second; the IPv4 sockets
    // still count.
    out = {};
    if (!dump([](int fd) { return request(fd, AF_INET, 1); }, out))
        return std::nullopt;
    Dump v6;
    if (dump([](int fd) { return request(fd, AF_INET6, 1); }, v6)) {
        out.bytes.merge(v6.bytes);
        out.hashed.insert(out.hashed.end(), v6.hashed.begin(), v6.hashed.end());
    }
    return out;
}

std::optional<Dump> tcpDump()
{
    int fd = -1;
    auto out = tcpDump(fd);
    closeKept(fd);
    return out;
}

std::optional<TcpBytesByInode> tcpBytes()
{
    auto dump = tcpDump();
    if (!dump)
        return std::nullopt;
    return std::move(dump->bytes);
}

std::optional<TcpBytesByInode> lookUp(std::span<const TcpSocketKey> sockets, int &kept)
{
    if (kept < 0)
        kept = openDiag();
    if (kept < 0)
        return std::nullopt;
    TcpBytesByInode out;
    out.reserve(sockets.size());
    bool ok = true;
    for (std::size_t at = 0; ok && at < sockets.size(); at += lookupBatch)
        ok = lookUpBatch(kept, sockets.subspan(at, std::min(lookupBatch, sockets.size() - at)), out);
    if (!ok) {
        // Answers to the rest of the batch may still be queued.
        closeKept(kept);
        return std::nullopt;
    }
    return out;
}

std::optional<TcpBytesByInode> lookUp(std::span<const TcpSocketKey> sockets)
{
    int fd = -1;
    auto out = lookUp(sockets, fd);
    closeKept(fd);
    return out;
}

void closeKept(int &kept)
{
    if (kept >= 0)
        ::close(kept);
    kept = -1;
}

} // namespace corvint::tools::SockDiag
