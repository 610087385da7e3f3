#include "proc/LineReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace corvint;

namespace {

std::vector<std::string> readAll(const std::vector<std::string> &writes, std::size_t maxLength)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {"(no pipe)"};
    // Written piece by piece from another thread, so lines arrive split across reads.
    std::thread writer([&] {
        for (const std::string &piece : writes) {
            [[maybe_unused]] const auto n = ::write(fds[1], piece.data(), piece.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fds[1]);
    });
    std::vector<std::string> lines;
    LineReader reader(fds[0], maxLength);
    while (const auto line = reader.next())
        lines.push_back(*line);
    writer.join();
    ::close(fds[0]);
    return lines;
}

} // namespace

TEST(LineReader, linesAcrossReadsWithOverlongOnesSkipped)
{
    struct Case {
        const char *name;
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"plain and empty lines", {"+412\n\n-7\n"}, {"+412", "", "-7"}},
        {"split across writes", {"+4", "12\n-", "7\n"}, {"+412", "-7"}},
        {"last line without its line feed", {"+1\n+2"}, {"+1", "+2"}},
        {"overlong lines skipped whole", {"+1\n", std::string(30, 'x'), std::string(30, 'y') + "\n+2\n"}, {"+1", "+2"}},
        {"an overlong last line", {"+1\n" + std::string(40, 'z')}, {"+1"}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readAll(c.writes, 16), c.lines) << c.name;
}
