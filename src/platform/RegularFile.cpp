#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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
// in neither .desktop nor .trashinfo nor .json). Closed and removed when dropped unless kept.
class Temporary {
public:
    Temporary(const QString &target, mode_t mode)
    {
        const QFileInfo info(target);
        const QString stem = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'-';
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = QFile::encodeName(stem + QString::number(QRandomGenerator::global()->generate(), 36));
            m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
            ::unlink(m_path.constData());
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

std::optional<QString> write(const QString &path, const QByteArray &bytes, AtLink atLink)
{
    const QByteArray native = QFile::encodeName(path);
    QString target = path;
    std::optional<mode_t> mode;
    struct stat entry {};
    if (::lstat(native.constData(), &entry) == 0) {
        if (S_ISDIR(entry.st_mode))
            return failure(path, EISDIR);
        struct stat followed {};
        if (S_ISREG(entry.st_mode)) {
            mode = entry.st_mode & 07777;
        } else if (S_ISLNK(entry.st_mode) && atLink == AtLink::writeTarget &&
                   ::stat(native.constData(), &followed) == 0 && S_ISREG(followed.st_mode)) {
            target = QFileInfo(path).canonicalFilePath();
            mode = followed.st_mode & 07777;
        }
        // Anything else at the path (a link, a pipe, a device) is replaced by the new file.
    } else if (errno != ENOENT) {
        return failure(path, errno);
    }
    if (target.isEmpty())
        return failure(path, ENOENT);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Couldn't write %1: the folder %2 can't be made").arg(path, folder);
    Temporary temporary(target, 0666);
    if (temporary.error() != 0 || !temporary.fill(bytes, mode))
        return failure(path, temporary.error());
    // A rename replaces the entry at the target itself, a link included, never what a link points to.
    if (::rename(temporary.path().constData(), QFile::encodeName(target).constData()) != 0)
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
