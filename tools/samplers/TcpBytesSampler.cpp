#include "samplers/TcpBytesSampler.h"

#include "proc/ProcText.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace corvint::tools {

namespace {

// The value after `key` on the line that starts with `prefix` ("TCP: inuse 5 orphan 0 ..."); none when the line or
// the key is missing or the value isn't a plain number.
std::optional<std::uint64_t> field(std::string_view text, std::string_view prefix, std::string_view key)
{
    std::string_view line;
    while (ProcText::nextLine(text, line)) {
        if (!line.starts_with(prefix))
            continue;
        // Name and value pairs.
        std::string_view parts[32];
        const std::size_t count =
            std::min(ProcText::splitFields(line.substr(prefix.size()), parts, 32), std::size_t{32});
        for (std::size_t i = 0; i + 1 < count; i += 2)
            if (parts[i] == key)
                return ProcText::toU64(parts[i + 1]);
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::uint64_t> cookies(const std::vector<TcpSocketKey> &sockets)
{
    std::vector<std::uint64_t> out;
    out.reserve(sockets.size());
    for (const TcpSocketKey &s : sockets)
        out.push_back(std::uint64_t(s.id.idiag_cookie[1]) << 32 | s.id.idiag_cookie[0]);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

std::optional<TcpBytesSampler::Counts> TcpBytesSampler::Counts::fromSockstat(std::string_view text)
{
    const auto inuse4 = field(text, "TCP: ", "inuse");
    const auto alloc = field(text, "TCP: ", "alloc");
    if (!inuse4 || !alloc)
        return std::nullopt;
    return Counts{*inuse4, 0, *alloc};
}

bool TcpBytesSampler::Counts::addSockstat6(std::string_view text)
{
    const auto inuse6 = field(text, "TCP6: ", "inuse");
    if (!inuse6)
        return false;
    this->inuse6 = *inuse6;
    return true;
}

std::optional<TcpBytesSampler::Counts> TcpBytesSampler::Counts::read(const FsRoot &root)
{
    std::string text;
    if (!root.readFile("/proc/net/sockstat", text))
        return std::nullopt;
    auto counts = fromSockstat(text);
    if (counts && root.readFile("/proc/net/sockstat6", text) && !counts->addSockstat6(text))
        return std::nullopt;
    return counts;
}

TcpBytesSampler::TcpBytesSampler(const FsRoot &root) : m_proc(root)
{}

TcpBytesSampler::~TcpBytesSampler()
{
    ProcDir::closeKept(m_sockstat);
    ProcDir::closeKept(m_sockstat6);
    SockDiag::closeKept(m_diag);
}

std::optional<std::string_view> TcpBytesSampler::readKept(int &kept, const char *rel)
{
    // A kept file that fails is closed and opened once afresh.
    const bool wasKept = kept >= 0;
    auto text = m_proc.readKept(kept, rel, true);
    if (!text && wasKept)
        text = m_proc.readKept(kept, rel, true);
    return text;
}

std::optional<TcpBytesSampler::Counts> TcpBytesSampler::readCounts()
{
    // Kept open: asked again every sample, where opening them cost more than reading them.
    const auto v4 = readKept(m_sockstat, "net/sockstat");
    if (!v4)
        return std::nullopt;
    auto counts = Counts::fromSockstat(*v4);
    if (!counts)
        return std::nullopt;
    if (const auto v6 = readKept(m_sockstat6, "net/sockstat6"); v6 && !counts->addSockstat6(*v6))
        return std::nullopt;
    return counts;
}

std::optional<TcpBytesByInode> TcpBytesSampler::sample(std::int64_t nowMs)
{
    const auto counts = readCounts();
    if (!counts || !m_counts || m_futile || nowMs < m_dumpedAt || nowMs - m_dumpedAt >= dumpEveryMs) {
        m_lastWay = Way::dump;
        return dump(counts, nowMs);
    }
    // A socket that came raised a count unless one that went lowered it; one that went and was in the last dump
    // fails its lookup, and one that went and wasn't must have come after that dump, which raised the count.
    if (*counts != *m_counts) {
        m_lastWay = Way::countsMoved;
        return dump(counts, nowMs);
    }
    if (auto bytes = SockDiag::lookUp(m_sockets, m_diag)) {
        m_lastWay = Way::shortcut;
        return bytes;
    }
    m_lastWay = Way::lookupFailed;
    const std::vector<std::uint64_t> before = cookies(m_sockets);
    auto bytes = dump(counts, nowMs);
    m_futile = bytes && cookies(m_sockets) == before;
    return bytes;
}

std::optional<TcpBytesByInode> TcpBytesSampler::dump(const std::optional<Counts> &counts, std::int64_t nowMs)
{
    auto d = SockDiag::tcpDump(m_diag);
    m_counts.reset();
    if (!d) {
        m_sockets.clear();
        return std::nullopt;
    }
    if (m_futile && cookies(d->hashed) != cookies(m_sockets))
        m_futile = false;
    m_sockets = std::move(d->hashed);
    m_dumpedAt = nowMs;
    // Counts that don't match the dump (a socket came or went between reading them and the dump) can't vouch for its
    // sockets later.
    const auto inFamily = [this](std::uint8_t family) {
        return static_cast<std::uint64_t>(std::count_if(
            m_sockets.begin(), m_sockets.end(), [family](const TcpSocketKey &s) { return s.family == family; }));
    };
    if (counts && counts->inuse4 == inFamily(AF_INET) && counts->inuse6 == inFamily(AF_INET6))
        m_counts = counts;
    return std::move(d->bytes);
}

} // namespace corvint::tools
