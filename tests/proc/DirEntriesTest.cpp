#include "proc/DirEntries.h"
#include "proc/ProcDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>

using namespace corvint;

// A listing that ends at a read leaving room for one more entry must still go on while the reads fill the buffer:
// with room for a few entries only, every read but the last is full.
TEST(DirEntries, procfsListingSparesOnlyTheLastRead)
{
    const int self = static_cast<int>(::getpid());
    for (const std::size_t room : {std::size_t(400), std::size_t(32 * 1024)}) {
        const int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<char> buf(room);
        std::vector<std::int32_t> pids;
        EXPECT_TRUE(ProcDir::forEachId(
            fd, buf, [&pids](std::int32_t pid) { pids.push_back(pid); }, true));
        ::close(fd);
        EXPECT_NE(std::find(pids.begin(), pids.end(), self), pids.end()) << room << " bytes";
        EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end())) << room << " bytes";
    }
}
