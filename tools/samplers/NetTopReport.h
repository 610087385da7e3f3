#pragma once

#include "samplers/SockDiag.h"
#include "samplers/SocketOwners.h"

#include <string>
#include <vector>

namespace corvint::tools {

struct NetTopLine {
    std::int32_t pid = 0;
    std::string name;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;

    bool operator==(const NetTopLine &) const = default;
};

// The nettop stand-in's output: a column header, then "<name>.<pid>,<bytes in>,<bytes out>," per process.
namespace NetTopReport {

// One line per process that holds at least one of the sockets, in pid order. Sockets that carry their traffic over
// the loopback interface count for none.
std::vector<NetTopLine> lines(const TcpBytesByInode &bytes, const SocketOwners &owners);
std::string text(const std::vector<NetTopLine> &lines);

} // namespace NetTopReport

} // namespace corvint::tools
