#include "platform/Elevation.h"

#include "platform/ChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace corvint {

namespace {
// pkexec's exit status when the user dismissed the authentication dialog.
constexpr int kDismissed = 126;
} // namespace

QString Elevation::defaultPkexec()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVINT_PKEXEC");
    return fromEnvironment.isEmpty() ? QStringLiteral("/usr/bin/pkexec") : fromEnvironment;
}

bool Elevation::isTrustedProgram(const QString &path, unsigned owner)
{
    if (!path.startsWith(u'/'))
        return false;
    // A folder is safe when only root or the owner can change what is in it; a root-owned sticky one (/tmp) lets
    // others add entries but never rename or remove one of someone else's.
    auto safeFolder = [owner](const struct stat &info) {
        return S_ISDIR(info.st_mode) && (info.st_uid == 0 || info.st_uid == owner) &&
               ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0));
    };
    struct stat info {};
    if (lstat("/", &info) != 0 || !safeFolder(info))
        return false;
    const QList<QByteArray> parts = QFile::encodeName(path).split('/');
    QByteArray at;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty() || part == "." || part == "..")
            return false;
        at += '/' + part;
        // Each one's own entry, never what a link there leads to.
        if (lstat(at.constData(), &info) != 0)
            return false;
        if (i + 1 < parts.size()
                ? !safeFolder(info)
                : !S_ISREG(info.st_mode) || info.st_uid != owner || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
    }
    return true;
}

Elevation::Elevation(QString pkexec, std::chrono::nanoseconds timeout) : m_pkexec(std::move(pkexec)), m_timeout(timeout)
{}

Elevation::Result Elevation::run(const QString &program, const QStringList &arguments) const
{
    Result result;
    if (!program.startsWith(QLatin1Char('/'))) {
        // pkexec would search PATH for a bare name; the program is always named in full.
        result.output = QStringLiteral("not an absolute path: %1").arg(program);
        return result;
    }
    // The program's path starts with '/', so pkexec takes it and everything after it as the command, never as its
    // own options.
    const auto completion =
        ChildProcess::run(m_pkexec, QStringList{program} + arguments, m_timeout, ChildProcess::Errors::mergeWithOutput);
    if (!completion.launched) {
        result.outcome = Outcome::unavailable;
        return result;
    }
    result.status = completion.status;
    result.output = QString::fromUtf8(completion.output);
    // A prompt or command ended by the time-out carries the signal's number, so it counts as failed.
    if (completion.status == 0)
        result.outcome = Outcome::succeeded;
    else if (completion.status == kDismissed)
        result.outcome = Outcome::dismissed;
    else
        result.outcome = Outcome::failed;
    return result;
}

} // namespace corvint
