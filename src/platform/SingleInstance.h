#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace corvint {

// One running Corvint per user. The first launch holds a lock in a private folder and listens on a local socket
// there; a later launch finds the lock taken, asks the first one over the socket to open its window again, and
// exits. Only connections from the same user are heard.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process is the one that runs; reopen requests arrive as signals
        secondary, // another one runs; the request was handed to it (or it did not answer in time)
        alone,     // the folder is unusable (wrong owner or permissions): run without the check
    };

    // $XDG_RUNTIME_DIR/corvint, or /tmp/corvint-<uid> when the runtime folder is unset or not absolute.
    static QString standardFolder();

    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides the role; a secondary delivers its reopen request before this returns (waiting at most `waitMs`
    // for the first launch to start listening).
    Role start(int waitMs = 3000);
    // For a secondary: whether the running one acknowledged the request.
    bool delivered() const { return m_delivered; }

    QString socketPath() const;

signals:
    // A later launch of the same user asked for the window.
    void reopenRequested();

private:
    bool folderIsPrivate();
    void accept();
    void serve(QLocalSocket *socket);

    QString m_folder;
    int m_lock = -1;
    QLocalServer *m_server = nullptr;
    bool m_delivered = false;
};

} // namespace corvint
