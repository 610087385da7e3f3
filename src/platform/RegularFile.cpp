#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace corvint::RegularFile {

namespace {

QString failure(const QString &path, int error)
{
    return QStringLiteral("Couldn't write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// A new file beside the one it will become, under a hidden name no reader of the folder takes for an entry (it ends
// in neither .desktop nor .trashinfo nor .json). Closed and removed when dropped unless kept. Its path is relative to
// `folder` when that is an open folder's descriptor.
class Temporary {
public:
    Temporary(const QString &target, mode_t mode, int folder = AT_FDCWD) : m_folder(folder)
    {
        const QFileInfo info(target);
        const QString stem =
            (folder == AT_FDCWD ? info.absolutePath() + u'/' : QString()) + u'.' + info.fileName() + u'-';
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = QFile::encodeName(stem + QString::number(QRandomGenerator::global()->generate(), 36));
            m_fd = ::openat(m_folder, m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        m_error = m_fd < 0 ? errno : 0;
        m_made = m_fd >= 0;
    }
    ~Temporary()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_made && !m_kept)
            ::unlinkat(m_folder, m_path.constData(), 0);
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    int error() const { return m_error; }
    const QByteArray &path() const { return m_path; }

    // The bytes written and on disk, the descriptor closed; false with error() set otherwise.
    bool fill(const QByteArray &bytes, std::optional<mode_t> mode)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failed();
            done += n;
        }
        if ((mode && ::fchmod(m_fd, *mode) != 0) || ::fsync(m_fd) != 0)
            return failed();
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 || failed();
    }

    void keep() { m_kept = true; }

private:
    bool failed()
    {
        m_error = errno;
        return false;
    }

    int m_folder;
    QByteArray m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_made = false;
    bool m_kept = false;
};

} // namespace

std::optional<QByteArray> read(const QString &path, const Limits &limits, Refusal *why)
{
    return OutsideFile::read<QByteArray>(QFile::encodeName(path).toStdString(), limits, why);
}

QString reason(Refusal why)
{
    switch (why) {
    case Refusal::none:
        break;
    case Refusal::missing:
        return QStringLiteral("it doesn't exist");
    case Refusal::notRegularFile:
        return QStringLiteral("it is not a regular file");
    case Refusal::tooLarge:
        return QStringLiteral("it is too large");
    case Refusal::tooSlow:
        return QStringLiteral("it took too long to read");
    case Refusal::unreadable:
        return QStringLiteral("it can't be read");
    }
    return {};
}

namespace {

// The file a link leads to, written in place of itself: the link is resolved once, and everything after goes through
// the descriptor of the target's folder, so a target swapped for something else meanwhile is never written into, nor
// a folder swapped in its place. Nothing when the target isn't a regular file (the caller then replaces the link).
std::optional<std::optional<QString>> writeThroughLink(const QString &path, const QByteArray &bytes)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return std::nullopt;
    const QFileInfo info(target);
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return std::nullopt;
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    const QByteArray name = QFile::encodeName(info.fileName());
    struct stat entry {};
    if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode))
        return std::nullopt;
    Temporary temporary(target, 0666, folder);
    if (temporary.error() != 0 || !temporary.fill(bytes, entry.st_mode & 07777))
        return failure(path, temporary.error());
    // Checked again right before the rename, in the same folder: what replaced the file in between stays.
    struct stat now {};
    if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != entry.st_ino ||
        now.st_dev != entry.st_dev)
        return failure(path, EBUSY);
    if (::renameat(folder, temporary.path().constData(), folder, name.constData()) != 0)
        return failure(path, errno);
    temporary.keep();
    return std::optional<QString>();
}

} // namespace

std::optional<QString> write(const QString &path, const QByteArray &bytes, AtLink atLink)
{
    const QByteArray native = QFile::encodeName(path);
    std::optional<mode_t> mode;
    struct stat entry {};
    if (::lstat(native.constData(), &entry) == 0) {
        if (S_ISDIR(entry.st_mode))
            return failure(path, EISDIR);
        if (S_ISREG(entry.st_mode)) {
            mode = entry.st_mode & 07777;
        } else if (S_ISLNK(entry.st_mode) && atLink == AtLink::writeTarget) {
            if (auto written = writeThroughLink(path, bytes))
                return *written;
        }
        // Anything else at the path (a link, a pipe, a device) is replaced by the new file.
    } else if (errno != ENOENT) {
        return failure(path, errno);
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Couldn't write %1: the folder %2 can't be made").arg(path, folder);
    Temporary temporary(path, 0666);
    if (temporary.error() != 0 || !temporary.fill(bytes, mode))
        return failure(path, temporary.error());
    // A rename replaces the entry at the target itself, a link included, never what a link points to.
    if (::rename(temporary.path().constData(), native.constData()) != 0)
        return failure(path, errno);
    temporary.keep();
    return std::nullopt;
}

Created create(const QString &path, const QByteArray &bytes)
{
    Created created;
    Temporary temporary(path, 0600);
    if (temporary.error() != 0 || !temporary.fill(bytes, std::nullopt)) {
        created.error = failure(path, temporary.error());
        return created;
    }
    const QByteArray native = QFile::encodeName(path);
    int result = ::renameat2(AT_FDCWD, temporary.path().constData(), AT_FDCWD, native.constData(), RENAME_NOREPLACE);
    // A file system without the no-replace rename: a hard link never replaces either (the temporary goes when
    // dropped).
    if (result != 0 && errno == EINVAL)
        result = ::link(temporary.path().constData(), native.constData());
    else if (result == 0)
        temporary.keep();
    if (result != 0) {
        if (errno == EEXIST)
            created.taken = true;
        else
            created.error = failure(path, errno);
    }
    return created;
}

} // namespace corvint::RegularFile
