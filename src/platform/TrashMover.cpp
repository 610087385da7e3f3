/*
 * Moves an entry into the trash by writing its info file first and renaming the entry second. The
 * info file claims a name; when the claim or the spot in files/ turns out to be taken, the next
 * numbered name is tried. Failures after the claim remove the info file again, so no record stays
 * behind for an entry that never arrived. Errors come back as text for the user, and an empty
 * optional means success.
 */
#include "platform/TrashMover.h"

#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvint::TrashMover {

namespace {

// Reads errno, so call it before anything else, such as an unlink, can overwrite it.
QString systemError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// A private folder of the trash: made 0700 when missing, refused when it is a link or someone else's.
std::optional<QString> privateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST only says that something has this name; the lstat below decides whether it is a real
    // folder of this user. mkdir makes one level, so the parent must exist already.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return systemError(QStringLiteral("Couldn't make ") + path);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0)
        return systemError(QStringLiteral("Couldn't open ") + path);
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return path + QStringLiteral(" is not your own folder.");
    return std::nullopt;
}

} // namespace

QString standardDataHome()
{
    const QString set = qEnvironmentVariable("XDG_DATA_HOME");
    return set.startsWith(u'/') ? set : QDir::homePath() + QStringLiteral("/.local/share");
}

std::optional<QString> moveToTrash(const QString &path, const QString &dataHome)
{
    // Made absolute without following a link at the end, so a symbolic link is moved itself and
    // not its target. Cleaning also drops a trailing slash, which would leave the file name empty
    // below.
    const QString source = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat entry {};
    if (lstat(QFile::encodeName(source).constData(), &entry) != 0)
        return systemError(QStringLiteral("Couldn't move ") + source + QStringLiteral(" to the Trash"));
    if (!dataHome.startsWith(u'/') || !QFileInfo(dataHome).isDir())
        return QStringLiteral("There is no Trash folder at ") + dataHome + u'.';

    const QString trash = dataHome + QStringLiteral("/Trash");
    // The order matters: Trash itself must exist before files and info can be made in it.
    for (const QString &folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        if (auto error = privateFolder(folder))
            return error;
    }

    const QString base = QFileInfo(source).fileName();
    // Percent-encoding keeps the slashes, so "/home/u/a b" is written as "/home/u/a%20b". The date
    // is local time without a zone.
    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(source, "/") + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() +
                            "\n";
    // For "a.txt" the names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to "a.txt.1000".
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString name = attempt == 1 ? base : base + u'.' + QString::number(attempt);
        const QString infoPath = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        const RegularFile::Created created = RegularFile::create(infoPath, info);
        if (created.taken)
            continue;
        if (created.error)
            return created.error;
        const QString target = trash + QStringLiteral("/files/") + name;
        // The info file reserves the name, but a stray file may still sit in files/: never replace it.
        struct stat existing {};
        if (lstat(QFile::encodeName(target).constData(), &existing) == 0) {
            unlink(QFile::encodeName(infoPath).constData());
            continue;
        }
        // EINVAL is what a file system without RENAME_NOREPLACE support returns; only then does a
        // plain rename follow, relying on the lstat above. Any other error goes straight to the
        // message.
        if (renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                      RENAME_NOREPLACE) != 0 &&
            (errno != EINVAL ||
             rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)) {
            // The message is built before the unlink below, which may change errno.
            const QString error =
                errno == EXDEV
                    ? source + QStringLiteral(" is on another file system than the Trash.")
                    : systemError(QStringLiteral("Couldn't move ") + source + QStringLiteral(" to the Trash"));
            unlink(QFile::encodeName(infoPath).constData());
            return error;
        }
        return std::nullopt;
    }
    return QStringLiteral("The Trash has too many items named ") + base + u'.';
}

} // namespace corvint::TrashMover
