#include "samplers/NetTopReport.h"

#include <algorithm>
#include <map>

namespace corvint::tools::NetTopReport {

std::vector<NetTopLine> lines(const TcpBytesByInode &bytes, const SocketOwners &owners)
{
    std::map<std::int32_t, NetTopLine> byPid;
    for (const auto &[inode, b] : bytes) {
        // The interfaces' figures leave the loopback interface out; so do the processes'.
        if (b.loopback)
            continue;
        const auto owner = owners.pidOfInode.find(inode);
        if (owner == owners.pidOfInode.end())
            continue;
        NetTopLine &line = byPid[owner->second];
        line.pid = owner->second;
        line.bytesIn += b.received;
        line.bytesOut += b.acked;
    }
    std::vector<NetTopLine> out;
    out.reserve(byPid.size());
    for (auto &[pid, line] : byPid) {
        const auto comm = owners.comm.find(pid);
        if (comm != owners.comm.end())
            line.name = comm->second;
        out.push_back(std::move(line));
    }
    return out;
}

std::string text(const std::vector<NetTopLine> &lines)
{
    std::string out = ",bytes_in,bytes_out,\n";
    for (const NetTopLine &line : lines) {
        // A process may name itself anything; a comma or line break would shift or split the fields.
        std::string name = line.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c == ',' || c == '\n' || c == '\r'; }, '_');
        out += name;
        out += '.';
        out += std::to_string(line.pid);
        out += ',';
        out += std::to_string(line.bytesIn);
        out += ',';
        out += std::to_string(line.bytesOut);
        out += ",\n";
    }
    return out;
}

} // namespace corvint::tools::NetTopReport
