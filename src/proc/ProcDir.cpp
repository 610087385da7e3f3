/*
 * Opens files relative to one /proc descriptor and reads each whole into a buffer that only grows.
 * A reader may leave a file open in an int of its own, which the next call reads again from offset
 * 0 instead of opening the path. Two atomics shared by every ProcDir hold the number of such files
 * and their budget. A place is reserved before a descriptor is kept and given back by closeKept,
 * so whoever holds a kept descriptor must close it there.
 */
#include "proc/ProcDir.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace corvint {

namespace {

// "<pid>/<name>" into buf, zero-terminated.
const char *pidPath(char (&buf)[64], std::int32_t pid, const char *name)
{
    // A 32-bit pid takes at most 11 characters, so the conversion can't fail. With the slash, 40
    // characters of name and the zero, the longest result is 53 of the 64 bytes; a longer name is
    // cut.
    auto [end, ec] = std::to_chars(buf, buf + 16, pid);
    (void)ec;
    *end++ = '/';
    const std::size_t len = std::min<std::size_t>(std::strlen(name), 40);
    std::memcpy(end, name, len);
    end[len] = '\0';
    return buf;
}

std::atomic<int> keptFiles{0};

// -1 until the limit is first read; refreshKeptFileBudget stores 0 or more.
std::atomic<int> keptBudget{-1};

int keptFileBudget()
{
    const int budget = keptBudget.load(std::memory_order_relaxed);
    return budget >= 0 ? budget : ProcDir::refreshKeptFileBudget();
}

bool reserveKeptFile()
{
    // Counting first and undoing on refusal keeps two threads from both taking the last place:
    // with a budget of 256, only the call that finds 255 gets it.
    if (keptFiles.fetch_add(1, std::memory_order_relaxed) < keptFileBudget())
        return true;
    keptFiles.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

} // namespace

ProcDir::ProcDir(const FsRoot &root) : m_root(root), m_buf(4096), m_dents(32 * 1024)
{
    open();
}

// Kept descriptors live in the callers' own variables and are not closed here.
ProcDir::~ProcDir()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProcDir::open()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::open(m_root.path("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct statfs fs {};
    // If fstatfs fails, the folder counts as no procfs, and readKeptAt then keeps nothing open.
    m_isProcfs = ::fstatfs(m_fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    // Another root's /proc may be a fixture whose pids are not this system's processes.
    m_isSystemProc = m_isProcfs && m_root.isSystemRoot();
    return true;
}

std::optional<std::size_t> ProcDir::readWhole(int fd, std::vector<char> &buf, int *error)
{
    if (buf.empty())
        buf.resize(4096);
    std::size_t len = 0;
    for (;;) {
        if (len == buf.size())
            buf.resize(buf.size() * 2);
        const std::size_t want = buf.size() - len;
        // Reading at an explicit offset leaves the file position unused, so a kept descriptor
        // needs no seek before its next read. A text of 5000 bytes fills 4096, the buffer doubles
        // to 8192, and the second read returns 904 of the 4096 wanted, which ends the loop.
        const ssize_t n = ::pread(fd, buf.data() + len, want, static_cast<off_t>(len));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errno;
            return std::nullopt;
        }
        len += static_cast<std::size_t>(n);
        // This saves one system call per file.
        if (static_cast<std::size_t>(n) < want)
            return len;
    }
}

std::optional<std::string_view> ProcDir::readOpened(int fd)
{
    const auto len = readWhole(fd, m_buf, &m_lastError);
    if (!len)
        return std::nullopt;
    return std::string_view(m_buf.data(), *len);
}

std::optional<std::string_view> ProcDir::readAt(int dirFd, const char *rel)
{
    const int fd = ::openat(dirFd, rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno;
        return std::nullopt;
    }
    // The errno is already in m_lastError by the time the descriptor is closed, so close can't
    // overwrite it.
    const auto text = readOpened(fd);
    ::close(fd);
    return text;
}

std::optional<std::string_view> ProcDir::read(std::int32_t pid, const char *name)
{
    if (!open())
        return std::nullopt;
    char rel[64];
    return readAt(m_fd, pidPath(rel, pid, name));
}

std::optional<std::string_view> ProcDir::readKeptAt(int &kept, const char *rel, bool keep)
{
    if (kept >= 0) {
        if (const auto text = readOpened(kept))
            return text;
        const int error = m_lastError;
        closeKept(kept);
        m_lastError = error;
        return std::nullopt;
    }
    if (!open())
        return std::nullopt;
    const int fd = ::openat(m_fd, rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno;
        return std::nullopt;
    }
    const auto text = readOpened(fd);
    // reserveKeptFile must stay last in this condition: it changes the count, and a place taken
    // before another test failed would never be given back.
    if (text && keep && m_isProcfs && reserveKeptFile())
        kept = fd;
    else
        ::close(fd);
    return text;
}

std::optional<std::string_view> ProcDir::readKept(int &kept, std::int32_t pid, const char *name, bool keep)
{
    char rel[64];
    return readKeptAt(kept, pidPath(rel, pid, name), keep);
}

std::optional<std::string_view> ProcDir::readKept(int &kept, const char *rel, bool keep)
{
    return readKeptAt(kept, rel, keep);
}

// A lower budget closes nothing already kept; it only refuses new files until the count has fallen
// below it.
int ProcDir::refreshKeptFileBudget()
{
    rlimit limit{};
    int budget = 0;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // A soft limit of 1024 gives 256 places; from 16384 upwards the cap of 4096 holds. Where
        // the limit can't be read the budget is 0 and nothing is kept.
        const rlim_t quarter = limit.rlim_cur == RLIM_INFINITY ? 4096 : limit.rlim_cur / 4;
        budget = static_cast<int>(std::min<rlim_t>(quarter, 4096));
    }
    keptBudget.store(budget, std::memory_order_relaxed);
    return budget;
}

bool ProcDir::keptFileBudgetHolds(std::size_t files)
{
    // Compared with the whole budget, not with what other readers have left of it.
    return files <= static_cast<std::size_t>(keptFileBudget());
}

int ProcDir::keptFileCount()
{
    return keptFiles.load(std::memory_order_relaxed);
}

bool ProcDir::adoptKept(int fd)
{
    if (reserveKeptFile())
        return true;
    ::close(fd);
    return false;
}

void ProcDir::closeKept(int &kept)
{
    if (kept < 0)
        return;
    ::close(kept);
    // With -1 stored, a second call neither lowers the count again nor closes a number that has
    // since been reused.
    kept = -1;
    keptFiles.fetch_sub(1, std::memory_order_relaxed);
}

int ProcDir::openDir(std::int32_t pid, const char *name)
{
    if (!open())
        return -1;
    char rel[64];
    // This descriptor takes no place in the budget, so it is closed with plain close, not
    // closeKept.
    return ::openat(m_fd, pidPath(rel, pid, name), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::optional<std::uint32_t> ProcDir::folderOwner(std::int32_t pid)
{
    if (!open())
        return std::nullopt;
    char rel[16];
    *std::to_chars(rel, rel + sizeof rel - 1, pid).ptr = '\0';
    struct stat st {};
    if (::fstatat(m_fd, rel, &st, 0) != 0) {
        m_lastError = errno;
        return std::nullopt;
    }
    return st.st_uid;
}

} // namespace corvint
