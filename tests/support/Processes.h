#pragma once

// Child processes for tests that read the real /proc: every child is the test's own, killed and reaped at the end.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace corvint::test {

class Child {
public:
    // Starts `argv` (an absolute program path first); pid() is -1 when it could not be started.
    explicit Child(std::vector<std::string> argv)
    {
        std::vector<char *> args;
        for (auto &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        if (::posix_spawn(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
    }
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }

    // Waits (bounded) until the child's state letter in /proc/<pid>/stat satisfies `ok`.
    bool waitForState(const std::function<bool(char)> &ok) const
    {
        for (int i = 0; i < 200; ++i) {
            if (ok(state()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    char state() const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", m_pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return '?';
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0)
            return '?';
        const std::string text(buf, static_cast<std::size_t>(n));
        const auto close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
    }

private:
    pid_t m_pid = -1;
};

// Runs `work` in a forked child that has become an ordinary process of the unprivileged user nobody (65534) and
// returns what it returned; "(failed)" when the child could not drop or died. The caller must be root.
inline std::string runAsNobody(const std::function<std::string()> &work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return "(failed)";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out = "(failed)";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
            ::setresuid(65534, 65534, 65534) == 0 &&
            // Changing credentials made the child undumpable, which locks even its own private files; a process
            // that user started would not be.
            ::prctl(PR_SET_DUMPABLE, 1) == 0)
            out = work();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        result.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    if (pid < 0 || !WIFEXITED(status) || result.empty())
        return "(failed)";
    return result;
}

} // namespace corvint::test
