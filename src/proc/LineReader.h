#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace corvint {

// Reads text lines from a file descriptor (blocking), each without its line feed. A line longer than the limit is
// skipped whole, so a stream without line feeds cannot make the reader hold more than the limit.
class LineReader {
public:
    explicit LineReader(int fd, std::size_t maxLength = 4096) : m_fd(fd), m_maxLength(maxLength) {}

    // The next line; a last line without its line feed counts. None at the end of the input or on a read error.
    std::optional<std::string> next();

private:
    int m_fd;
    std::size_t m_maxLength;
    std::string m_buffer;
    std::size_t m_scanned = 0;
    bool m_overlong = false;
    bool m_ended = false;
};

} // namespace corvint
