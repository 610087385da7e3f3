#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvint {

namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kAcknowledged = QByteArrayLiteral("ok\n");

bool sameUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

} // namespace

QString SingleInstance::standardFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir(runtime).filePath(QStringLiteral("corvint"));
    return QStringLiteral("/tmp/corvint-%1").arg(geteuid());
}

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder))
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock >= 0)
        ::close(m_lock);
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("instance.socket"));
}

// The folder is ours alone: created with mode 0700, or already there as a real folder of ours that nobody else may
// write into. Anything else could let another user answer in our place or hold our lock.
bool SingleInstance::folderIsPrivate()
{
    const QByteArray path = QFile::encodeName(m_folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

SingleInstance::Role SingleInstance::start(int waitMs)
{
    if (!folderIsPrivate())
        return Role::alone;
    const QByteArray lockPath = QFile::encodeName(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    m_lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0)
        return Role::alone;

    if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
        // The lock is what makes us the first; a socket file left by a crashed run is stale.
        QLocalServer::removeServer(socketPath());
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
        if (!m_server->listen(socketPath()))
            qWarning("Corvint: can't listen for later launches at %s: %s", qPrintable(socketPath()),
                     qPrintable(m_server->errorString()));
        return Role::primary;
    }
    ::close(m_lock);
    m_lock = -1;

    // The first launch may still be starting up: try until it listens.
    const QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(std::max<qint64>(deadline.remainingTime(), 0)))
            break;
        if (deadline.hasExpired())
            return Role::secondary;
        QThread::msleep(50);
    }
    socket.write(kReopen);
    socket.flush();
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(std::max<qint64>(deadline.remainingTime(), 1)))
        answer += socket.readAll();
    m_delivered = answer == kAcknowledged;
    socket.disconnectFromServer();
    return Role::secondary;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket *socket)
{
    // One short line is all a launch sends; anything longer is not one of ours.
    if (socket->bytesAvailable() > 64) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine();
    if (line == kReopen) {
        socket->write(kAcknowledged);
        socket->flush();
        emit reopenRequested();
    }
    socket->disconnectFromServer();
}

} // namespace corvint
