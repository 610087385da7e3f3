#include "proc/OutsideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvint {

namespace {

OutsideFile::Refusal refusalOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return OutsideFile::Refusal::missing;
    case ELOOP:  // a link loop, or a link where none may be
    case ENXIO:  // a socket
    case EISDIR: // a folder
        return OutsideFile::Refusal::notRegularFile;
    default:
        return OutsideFile::Refusal::unreadable;
    }
}

} // namespace

OutsideFile::OutsideFile(const std::string &path, const Limits &limits) : m_limits(limits)
{
    // Looked at before opening too: opening a device can have effects of its own, whatever is read after.
    struct stat info {};
    const int looked = m_limits.followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (looked != 0) {
        m_refusal = refusalOf(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        m_refusal = Refusal::notRegularFile;
        return;
    }
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (m_limits.followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        m_refusal = refusalOf(errno);
        return;
    }
    // The entry may have been swapped since it was looked at: what counts is what was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        m_refusal = Refusal::notRegularFile;
        ::close(fd);
        return;
    }
    if (m_limits.ownedBy >= 0 && info.st_uid != 0 && static_cast<long long>(info.st_uid) != m_limits.ownedBy) {
        m_refusal = Refusal::unreadable;
        ::close(fd);
        return;
    }
    m_size = static_cast<std::size_t>(info.st_size);
    if (m_size > m_limits.maxBytes) {
        m_refusal = Refusal::tooLarge;
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_deadline = std::chrono::steady_clock::now() + m_limits.maxTime;
}

OutsideFile::~OutsideFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

long OutsideFile::refuse(Refusal why)
{
    m_refusal = why;
    ::close(m_fd);
    m_fd = -1;
    return -1;
}

long OutsideFile::read(char *buffer, std::size_t size)
{
    if (m_fd < 0)
        return -1;
    // One byte past the limit tells a file that grew (or that doesn't say its size) from one exactly at it.
    size = std::min(size, m_limits.maxBytes + 1 - m_done);
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(Refusal::unreadable);
        if (n == 0)
            return 0;
        m_done += static_cast<std::size_t>(n);
        if (m_done > m_limits.maxBytes)
            return refuse(Refusal::tooLarge);
        // Only a read that brought something is timed: the end of the file is the end, however late.
        if (std::chrono::steady_clock::now() > m_deadline)
            return refuse(Refusal::tooSlow);
        return static_cast<long>(n);
    }
}

} // namespace corvint
