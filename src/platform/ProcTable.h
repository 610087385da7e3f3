#pragma once

#include "platform/FsRoot.h"
#include "platform/LibProc.h"
#include "platform/ProcFiles.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvint {

// A reader of /proc for one owner that reads it again and again (the per-process sampler). It keeps the /proc folder
// open and reads every file relative to it, reuses its buffers from pass to pass, and converts a command name to
// text only when the process (pid and start) or its name is new. Not shareable between threads; make one per user.
class ProcTable {
public:
    explicit ProcTable(FsRoot root = FsRoot());
    ~ProcTable();
    ProcTable(const ProcTable &) = delete;
    ProcTable &operator=(const ProcTable &) = delete;

    const FsRoot &root() const { return m_root; }

    // Every process, sorted by pid, into `out` (whose storage is reused). False, with `out` empty, when /proc cannot
    // be listed. A pid whose stat or status cannot be read has ended and is left out.
    bool read(std::vector<LibProc::Kinfo> &out);

    // Bytes read from and written to storage over the process's life; none when refused (another user's process)
    // or gone.
    std::optional<ProcFiles::Io> io(std::int32_t pid);

    std::optional<QString> path(std::int32_t pid);
    std::optional<QStringList> arguments(std::int32_t pid);
    std::optional<int> openFileCount(std::int32_t pid);

    // The process that answers for `process`: for a process in an application unit of a user session (see
    // ProcFiles::isAppUnit), the oldest live process of its cgroup among `table`; for a kernel thread, kthreadd (2);
    // otherwise the process itself. `table` is the one `read` gave last; results per cgroup are kept until the next
    // `read`.
    std::int32_t responsible(const LibProc::Kinfo &process, const std::vector<LibProc::Kinfo> &table);

private:
    struct Comm {
        std::int32_t pid;
        std::uint64_t startTicks;
        std::string raw;
        QString text;
    };

    // Opens /proc when it is not open yet (it may have been missing before).
    bool open();
    bool listPids();
    // Reads <pid>/<name> below /proc into m_buf; the text stays valid until the next read.
    std::optional<std::string_view> readPidFile(std::int32_t pid, const char *name);
    const QString &commText(std::int32_t pid, std::uint64_t startTicks, std::string_view raw);

    FsRoot m_root;
    int m_proc = -1;
    Date m_bootTime = 0;
    double m_ticksPerSecond = 100;
    std::vector<char> m_buf;
    std::vector<char> m_dents;
    std::vector<std::int32_t> m_pids;
    std::vector<Comm> m_comms;
    std::vector<Comm> m_nextComms;
    std::size_t m_commCursor = 0;
    std::unordered_map<std::string, std::int32_t> m_oldestInCgroup;
};

} // namespace corvint
