#include "procctl/ProcctlCommand.h"

#include "proc/ProcDir.h"
#include "proc/ProcFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvint::ProcctlCommand {

namespace {

// More processes than one ending ever names; a longer list is no request of Corvint's.
constexpr std::size_t kMaxTargets = 4096;

struct Target {
    std::int32_t pid = 0;
    std::uint64_t startTicks = 0;
};

struct Request {
    bool renice = false;
    int value = 0; // the signal or the nice value
    std::vector<Target> targets;
};

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A decimal number without sign (or with '-' where allowed), leading zeros or anything around it.
template <typename Number> std::optional<Number> decimal(std::string_view text, bool negative = false)
{
    const std::string_view digits = negative && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "<pid>:<start ticks>"; pids below 2 name process groups or init, never a process of someone's.
std::optional<Target> parseTarget(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto pid = decimal<std::int32_t>(text.substr(0, colon));
    const auto ticks = decimal<std::uint64_t>(text.substr(colon + 1));
    if (!pid || *pid < 2 || !ticks)
        return std::nullopt;
    return Target{*pid, *ticks};
}

std::optional<Request> parse(const std::vector<std::string> &arguments, std::string &error)
{
    if (arguments.size() < 3) {
        error = "usage: signal KILL|TERM <pid>:<start ticks> ... | renice <nice> <pid>:<start ticks>";
        return std::nullopt;
    }
    Request request;
    const std::string &verb = arguments[0];
    if (verb == "signal") {
        if (arguments[1] == "KILL")
            request.value = SIGKILL;
        else if (arguments[1] == "TERM")
            request.value = SIGTERM;
        else {
            error = "signal takes only KILL or TERM";
            return std::nullopt;
        }
    } else if (verb == "renice") {
        const auto nice = decimal<int>(arguments[1], true);
        if (!nice || *nice < -20 || *nice > 19 || arguments.size() != 3) {
            error = "renice takes a nice value from -20 to 19 and one process";
            return std::nullopt;
        }
        request.renice = true;
        request.value = *nice;
    } else {
        error = "unknown command: " + verb;
        return std::nullopt;
    }
    if (arguments.size() - 2 > kMaxTargets) {
        error = "too many processes";
        return std::nullopt;
    }
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const auto target = parseTarget(arguments[i]);
        if (!target) {
            error = "not a process and its start: " + arguments[i];
            return std::nullopt;
        }
        request.targets.push_back(*target);
    }
    return request;
}

// The process's own folder in /proc, or -1 with errno set. It stays bound to the process it was opened for: once that
// process has gone, nothing can be read through it, even when the pid is handed to another.
int openProcessFolder(std::int32_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid);
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether the process behind the folder started at those ticks.
bool startedAt(int folder, const Target &target)
{
    std::vector<char> buffer(4096);
    Descriptor stat(::openat(folder, "stat", O_RDONLY | O_CLOEXEC));
    if (stat.get() < 0)
        return false;
    const auto length = ProcDir::readWhole(stat.get(), buffer);
    ProcFiles::Stat fields;
    return length && ProcFiles::parseStat(std::string_view(buffer.data(), *length), fields) &&
           fields.pid == target.pid && fields.startTicks == target.startTicks;
}

// Whether the folder is a process's rather than one of its threads' (/proc/<tid> opens too, and its task folder lists
// the whole process).
bool isProcess(int folder, std::int32_t pid)
{
    std::vector<char> buffer(8192);
    Descriptor status(::openat(folder, "status", O_RDONLY | O_CLOEXEC));
    if (status.get() < 0)
        return false;
    const auto length = ProcDir::readWhole(status.get(), buffer);
    if (!length)
        return false;
    const std::string_view text(buffer.data(), *length);
    const std::size_t at = text.find("\nTgid:");
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = text.substr(at + 6);
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    std::int32_t tgid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), tgid);
    return error == std::errc() && tgid == pid;
}

// 0, or why not: ESRCH when the process has gone or its pid is another's.
int endProcess(const Target &target, int signal)
{
    // The pidfd is opened before the start is checked. The process checked started before the prompt, so if it
    // holds the pid at the check it held it when the pidfd was opened: the signal goes to the process checked and
    // to no other, however the pid is handed on meanwhile.
    const Descriptor pidfd(int(::syscall(SYS_pidfd_open, target.pid, 0)));
    // A thread's id, no process's: EINVAL, or ENOENT from later kernels.
    if (pidfd.get() < 0)
        return errno == EINVAL || errno == ENOENT ? ESRCH : errno;
    const Descriptor folder(openProcessFolder(target.pid));
    if (folder.get() < 0 || !startedAt(folder.get(), target))
        return ESRCH;
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0 ? 0 : errno;
}

// Every thread the process has now gets the nice value. 0, or why not.
int reniceProcess(const Target &target, int nice)
{
    const Descriptor folder(openProcessFolder(target.pid));
    if (folder.get() < 0 || !startedAt(folder.get(), target) || !isProcess(folder.get(), target.pid))
        return ESRCH;
    // Listed through the process's own folder: only its threads, never those of a later owner of the pid.
    const Descriptor tasks(::openat(folder.get(), "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (tasks.get() < 0)
        return ESRCH;
    std::vector<std::int32_t> threads;
    std::vector<char> buffer(32768);
    if (!ProcDir::forEachId(tasks.get(), buffer, [&](std::int32_t tid) { threads.push_back(tid); }))
        return errno != 0 ? errno : EIO;
    return reniceThreads(folder.get(), threads, nice);
}

} // namespace

int reniceThreads(int processFolder, const std::vector<std::int32_t> &threads, int nice)
{
    const Descriptor tasks(::openat(processFolder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (tasks.get() < 0)
        return ESRCH;
    // Looked up through the process's folder, a thread id is found only while it names a thread of that process.
    auto isOurs = [&tasks](std::int32_t tid) {
        struct stat info {};
        return ::fstatat(tasks.get(), std::to_string(tid).c_str(), &info, 0) == 0;
    };
    bool any = false;
    for (const std::int32_t tid : threads) {
        // A thread that ended since the list is passed over.
        errno = 0;
        const int before = ::getpriority(PRIO_PROCESS, id_t(tid));
        if (errno != 0) {
            if (errno == ESRCH)
                continue;
            return errno;
        }
        if (::setpriority(PRIO_PROCESS, id_t(tid), nice) != 0) {
            if (errno == ESRCH)
                continue;
            return errno;
        }
        if (isOurs(tid)) {
            any = true;
            continue;
        }
        // The thread ended and its id went to another process's thread in the moment between: that one gets back the
        // value it had.
        if (::setpriority(PRIO_PROCESS, id_t(tid), before) != 0 && errno != ESRCH)
            return errno;
    }
    return any ? 0 : ESRCH;
}

Outcome run(const std::vector<std::string> &arguments)
{
    Outcome outcome;
    std::string error;
    const auto request = parse(arguments, error);
    if (!request) {
        outcome.status = kUsage;
        outcome.output = "corvint-procctl: " + error + "\n";
        return outcome;
    }
    bool anyActedOn = false;
    for (const Target &target : request->targets) {
        const int result = request->renice ? reniceProcess(target, request->value) : endProcess(target, request->value);
        if (result == 0) {
            anyActedOn = true;
        } else if (result != ESRCH) {
            outcome.status = 1;
            outcome.output +=
                std::string(request->renice ? "Couldn't change the priority of process " : "Couldn't end process ") +
                std::to_string(target.pid) + ": " + std::strerror(result) + "\n";
        }
    }
    if (outcome.status == 0 && !anyActedOn)
        outcome.status = kGone;
    return outcome;
}

} // namespace corvint::ProcctlCommand
