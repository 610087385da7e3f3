#include "FuzzCheck.h"

#include "samplers/SockDiag.h"

#include <cstddef>
#include <cstdint>

using namespace corvint::tools;

// The bytes as one buffer of the kernel's socket-diagnostics answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TcpBytesByInode sockets;
    SockDiag::parse(data, size, sockets);
    // Sockets without an inode belong to no process and are left out.
    FUZZ_CHECK(!sockets.contains(0));
    return 0;
}
