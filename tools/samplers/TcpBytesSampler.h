#pragma once

#include "proc/FsRoot.h"
#include "proc/ProcDir.h"
#include "samplers/SockDiag.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvint::tools {

// The TCP counters of every socket, sample after sample. A dump walks every bucket of the kernel's connection table
// however few sockets there are. When the kernel's counts show as many sockets in use as the last dump found, no TCP
// socket was made or freed since, and each of those sockets is still there, they are the same sockets, and asking
// for each by its identity gives the same answer for much less.
class TcpBytesSampler {
public:
    // A dump at least this often anyway, against races between reading the counts and the kernel's tables, and
    // a socket only bound to a port, which is in a dump but in no count of sockets in use.
    static constexpr std::int64_t dumpEveryMs = 20'000;

    // The kernel's counts of TCP sockets in its lookup tables (/proc/net/sockstat "TCP: inuse", sockstat6 "TCP6:
    // inuse") and of TCP sockets that exist at all ("alloc": bound-only and closed ones too, in every namespace).
    struct Counts {
        std::uint64_t inuse4 = 0;
        std::uint64_t inuse6 = 0;
        std::uint64_t alloc = 0;

        bool operator==(const Counts &) const = default;

        // None when sockstat is missing or either file is malformed; without sockstat6 (no IPv6) there are no IPv6
        // sockets.
        static std::optional<Counts> read(const FsRoot &root);
        // The IPv4 counts of a sockstat text, and the IPv6 one of a sockstat6 text (false when it is malformed).
        static std::optional<Counts> fromSockstat(std::string_view text);
        bool addSockstat6(std::string_view text);
    };

    enum class Way {
        dump, // the first, after a refused shortcut, or the periodic one
        countsMoved,
        lookupFailed,
        shortcut,
    };

    explicit TcpBytesSampler(const FsRoot &root = FsRoot());
    ~TcpBytesSampler();
    TcpBytesSampler(const TcpBytesSampler &) = delete;
    TcpBytesSampler &operator=(const TcpBytesSampler &) = delete;

    // `nowMs` is milliseconds since boot. Nothing when the kernel's socket diagnostics are not available.
    std::optional<TcpBytesByInode> sample(std::int64_t nowMs);

    // How the last sample was taken: the shortcut, or a dump and why.
    Way lastWay() const { return m_lastWay; }

private:
    std::optional<TcpBytesByInode> dump(const std::optional<Counts> &counts, std::int64_t nowMs);
    std::optional<Counts> readCounts();
    std::optional<std::string_view> readKept(int &kept, const char *rel);

    ProcDir m_proc;
    int m_sockstat = -1;
    int m_sockstat6 = -1;
    // The diagnostics socket, kept: making one and setting its time limit cost as much as the request itself.
    int m_diag = -1;
    std::vector<TcpSocketKey> m_sockets;
    std::optional<Counts> m_counts; // set only when they match m_sockets
    std::int64_t m_dumpedAt = 0;
    // The last lookup failed while the dump after it found the very same sockets (a listener that shares its port
    // answers for its group, a kernel without lookups): no shortcut until the sockets change.
    bool m_futile = false;
    Way m_lastWay = Way::dump;
};

} // namespace corvint::tools
