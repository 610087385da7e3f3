/*
 * Answers questions about processes, accounts and the machine for a given root. The per-process
 * functions hand over to a ProcTable made for that one call, so nothing is shared between them.
 * userName and bootTime keep caches for the life of the program, each behind its own mutex and
 * keyed by root, so that a fixture tree and the real system don't mix. The processor count and
 * tick length come from sysconf, whatever the root.
 */
#include "platform/LibProc.h"

#include "platform/ProcTable.h"
#include "proc/ProcFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <string>
#include <utility>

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

namespace {

QString systemUserName(std::uint32_t uid)
{
    // sysconf gives -1 when the system names no limit, and 1024 bytes is the starting size then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 1024));
    passwd entry{};
    passwd *found = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found);
        // ERANGE means the buffer was too small for the entry. It doubles until the call succeeds
        // or the size reaches 1 MiB, which bounds the loop.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        break;
    }
    // No matching account leaves found null. The name lies inside buf, so it has to be copied into
    // the QString before returning.
    if (found && found->pw_name && found->pw_name[0] != '\0')
        return QString::fromUtf8(found->pw_name);
    return {};
}

// The first line of name:password:uid:... whose uid field is that number, as the C library reads the file: comments
// and the old network-account lines (+name, -name) skipped, and lines of other shapes too.
QString passwdUserName(std::uint32_t uid, const FsRoot &root)
{
    const std::optional<std::string> text = root.readFile("/etc/passwd");
    if (!text)
        return {};
    std::string_view rest(*text);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        // The last line may lack a newline, and end + 1 would then be one more than what is left.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t nameEnd = line.find(':');
        const std::size_t passwordEnd = line.find(':', nameEnd == std::string_view::npos ? line.size() : nameEnd + 1);
        // The tests for a missing colon come before line.front(), so an empty line is skipped
        // before its first character is read.
        if (nameEnd == 0 || nameEnd == std::string_view::npos || passwordEnd == std::string_view::npos ||
            line.front() == '#' || line.front() == '+' || line.front() == '-')
            continue;
        // For "alice:x:1000:1000" the colons are at 5, 7 and 12, so the field is the four
        // characters from 8, "1000".
        const std::size_t uidEnd = std::min(line.find(':', passwordEnd + 1), line.size());
        const std::string_view field = line.substr(passwordEnd + 1, uidEnd - passwordEnd - 1);
        std::uint32_t number = 0;
        const auto [parsed, error] = std::from_chars(field.data(), field.data() + field.size(), number);
        // The number must fill the whole field: "1000x" stops early and a value beyond 32 bits
        // sets an error, so neither matches.
        if (!field.empty() && error == std::errc() && parsed == field.data() + field.size() && number == uid)
            return QString::fromUtf8(line.data(), static_cast<qsizetype>(nameEnd));
    }
    return {};
}

} // namespace

QString userName(std::uint32_t uid, const FsRoot &root)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, std::uint32_t>, QString> names;
    // Held during the lookup too, so a name is looked up once per root and uid, and other callers
    // wait meanwhile.
    const std::lock_guard guard(lock);
    const auto key = std::make_pair(root.root(), uid);
    if (const auto it = names.find(key); it != names.end())
        return it->second;

    QString name = root.isSystemRoot() ? systemUserName(uid) : passwdUserName(uid, root);
    if (name.isEmpty())
        name = QString::number(uid);
    names.emplace(key, name);
    return name;
}

std::uint32_t realUid()
{
    return ::getuid();
}

int cpuCount()
{
    // An error result of -1 is raised to 1, which keeps callers from dividing by zero or less.
    static const int count = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    return count;
}

double ticksToNanos()
{
    static const double nanos = [] {
        const long ticks = ::sysconf(_SC_CLK_TCK);
        // At 100 ticks a second, one tick is 10,000,000 ns.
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
    // When no boot time can be parsed, 0 is stored as well, and later calls for this root get it
    // without reading again.
    const Date boot = static_cast<Date>(ProcFiles::bootTime(text).value_or(0));
    known.emplace(root.root(), boot);
    return boot;
}

} // namespace corvint::LibProc
