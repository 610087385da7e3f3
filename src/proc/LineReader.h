#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace corvint {

// Reads text lines from a file descriptor (blocking) or another source of bytes, each without its line feed. A line
// longer than the limit is skipped whole, so a stream without line feeds cannot make the reader hold more than the
// limit.
class LineReader {
public:
    // Up to size bytes into the buffer: how many, 0 at the end, less than 0 on a failure (which ends the input too).
    using Source = std::function<long(char *buffer, std::size_t size)>;

    explicit LineReader(int fd, std::size_t maxLength = 4096);
    explicit LineReader(Source source, std::size_t maxLength = 4096)
        : m_source(std::move(source)), m_maxLength(maxLength)
    {}

    // The next line; a last line without its line feed counts. None at the end of the input or on a read error.
    std::optional<std::string> next();

private:
    Source m_source;
    std::size_t m_maxLength;
    std::string m_buffer;
    std::size_t m_scanned = 0;
    bool m_overlong = false;
    bool m_ended = false;
};

} // namespace corvint
