#include "FuzzCheck.h"

#include "samplers/SockDiag.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace corvint::tools;

// The bytes as one buffer of the kernel's socket-diagnostics answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TcpBytesByInode sockets;
    SockDiag::parse(data, size, sockets);
    // Sockets without an inode belong to no process and are left out.
    FUZZ_CHECK(!sockets.contains(0));

    // The same bytes as answers to two lookups.
    const TcpSocketKey asked[2]{};
    std::vector<bool> answered(2);
    TcpBytesByInode answers;
    if (SockDiag::parseAnswers(data, size, asked, 1, answered, answers))
        FUZZ_CHECK(answers.size() <= 2 && !answers.contains(0));
    return 0;
}
