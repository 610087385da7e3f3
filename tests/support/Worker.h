#pragma once

// A child process of a test that changes its own figures on request and otherwise sleeps, for the readers of /proc.

#include "support/Processes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace corvint::test {

// Waits (bounded) until `pid` is in `state`.
inline bool waitInState(pid_t pid, char state)
{
    return pollFor([pid, state] {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(file, text);
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == state;
    });
}

// Waits (bounded) until `pid` sleeps, so that its figures hold still.
inline bool waitAsleep(pid_t pid)
{
    return waitInState(pid, 'S');
}

// A forked child of this test that changes its own figures on request and then waits, so that two readers one after
// the other see the same figures. Killed and reaped at the end unless told to exit.
class Worker {
public:
    static constexpr std::size_t blockSize = 64u << 20;

    Worker()
    {
        int toChild[2], toParent[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return;
        if (::pipe2(toParent, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0)
            serve(toChild[0], toParent[1]);
        ::close(toChild[0]);
        ::close(toParent[1]);
        m_to = toChild[1];
        m_from = toParent[0];
    }
    ~Worker()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_to >= 0)
            ::close(m_to);
        if (m_from >= 0)
            ::close(m_from);
    }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    pid_t pid() const { return m_pid; }

    // The effective uids that 'e' gives it in turn.
    static constexpr std::uint32_t otherUids[] = {54321, 54322};

    // 'g' grows its memory by blockSize, 's' gives that back, 'c' spends 300 ms of processor time, 'm' maps blockSize
    // without touching it, 'd' refuses core dumps, 'e' (as root) takes the next of otherUids as its effective uid; then
    // it waits for the next request.
    bool ask(char request)
    {
        char done = 0;
        return ::write(m_to, &request, 1) == 1 && ::read(m_from, &done, 1) == 1 && done == request && waitAsleep(m_pid);
    }

    // The address of blockSize bytes of its memory that it has not touched; 0 when it can't map them.
    std::uintptr_t untouchedBlock()
    {
        const char request = 'm';
        std::uintptr_t address = 0;
        if (::write(m_to, &request, 1) != 1 || ::read(m_from, &address, sizeof address) != sizeof address)
            return 0;
        char done = 0;
        return ::read(m_from, &done, 1) == 1 && done == request && waitAsleep(m_pid) ? address : 0;
    }

    void exitAndReap()
    {
        const char quit = 'q';
        if (::write(m_to, &quit, 1) == 1 && ::waitpid(m_pid, nullptr, 0) == m_pid)
            m_pid = -1;
    }

private:
    // Only system calls here: the parent may have had other threads at the fork.
    [[noreturn]] static void serve(int in, int out)
    {
        void *block = MAP_FAILED;
        const std::uint32_t *nextUid = otherUids;
        char request = 0;
        while (::read(in, &request, 1) == 1 && request != 'q') {
            if (request == 'g' && block == MAP_FAILED) {
                block = ::mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (block != MAP_FAILED)
                    std::memset(block, 1, blockSize);
            } else if (request == 'm') {
                void *untouched =
                    ::mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                const auto address = untouched == MAP_FAILED ? 0 : reinterpret_cast<std::uintptr_t>(untouched);
                if (::write(out, &address, sizeof address) != sizeof address)
                    break;
            } else if (request == 'd') {
                ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
            } else if (request == 'e' && nextUid != std::end(otherUids)) {
                // Back to root first, which the saved uid allows; the raw calls change this one thread, all there is.
                ::syscall(SYS_setresuid, -1, 0, -1);
                ::syscall(SYS_setresuid, -1, *nextUid++, -1);
            } else if (request == 's' && block != MAP_FAILED) {
                ::munmap(block, blockSize);
                block = MAP_FAILED;
            } else if (request == 'c') {
                const auto cpu = [] {
                    timespec ts{};
                    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
                    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
                };
                for (const double start = cpu(); cpu() - start < 0.3;) {
                }
            }
            if (::write(out, &request, 1) != 1)
                break;
        }
        ::_exit(0);
    }

    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
};

} // namespace corvint::test
