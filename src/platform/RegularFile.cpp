#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvint::RegularFile {

std::optional<QByteArray> read(const QString &path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking so that opening a FIFO returns at once; O_NOFOLLOW refuses a link as the last component.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes) {
        QByteArray bytes;
        bytes.resize(qsizetype(info.st_size));
        qint64 done = 0;
        bool failed = false;
        while (done < info.st_size) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(info.st_size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            done += n;
        }
        // A file that shrank while read gives what it held; one that grew is cut at its size when opened.
        if (!failed) {
            bytes.truncate(qsizetype(done));
            content = std::move(bytes);
        }
    }
    ::close(fd);
    return content;
}

} // namespace corvint::RegularFile
