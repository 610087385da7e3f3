#include "proc/FsRoot.h"

#include "proc/OutsideFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool FsRoot::readFile(std::string_view absolute, std::string &out, std::size_t maxBytes) const
{
    out.clear();
    OutsideFile file(path(absolute), {maxBytes});
    return file.readAll(out);
}

std::optional<std::string> FsRoot::readFile(std::string_view absolute, std::size_t maxBytes) const
{
    std::string out;
    if (!readFile(absolute, out, maxBytes))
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
