#include "proc/KeptFile.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvint {

KeptFile::KeptFile(FsRoot root, std::string absolute) : m_root(std::move(root)), m_path(std::move(absolute))
{}

KeptFile::~KeptFile()
{
    close();
}

void KeptFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool KeptFile::read(std::string &out)
{
    out.clear();
    if (m_fd >= 0) {
        if (readOpen(out))
            return true;
        // A device that went away leaves a dead descriptor; its successor may answer under the same name.
        close();
    }
    m_fd = ::open(m_root.path(m_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    const bool ok = readOpen(out);
    struct statfs fs {};
    const bool kernelMade = ::fstatfs(m_fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
    if (!ok || !kernelMade)
        close();
    return ok;
}

bool KeptFile::readOpen(std::string &out)
{
    if (out.capacity() < 4096)
        out.reserve(4096);
    std::size_t len = 0;
    for (;;) {
        out.resize(out.capacity());
        const std::size_t want = out.size() - len;
        // From the start every time: a kept file gives the figures as they are now.
        const ssize_t n = ::pread(m_fd, out.data() + len, want, static_cast<off_t>(len));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.clear();
            return false;
        }
        len += static_cast<std::size_t>(n);
        if (n == 0 || static_cast<std::size_t>(n) < want)
            break;
        out.reserve(out.size() * 2);
    }
    out.resize(len);
    return true;
}

} // namespace corvint
