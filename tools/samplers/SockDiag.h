#pragma once

#include <linux/inet_diag.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace corvint::tools {

// A TCP socket's data bytes received and data bytes the peer acknowledged (sent and arrived); the SYN and FIN
// are no data.
struct TcpBytes {
    std::uint64_t received = 0;
    std::uint64_t acked = 0;
    // The machine talking to itself: to or from a loopback address, or to one of its own addresses. Such traffic
    // goes over the loopback interface, which the interfaces' figures leave out.
    bool loopback = false;

    bool operator==(const TcpBytes &) const = default;
};

using TcpBytesByInode = std::unordered_map<std::uint64_t, TcpBytes>;

// A full socket the kernel keeps in its lookup tables (a listener or a connection, not a time-wait or half-open
// one), as the kernel can find it again: family and identity, the socket's cookie included.
struct TcpSocketKey {
    std::uint8_t family = 0;
    inet_diag_sockid id{};
};

// TCP byte counters of every socket in this network namespace, from the kernel's socket diagnostics (netlink).
// UDP sockets carry no byte counters there.
namespace SockDiag {

struct Dump {
    TcpBytesByInode bytes;
    std::vector<TcpSocketKey> hashed;
};

// IPv4 and IPv6, every state. Nothing when the kernel refuses the request or its answer can't be read.
std::optional<Dump> tcpDump();
std::optional<TcpBytesByInode> tcpBytes();

// The same sockets again, each asked for by its identity instead of a walk through all of the kernel's tables.
// Nothing unless every one of them answers as the same full socket with its counters: one gone, a time-wait in its
// place, a kernel that can't look sockets up.
std::optional<TcpBytesByInode> lookUp(std::span<const TcpSocketKey> sockets);

// The same through a diagnostics socket kept from one call to the next in `kept` (-1: none yet), which a caller that
// asks again and again closes when done (closeKept). A request that fails closes it, so that what is left of its
// answer is never read as part of the next; the next request makes a new one.
std::optional<Dump> tcpDump(int &kept);
std::optional<TcpBytesByInode> lookUp(std::span<const TcpSocketKey> sockets, int &kept);
void closeKept(int &kept);

// Whether a socket with these addresses (as socket diagnostics give them) carries its traffic over the loopback
// interface.
bool travelsOverLoopback(std::uint8_t family, const std::uint32_t (&source)[4], const std::uint32_t (&destination)[4]);

enum class Batch { more, done, bad };

// One buffer of a dump answer: adds each socket with an inode to out, and each full socket in the lookup tables to
// hashed when given. `done` at the end of the dump, `bad` on an error message or a malformed buffer.
Batch parse(const unsigned char *data, std::size_t size, TcpBytesByInode &out,
            std::vector<TcpSocketKey> *hashed = nullptr);

// One buffer of answers to lookups of `asked`, numbered from firstSeq in that order: adds each answer's counters to
// out and marks it in answered (sized as asked). False on an error (a socket gone), an answer for no pending
// request, one that is not the same full socket, or a malformed buffer.
bool parseAnswers(const unsigned char *data, std::size_t size, std::span<const TcpSocketKey> asked,
                  std::uint32_t firstSeq, std::vector<bool> &answered, TcpBytesByInode &out);

} // namespace SockDiag

} // namespace corvint::tools
