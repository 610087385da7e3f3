/*
 * Moves a directory entry into a quarantine folder by the cheapest way the file system allows: a
 * rename, else a hard link and an unlink, else a copy and an unlink. One call makes and checks the
 * folder; the other only opens it, so the folder must exist before anything is moved. Both work
 * through open folder descriptors and hand failures back as text built from errno. A taken name
 * comes back as EEXIST, which makes the mover try the next name.
 */
#include "launchctl/Quarantine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvint::Quarantine {

namespace {

// Owns one file descriptor and closes it on every return path; -1 means none. It can't be copied,
// since two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads errno, so it has to be called before any other call can change it.
std::string reason(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

std::string parentOf(const std::string &path)
{
    // "/a/b" gives "/a"; "/a" and a text without a slash give "/".
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// A folder that is really a folder, opened without following a link in its last component.
int openFolder(const std::string &path)
{
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<std::string> makeFolder(const std::string &path, mode_t mode)
{
    // An existing entry of any kind passes here; the caller's open with O_DIRECTORY and O_NOFOLLOW
    // then refuses a file or a link as the folder itself. Only one level is made, so a missing
    // grandparent is an error.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return reason("Couldn't make " + path);
    return std::nullopt;
}

bool copyFile(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        // The data is flushed before success is reported, because the caller then unlinks the only
        // other copy.
        if (got == 0)
            return fsync(to) == 0;
        // A write may take fewer bytes than asked, so the rest is sent from where it stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return false;
            done += put;
        }
    }
}

// Puts the entry at `to` in the target folder, failing with EEXIST rather than replacing anything.
int moveEntry(int fromFolder, const std::string &name, int toFolder, const std::string &to)
{
    if (renameat2(fromFolder, name.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EINVAL) {
        // A file system without RENAME_NOREPLACE: a hard link never replaces and never follows a link.
        if (linkat(fromFolder, name.c_str(), toFolder, to.c_str(), 0) != 0)
            return errno;
        return unlinkat(fromFolder, name.c_str(), 0) == 0 ? 0 : errno;
    }
    // Only EXDEV, source and target on different file systems, goes on to the copy. EEXIST goes
    // back at once so that the caller tries another name.
    if (errno != EXDEV)
        return errno;

    struct stat entry {};
    if (fstatat(fromFolder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISLNK(entry.st_mode)) {
        // Some file systems report size 0 for a link, hence the 4096. readlinkat adds no
        // terminating null, so the text is cut to the length it returns.
        std::string target(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 4096) + 1, '\0');
        const ssize_t length = readlinkat(fromFolder, name.c_str(), target.data(), target.size());
        if (length < 0)
            return errno;
        target.resize(static_cast<std::size_t>(length));
        if (symlinkat(target.c_str(), toFolder, to.c_str()) != 0)
            return errno;
    } else if (S_ISREG(entry.st_mode)) {
        Descriptor source(openat(fromFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (source.get() < 0)
            return errno;
        // O_EXCL gives the copy the same EEXIST answer on a taken name as the rename.
        Descriptor copy(openat(toFolder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (copy.get() < 0)
            return errno;
        if (!copyFile(source.get(), copy.get())) {
            // Saved first, as the unlink of the partial copy may overwrite errno.
            const int error = errno;
            unlinkat(toFolder, to.c_str(), 0);
            return error;
        }
    } else {
        return EINVAL;
    }
    // The source goes last, so a failure before this point leaves it in place.
    return unlinkat(fromFolder, name.c_str(), 0) == 0 ? 0 : errno;
}

} // namespace

std::optional<std::string> prepare(const std::string &folder)
{
    if (folder.empty() || folder.front() != '/')
        return "Not an absolute folder: " + folder;
    if (auto error = makeFolder(parentOf(folder), 0755))
        return error;
    if (auto error = makeFolder(folder, 0700))
        return error;
    Descriptor opened(openFolder(folder));
    if (opened.get() < 0)
        return reason("Couldn't open " + folder);
    struct stat info {};
    if (fstat(opened.get(), &info) != 0)
        return reason("Couldn't read " + folder);
    if (info.st_uid != geteuid())
        return folder + " belongs to another user.";
    // Any group or other bit triggers the change: 0755 & 077 is 055, so the folder becomes 0700.
    // Working on the descriptor keeps it to the folder whose owner was just checked.
    if ((info.st_mode & 077) != 0 && fchmod(opened.get(), 0700) != 0)
        return reason("Couldn't protect " + folder);
    // AT_EACCESS tests with the effective ids, which the later move uses too, and not the real
    // ones.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return reason("Couldn't write to " + folder);
    return std::nullopt;
}

Moved move(const std::string &sourceFolder, const std::string &name, const std::string &folder,
           const std::string &stamp)
{
    Moved moved;
    Descriptor from(openFolder(sourceFolder));
    if (from.get() < 0) {
        moved.error = reason("Couldn't open " + sourceFolder);
        return moved;
    }
    Descriptor to(openFolder(folder));
    if (to.get() < 0) {
        moved.error = reason("Couldn't open " + folder);
        return moved;
    }
    struct stat entry {};
    if (fstatat(from.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        moved.error = reason("Couldn't remove " + sourceFolder + "/" + name);
        return moved;
    }
    // A folder, pipe or device is no unit file, and across file systems it could not be taken whole.
    if (!S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
        moved.error = "Couldn't remove " + sourceFolder + "/" + name + ": it is neither a file nor a link";
        return moved;
    }
    // With stamp S and name a.service the tries are S-a.service, S-2-a.service and so on up to
    // S-100-a.service.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string target =
            attempt == 1 ? stamp + "-" + name : stamp + "-" + std::to_string(attempt) + "-" + name;
        const int error = moveEntry(from.get(), name, to.get(), target);
        if (error == 0) {
            moved.name = target;
            return moved;
        }
        if (error != EEXIST) {
            // Closing descriptors inside moveEntry may have changed errno, so the returned code is
            // put back for the message.
            errno = error;
            moved.error = reason("Couldn't move " + sourceFolder + "/" + name + " to " + folder);
            return moved;
        }
    }
    moved.error = "Couldn't find a free name in " + folder + " for " + name + ".";
    return moved;
}

} // namespace corvint::Quarantine
