#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Reading a directory with getdents64 into a reused buffer: the /proc walks run every tick and must not allocate.
namespace corvint::DirEntries {

// Calls f(name, inode) for each entry from the directory's current offset, until f returns false. False when the
// directory could not be read. `shortReadEnds`: the directory fills the buffer as far as its entries go (procfs
// does), so a read that left room for one more entry was the last, and the read that would say so is spared.
template <typename F> bool forEach(int dirFd, std::vector<char> &buf, F &&f, bool shortReadEnds = false)
{
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t off = 0; off < n;) {
            dirent64 entry;
            // Records are packed; copy the fixed part out rather than cast an unaligned pointer.
            std::memcpy(&entry, buf.data() + off, offsetof(dirent64, d_name));
            if (!f(static_cast<const char *>(buf.data() + off + offsetof(dirent64, d_name)),
                   static_cast<std::uint64_t>(entry.d_ino)))
                return true;
            off += entry.d_reclen;
        }
        if (shortReadEnds && static_cast<std::size_t>(n) + sizeof(dirent64) <= buf.size())
            return true;
    }
}

} // namespace corvint::DirEntries
