#include "proc/LineReader.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace corvint {

LineReader::LineReader(int fd, std::size_t maxLength)
    : LineReader(
          [fd](char *buffer, std::size_t size) {
              for (;;) {
                  const ssize_t n = ::read(fd, buffer, size);
                  if (n >= 0 || errno != EINTR)
                      return long(n);
              }
          },
          maxLength)
{}

std::optional<std::string> LineReader::next()
{
    for (;;) {
        const auto end = m_buffer.find('\n', m_scanned);
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            m_scanned = 0;
            // A whole overlong line can arrive in one read, its line feed included.
            if (std::exchange(m_overlong, false) || line.size() > m_maxLength)
                continue;
            return line;
        }
        m_scanned = m_buffer.size();
        if (m_buffer.size() > m_maxLength) {
            // Drop what there is of the overlong line and skip the rest of it up to its line feed.
            m_buffer.clear();
            m_scanned = 0;
            m_overlong = true;
        }
        if (m_ended) {
            if (m_buffer.empty() || std::exchange(m_overlong, false))
                return std::nullopt;
            std::string line = std::move(m_buffer);
            m_buffer.clear();
            m_scanned = 0;
            return line;
        }
        char chunk[4096];
        const long n = m_source(chunk, sizeof chunk);
        // A failed read leaves its unfinished line unfinished: it is dropped rather than taken for a whole one.
        if (n < 0)
            m_buffer.clear();
        if (n <= 0)
            m_ended = true;
        else
            m_buffer.append(chunk, std::size_t(n));
    }
}

} // namespace corvint
