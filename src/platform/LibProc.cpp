#include "platform/LibProc.h"

#include "platform/ProcTable.h"
#include "proc/ProcFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <unordered_map>

namespace corvint::LibProc {

std::vector<Kinfo> allProcesses(const FsRoot &root)
{
    std::vector<Kinfo> out;
    ProcTable(root).read(out);
    return out;
}

std::optional<QString> path(std::int32_t pid, const FsRoot &root)
{
    return ProcTable(root).path(pid);
}

std::optional<QStringList> arguments(std::int32_t pid, const FsRoot &root)
{
    return ProcTable(root).arguments(pid);
}

std::optional<int> openFileCount(std::int32_t pid, const FsRoot &root)
{
    return ProcTable(root).openFileCount(pid);
}

QString userName(std::uint32_t uid)
{
    static std::mutex lock;
    static std::unordered_map<std::uint32_t, QString> names;
    const std::lock_guard guard(lock);
    if (const auto it = names.find(uid); it != names.end())
        return it->second;

    QString name = QString::number(uid);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 1024));
    passwd entry{};
    passwd *found = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        break;
    }
    if (found && found->pw_name && found->pw_name[0] != '\0')
        name = QString::fromUtf8(found->pw_name);
    names.emplace(uid, name);
    return name;
}

std::uint32_t realUid()
{
    return ::getuid();
}

int cpuCount()
{
    static const int count = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    return count;
}

double ticksToNanos()
{
    static const double nanos = [] {
        const long ticks = ::sysconf(_SC_CLK_TCK);
        return 1e9 / static_cast<double>(ticks > 0 ? ticks : 100);
    }();
    return nanos;
}

Date bootTime(const FsRoot &root)
{
    static std::mutex lock;
    static std::map<std::string, Date> known;
    const std::lock_guard guard(lock);
    if (const auto it = known.find(root.root()); it != known.end())
        return it->second;
    std::string text;
    root.readFile("/proc/stat", text);
    const Date boot = static_cast<Date>(ProcFiles::bootTime(text).value_or(0));
    known.emplace(root.root(), boot);
    return boot;
}

} // namespace corvint::LibProc
