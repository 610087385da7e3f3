#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace corvint::tools {

// A TCP socket's data bytes received and data bytes the peer acknowledged (sent and arrived); the SYN and FIN
// are no data.
struct TcpBytes {
    std::uint64_t received = 0;
    std::uint64_t acked = 0;

    bool operator==(const TcpBytes &) const = default;
};

using TcpBytesByInode = std::unordered_map<std::uint64_t, TcpBytes>;

// TCP byte counters of every socket in this network namespace, from the kernel's socket diagnostics (netlink).
// UDP sockets carry no byte counters there.
namespace SockDiag {

// IPv4 and IPv6, every state. Nothing when the kernel refuses the request or its answer can't be read.
std::optional<TcpBytesByInode> tcpBytes();

enum class Batch { more, done, bad };

// One buffer of a dump answer: adds each socket with an inode to out. `done` at the end of the dump, `bad` on an
// error message or a malformed buffer.
Batch parse(const unsigned char *data, std::size_t size, TcpBytesByInode &out);

} // namespace SockDiag

} // namespace corvint::tools
