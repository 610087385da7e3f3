// corvint-nettop: per-process TCP byte counters in the comma-separated form the engine's network sampler reads.

#include "proc/FsRoot.h"
#include "samplers/HeapTrim.h"
#include "samplers/NetTopReport.h"
#include "samplers/SockDiag.h"
#include "samplers/SocketOwners.h"
#include "samplers/SocketTable.h"
#include "samplers/TcpBytesSampler.h"
#include "samplers/ToolArgs.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

using namespace corvint;
using namespace corvint::tools;

namespace {

// Goes to stdout ahead of the help text, and to stderr after the message about a wrong argument.
const char usage[] = "Usage: corvint-nettop -P -L 1 -x -J bytes_in,bytes_out\n";

const char help[] =
    "\n"
    "Prints, once or (-L 0) on request, the TCP bytes each process has received and sent on the sockets it holds "
    "open:\n"
    "a header line \",bytes_in,bytes_out,\", then one line \"<name>.<pid>,<bytes in>,<bytes out>,\" per process.\n"
    "\n"
    "  bytes_in   bytes received (tcp_info bytes_received), summed over the process's TCP sockets\n"
    "  bytes_out  bytes sent and acknowledged by the peer (tcp_info bytes_acked)\n"
    "\n"
    "Sockets come from the kernel's socket diagnostics (IPv4 and IPv6, every state) and are matched to processes\n"
    "through /proc/<pid>/fd; without privilege only your own processes can be matched. A socket shared by several\n"
    "processes counts for the one that started last. UDP and other protocols have no byte counters there and are\n"
    "not counted. The bytes of a closed socket leave the totals. Sockets whose traffic stays on this machine (to or\n"
    "from a loopback address, or to one of its own addresses) go over the loopback interface and are left out, as\n"
    "the interfaces' own figures leave that interface out.\n"
    "\n"
    "To stay cheap when run again and again, it remembers in $XDG_RUNTIME_DIR/corvint/nettop-memory where each\n"
    "socket was found and which processes there were, and the next run looks only there, at processes started\n"
    "since by one that held a socket (or that it may not look into), and for a new socket at the processes that\n"
    "held sockets before, then at the other new processes. It looks through every process when that doesn't\n"
    "settle a socket, and at least every 20 seconds, so that a socket handed to a process that was already\n"
    "running, or to a new process by one that held none, or a process that has become readable, counts within\n"
    "20 seconds. Without $XDG_RUNTIME_DIR (or when that folder or ours is another user's or writable by others)\n"
    "it looks through every process each time. It also remembers which processes are kernel threads, which hold\n"
    "no sockets and are looked at once, and which processes started several of the new ones, whose lists of\n"
    "children give the next run the parents of their new processes.\n"
    "\n"
    "With -L 0 it also remembers the sockets the kernel listed. While the kernel's counts of TCP sockets in use\n"
    "(/proc/net/sockstat, sockstat6) stay the same and each of those sockets is still there, it asks the kernel for\n"
    "them one by one instead of listing every socket anew; it lists them all again otherwise, and at least every\n"
    "20 seconds. It lists the processes of /proc again only when the last pid the kernel gave or its count of tasks\n"
    "(/proc/loadavg) moved since the last listing, as a new process moves them, and for each full look.\n"
    "\n"
    "  -P, -x     accepted: one line per process, plain numbers (always so)\n"
    "  -L 1       one sample\n"
    "  -L 0       one sample per line read on stdin, each followed by an empty line, until stdin ends; the\n"
    "             memory stays in the process instead of the file\n"
    "  -J bytes_in,bytes_out\n"
    "             the columns (the only set)\n";

} // namespace

// Exits with 0 after the help, after a single sample or when stdin ends, with 1 when the kernel
// gives no socket data or the output can't be written, and with 2 for wrong arguments.
int main(int argc, char **argv)
{
    NetTopOptions options;
    const ToolArgs::Parsed parsed = ToolArgs::parseNetTop(std::vector<std::string>(argv + 1, argv + argc), options);
    if (parsed.outcome == ToolArgs::Outcome::help) {
        std::fputs(usage, stdout);
        std::fputs(help, stdout);
        return 0;
    }
    if (parsed.outcome == ToolArgs::Outcome::error) {
        std::fprintf(stderr, "corvint-nettop: %s\n%s", parsed.error.c_str(), usage);
        return 2;
    }
    // With the signal ignored, a write to a reader that has gone away fails with an error, and the
    // loop's write check ends the program with status 1.
    std::signal(SIGPIPE, SIG_IGN);

    // Empty in per-request mode, where the memory lives in the process, and when no usable private
    // folder is found. A folder therefore also means that a later run can read what this one
    // saves.
    const auto folder =
        options.perRequest ? std::nullopt : SocketOwnerMemory::privateFolder(std::getenv("XDG_RUNTIME_DIR"));
    // When load() gives nothing the run starts from an empty memory, so a first run needs no case
    // of its own.
    SocketOwnerMemory memory =
        folder ? SocketOwnerMemory::load(*folder).value_or(SocketOwnerMemory()) : SocketOwnerMemory();
    const FsRoot root;
    // A run that answers request after request stays within one boot.
    const std::string bootId = SocketOwners::bootId(root);
    // The sampler, the socket table and the memory are created once, outside the loop, so what
    // they hold carries over from one request to the next.
    TcpBytesSampler tcp(root);
    SocketTable table(root);
    HeapTrim heap;
    std::unordered_set<std::uint64_t> inodes;
    std::string text;
    for (;;) {
        if (options.perRequest) {
            int c = 0;
            // A request is one line, whatever it says; an empty line will do. Input that ends in
            // the middle of a line gets no sample: "ab" without a newline ends the program with
            // status 0.
            while ((c = std::getchar()) != EOF && c != '\n') {
            }
            if (c == EOF)
                return 0;
        }
        timespec now{};
        // This clock goes on through a suspend and doesn't move when the date is set, so times
        // remembered by an earlier run of the same boot can be compared with this one. The boot id
        // goes along to find() because the clock starts anew with each boot.
        clock_gettime(CLOCK_BOOTTIME, &now);
        // For example, 12 s and 345678901 ns give 12345 ms; the rest of the division is dropped.
        const std::int64_t nowMs = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        const auto bytes = tcp.sample(nowMs);
        if (!bytes) {
            std::fputs("corvint-nettop: the kernel's socket diagnostics are not available\n", stderr);
            return 1;
        }
        // The set is reused from round to round and has to be emptied, or sockets closed since the
        // last request would still be looked for.
        inodes.clear();
        inodes.reserve(bytes->size());
        // Owners are looked up only for the inodes gathered here, so loopback sockets, though
        // still in the sample, get no owner and cost no search through /proc.
        for (const auto &[inode, socket] : *bytes) {
            if (!socket.loopback)
                inodes.insert(inode);
        }
        // A memory that no later run reads is not worth what learning it costs.
        const SocketOwners owners = folder || options.perRequest
                                        ? SocketOwners::find(table, inodes, memory, nowMs, bootId)
                                        : SocketOwners::find(root, inodes);
        // Comes after find(), which is given the memory to work with, so that the file holds what
        // this run learned. In per-request mode there is no folder and nothing is written.
        if (folder)
            memory.save(*folder);
        text = NetTopReport::text(NetTopReport::lines(*bytes, owners));
        // The empty line tells the requester that the answer is complete, since the number of
        // process lines varies.
        if (options.perRequest)
            text += '\n';
        // The flush matters when stdout is a pipe: the text would otherwise sit in the buffer
        // while the requester waits for it and this program waits for the next request.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return 1;
        if (!options.perRequest)
            return 0;
        // Only per-request mode gets here; a single run has already returned.
        heap.after(memory.processes.size());
    }
}
