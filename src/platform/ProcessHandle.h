#pragma once

#include "platform/Date.h"
#include "proc/FsRoot.h"

#include <QtGlobal>
#include <cstdint>
#include <optional>

namespace corvint {

// One process, held so that whatever is done through the handle reaches that process and never a later one that
// reuses its pid: through a pidfd where the kernel has them (Linux 5.3), else by checking the start time again right
// before each signal. Opening never signals and needs no permission over the process.
//
// Pids below 2 are never opened: 0 and negative pids name process groups (0 our own, -1 every process we may
// signal), and 1 is init.
class ProcessHandle {
public:
    // What /proc/<pid>/stat says of the process now.
    struct Stat {
        char state = '?';
        std::int32_t parent = 0;
        std::int32_t processGroup = 0;
        std::int32_t terminal = 0;        // 0 without a controlling terminal
        std::int32_t foregroundGroup = 0; // the terminal's foreground process group
        std::uint64_t startTicks = 0;     // clock ticks after boot
    };

    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) noexcept;
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;

    // Opens the process that has the pid now. When `expectedStart` is given, only a process that started then (to
    // within a few clock ticks) is opened; another one is taken for the old one having gone. error() says why an
    // open failed: EINVAL for pids below 2, ESRCH when there is no such process (or only a later one).
    static ProcessHandle open(qint32 pid, std::optional<Date> expectedStart = std::nullopt,
                              const FsRoot &root = FsRoot());

    bool isValid() const { return m_pid > 0; }
    int error() const { return m_error; }
    qint32 pid() const { return m_pid; }
    // When the process started, read when the handle was opened.
    std::uint64_t startTicks() const { return m_startTicks; }
    Date startTime() const;

    // Sends the signal; 0 when delivered, else the error number (ESRCH once the process has exited, EPERM when it
    // belongs to someone we may not signal).
    int signal(int signal) const;
    // True once the process has ended (a zombie has ended) or when the handle is invalid.
    bool hasExited() const;
    // Its stat line now; none once it has gone.
    std::optional<Stat> currentStat() const;
    // True while the process is in its controlling terminal's foreground process group: a shell's foreground job,
    // which a stop would push into the background for good.
    bool isForegroundJob() const;

    // The start time of a process that started `ticks` after boot, as the process table gives it.
    static Date startTimeOf(std::uint64_t ticks, const FsRoot &root = FsRoot());

private:
    bool sameProcessAtPid() const;

    qint32 m_pid = 0;
    int m_pidfd = -1;
    int m_error = 0;
    std::uint64_t m_startTicks = 0;
    FsRoot m_root;
};

} // namespace corvint
