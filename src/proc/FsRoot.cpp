#include "proc/FsRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvint {

FsRoot::FsRoot(std::string root) : m_root(std::move(root))
{
    const auto last = m_root.find_last_not_of('/');
    if (last == std::string::npos)
        m_root.assign(1, '/');
    else
        m_root.resize(last + 1);
}

std::string FsRoot::path(std::string_view absolute) const
{
    if (m_root == "/")
        return std::string(absolute);
    std::string out = m_root;
    if (absolute.empty() || absolute.front() != '/')
        out += '/';
    out += absolute;
    return out;
}

bool FsRoot::readFile(std::string_view absolute, std::string &out) const
{
    out.clear();
    const int fd = ::open(path(absolute).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // procfs files report size 0, so read in chunks until EOF.
    char buf[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ok = n == 0;
        break;
    }
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

std::optional<std::string> FsRoot::readFile(std::string_view absolute) const
{
    std::string out;
    if (!readFile(absolute, out))
        return std::nullopt;
    return out;
}

std::optional<std::string> FsRoot::readLink(std::string_view absolute) const
{
    char buf[4096];
    const ssize_t n = ::readlink(path(absolute).c_str(), buf, sizeof buf);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf)
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

std::vector<std::string> FsRoot::listDir(std::string_view absolute) const
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(path(absolute).c_str());
    if (!dir)
        return names;
    while (const dirent *e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool FsRoot::exists(std::string_view absolute) const
{
    struct stat st {};
    return ::stat(path(absolute).c_str(), &st) == 0;
}

} // namespace corvint
