#pragma once

// Child processes for tests that read the real /proc: every child is the test's own, killed and reaped at the end.

#include "support/Patience.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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
        return pollFor([&] { return ok(state()); });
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

// /bin/sleep started under exactly the pid given, as a pid reused by the kernel would be; pid() is -1 when the kernel
// won't (it needs privilege) or the pid is taken. Killed and reaped at the end.
class ChildAt {
public:
    explicit ChildAt(pid_t pid)
    {
        // A start time counts clock ticks: two ticks on, it differs from that of the pid's last holder, as a reused
        // pid's does in life, however quickly the test got here.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000 / std::max(1L, ::sysconf(_SC_CLK_TCK))));
        clone_args args{};
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<std::uintptr_t>(&pid);
        args.set_tid_size = 1;
        const long child = ::syscall(SYS_clone3, &args, sizeof args);
        if (child == 0) {
            char program[] = "/bin/sleep";
            char seconds[] = "30";
            char *argv[] = {program, seconds, nullptr};
            ::execve(program, argv, environ);
            ::_exit(127);
        }
        m_pid = child > 0 ? static_cast<pid_t>(child) : -1;
    }
    ~ChildAt()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildAt(const ChildAt &) = delete;
    ChildAt &operator=(const ChildAt &) = delete;

    pid_t pid() const { return m_pid; }

    // Waits (bounded) until it runs sleep rather than a copy of the test.
    bool waitForExec() const
    {
        return pollFor([this] {
            std::ifstream comm("/proc/" + std::to_string(m_pid) + "/comm");
            std::string name;
            return std::getline(comm, name) && name == "sleep";
        });
    }

private:
    pid_t m_pid = -1;
};

// A child that is the foreground job of a terminal of its own (a pseudo-terminal this object holds), as a command
// typed at a shell prompt is: a new session with the terminal as its controlling one. Killed and reaped at the end.
class TerminalChild {
public:
    explicit TerminalChild(std::vector<std::string> argv)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const std::string terminal = ::ptsname(m_master);
        argv.insert(argv.begin(), {"/usr/bin/setsid", "--ctty"});
        std::vector<char *> args;
        for (auto &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
        // Not a process group leader, so setsid makes the new session in this very process and execs in place.
        if (::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TerminalChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    TerminalChild(const TerminalChild &) = delete;
    TerminalChild &operator=(const TerminalChild &) = delete;

    pid_t pid() const { return m_pid; }

    // Waits (bounded) until setsid has become the program named `comm`.
    bool waitForProgram(const std::string &comm) const
    {
        return pollFor([&] {
            std::ifstream file("/proc/" + std::to_string(m_pid) + "/comm");
            std::string name;
            return std::getline(file, name) && name == comm;
        });
    }

private:
    int m_master = -1;
    pid_t m_pid = -1;
};

// Runs `work` in a forked child and returns what it returned; "(failed)" when the child died or, with asNobody,
// could not become an ordinary process of the unprivileged user nobody (65534), which needs root.
inline std::string runForked(const std::function<std::string()> &work, bool asNobody = false)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return "(failed)";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out = "(failed)";
        if (!asNobody || (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                          ::setresuid(65534, 65534, 65534) == 0 &&
                          // Changing credentials made the child undumpable, which locks even its own private files; a
                          // process that user started would not be.
                          ::prctl(PR_SET_DUMPABLE, 1) == 0))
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

// runForked() as the unprivileged user nobody (65534). The caller must be root.
inline std::string runAsNobody(const std::function<std::string()> &work)
{
    return runForked(work, true);
}

// Runs `work` as an unprivileged user: as nobody when this is root (as in CI), else in a child as who we are.
inline std::string runUnprivileged(const std::function<std::string()> &work)
{
    return runForked(work, ::geteuid() == 0);
}

} // namespace corvint::test
