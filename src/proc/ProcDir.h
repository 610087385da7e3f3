#pragma once

#include "proc/DirEntries.h"
#include "proc/FsRoot.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace corvint {

// /proc below a root folder, held open for a reader that walks it again and again (the process table and the top
// stand-in): every file is opened relative to it and read whole into one buffer reused from read to read. A file read
// pass after pass may keep its descriptor open and be read again in place, which costs a fraction of opening it; the
// descriptors kept by every reader of the program stay within a quarter of the descriptor limit, so the rest of the
// program never runs short because of them. Not shareable between threads; make one per reader.
class ProcDir {
public:
    explicit ProcDir(const FsRoot &root);
    ~ProcDir();
    ProcDir(const ProcDir &) = delete;
    ProcDir &operator=(const ProcDir &) = delete;

    // Opens /proc when it is not open yet (it may have been missing before); false when it can't be.
    bool open();
    int fd() const { return m_fd; }
    // The kernel's proc file system rather than a fixture tree: only its files are worth keeping open.
    bool isProcfs() const { return m_isProcfs; }
    // The kernel's /proc of this very system, whose pids are processes this program can clock.
    bool isSystemProc() const { return m_isSystemProc; }
    // The errno of the last open or read that failed.
    int lastError() const { return m_lastError; }

    // Calls f(id) for each entry of an open directory named by a number without leading zeros (the pids of /proc, the
    // thread ids of a task folder), from the directory's start. False when it can't be listed. `rewind` off: the
    // directory was just opened and is at its start already, which spares a seek.
    template <typename F>
    static bool forEachId(int dirFd, std::vector<char> &buf, F &&f, bool shortReadEnds = false, bool rewind = true);
    // The same for the process folders of /proc.
    template <typename F> bool forEachPid(F &&f);

    // "<pid>/<name>" below /proc, read whole; the text stays valid until the next read.
    std::optional<std::string_view> read(std::int32_t pid, const char *name);
    // A file of /proc itself ("meminfo") or below an open directory.
    std::optional<std::string_view> readAt(int dirFd, const char *rel);
    // "<pid>/<name>" through `kept` when it is open. A kept file that can't be read any more is closed (its process has
    // ended, the pid may be another's by now, or it refuses us now) and gives nothing. Otherwise the file is opened,
    // and kept when `keep` is set and the budget allows.
    std::optional<std::string_view> readKept(int &kept, std::int32_t pid, const char *name, bool keep);
    // The same for a file of /proc itself.
    std::optional<std::string_view> readKept(int &kept, const char *rel, bool keep);
    // Counts a descriptor opened elsewhere in the budget, or closes it where the budget is full (false).
    static bool adoptKept(int fd);
    // Closes a kept descriptor (-1 is left alone) and gives its place in the budget back.
    static void closeKept(int &kept);
    // Reads the descriptor limit again (it is read once otherwise), so that a limit changed since holds from now on.
    static int refreshKeptFileBudget();
    // Whether the budget could hold `files` kept files: a reader keeps a file it reads only now and then when it could
    // keep all of its files, so that those read every pass never go without.
    static bool keptFileBudgetHolds(std::size_t files);
    // The descriptors kept by every reader of the program.
    static int keptFileCount();
    // A directory below /proc ("<pid>/task", "<pid>/fd"), or -1; the caller closes it.
    int openDir(std::int32_t pid, const char *name);
    // The owner of "<pid>" itself: on the kernel's proc file system the process's effective uid (status's second Uid),
    // also where the kernel gives the files inside to root, as it does for a process that refuses core dumps. One call
    // where status costs three and the longest text of the folder. None when the process has gone.
    std::optional<std::uint32_t> folderOwner(std::int32_t pid);

    // The whole text of an open file, read from its start into `buf`: a kept file of /proc gives the figures as they
    // are now. Procfs hands out a file's whole text unless the buffer is full, so a short read is the end.
    static std::optional<std::size_t> readWhole(int fd, std::vector<char> &buf, int *error = nullptr);

private:
    std::optional<std::string_view> readOpened(int fd);
    std::optional<std::string_view> readKeptAt(int &kept, const char *rel, bool keep);

    FsRoot m_root;
    int m_fd = -1;
    bool m_isProcfs = false;
    bool m_isSystemProc = false;
    int m_lastError = 0;
    std::vector<char> m_buf;
    std::vector<char> m_dents;
};

template <typename F> bool ProcDir::forEachId(int dirFd, std::vector<char> &buf, F &&f, bool shortReadEnds, bool rewind)
{
    if (rewind && ::lseek(dirFd, 0, SEEK_SET) < 0)
        return false;
    return DirEntries::forEach(
        dirFd, buf,
        [&f](const char *name, std::uint64_t) {
            std::int32_t id = 0;
            const std::size_t len = std::strlen(name);
            const auto [end, ec] = std::from_chars(name, name + len, id);
            // "0" stands for itself (a fixture's idle task); no other name starts with a zero.
            if (len > 0 && (name[0] != '0' || len == 1) && ec == std::errc() && end == name + len && id >= 0)
                f(id);
            return true;
        },
        shortReadEnds);
}

template <typename F> bool ProcDir::forEachPid(F &&f)
{
    return open() && forEachId(m_fd, m_dents, std::forward<F>(f), m_isProcfs);
}

} // namespace corvint
