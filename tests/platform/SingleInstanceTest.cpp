/*
 * Plays several launches of the app inside one process to check that the first becomes the primary
 * and that later ones hand it a request to reopen. The first instance lives on the test's thread
 * and answers from its event loop, while a later one runs on a second thread and waits for that
 * answer. Both meet in a folder that holds the socket, and the remaining tests cover stale
 * sockets, missing listeners, folders open to others and foreign users.
 */
#include "platform/SingleInstance.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvint;

namespace {

// A later launch, on a thread of its own so this thread's event loop can answer it.
struct Launch {
    // The defaults describe a launch that reached nobody, so one that never got as far as start
    // can't pass for an answered one.
    SingleInstance::Role role = SingleInstance::Role::alone;
    bool delivered = false;
};

// Starts another instance on its own thread and turns this thread's event loop until it is done.
// Joining the thread straight away would block the loop that has to answer it, and the launch
// would run into its time limit.
Launch launchAgain(const QString &folder, int waitMs = test::patienceMs)
{
    Launch result;
    std::atomic<bool> done = false;
    // The instance is made inside the thread, so its Qt objects belong to that thread.
    QThread *thread = QThread::create([&] {
        SingleInstance later(folder);
        result.role = later.start(waitMs);
        result.delivered = later.delivered();
        done = true;
    });
    thread->start();
    // The loop gets 5 seconds more than the launch itself: with a wait of 300 ms it turns for up
    // to 5300 ms, so the launch can give up first.
    test::waitUntil([&] { return done.load(); }, std::chrono::milliseconds(waitMs + 5000));
    // The thread's function refers to the locals here, so it must have ended before they go. A
    // QThread must not be deleted while it runs either.
    thread->wait();
    delete thread;
    return result;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureCoreApplication();
        ASSERT_TRUE(dir.isValid());
        // The folder is only named, not made, so a test can let start create it or prepare one
        // with a mode of its own.
        folder = dir.filePath("corvint");
    }

    QTemporaryDir dir;
    QString folder;
};

TEST_F(SingleInstanceTest, LaterLaunchAsksTheFirstToReopen)
{
    SingleInstance first(folder);
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopened; });

    // The second round shows that the first instance goes on listening after it has answered once.
    for (int i = 1; i <= 2; ++i) {
        const Launch later = launchAgain(folder);
        EXPECT_EQ(later.role, SingleInstance::Role::secondary);
        EXPECT_TRUE(later.delivered);
        EXPECT_EQ(reopened, i);
    }

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedRunIsReplaced)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    // A plain file is enough to occupy the socket's name. No process holds the lock, so the new
    // instance may take over and clear the name.
    QFile stale(folder + "/instance.socket");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance first(folder);
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopened; });
    EXPECT_TRUE(launchAgain(folder).delivered);
    EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstanceTest, FirstLaunchNotListeningYetLeavesTheRequestUndelivered)
{
    // The lock is held, but nothing listens: the later launch gives up after its wait and still does not run.
    SingleInstance first(folder);
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    // Removing the name keeps later launches from connecting, while the lock stays with the first
    // instance.
    QFile::remove(first.socketPath());
    const Launch later = launchAgain(folder, 300);
    EXPECT_EQ(later.role, SingleInstance::Role::secondary);
    EXPECT_FALSE(later.delivered);
}

TEST_F(SingleInstanceTest, FolderOthersCanWriteIsNotTrusted)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    // The mode given to mkdir is cut down by the umask, for example from 0777 to 0755 with 022, so
    // chmod has to set it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    SingleInstance first(folder);
    EXPECT_EQ(first.start(), SingleInstance::Role::alone);

    // The link leads to a temporary folder private to this user, so only the link itself can be
    // the reason for the refusal.
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(dir.path(), link));
    SingleInstance viaLink(link);
    EXPECT_EQ(viaLink.start(), SingleInstance::Role::alone) << "a symbolic link is not our folder";
}

TEST_F(SingleInstanceTest, RequestFromAnotherUserIsIgnored)
{
    if (::geteuid() != 0 || !QFile::exists("/usr/bin/setpriv") || !QFile::exists("/usr/bin/python3"))
        GTEST_SKIP() << "needs root, setpriv and python3 to act as another user";
    SingleInstance first(folder);
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopened; });
    // Open the folder up so the other user can reach the socket at all: only the peer check remains.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // This has to come after start: as the test before shows, a folder with this mode would have
    // given the role alone.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(first.socketPath()).constData(), 0777), 0);

    QProcess other;
    // A connection closed while sent data is still unread may end in a reset instead of a plain
    // end of stream. The script prints b'' for both.
    other.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                     "import socket,sys\n"
                                     "s=socket.socket(socket.AF_UNIX)\n"
                                     "s.connect(sys.argv[1])\n"
                                     "s.sendall(b'reopen\\n')\n"
                                     "try:\n"
                                     "    print(repr(s.recv(16)))\n"
                                     "except ConnectionResetError:\n"
                                     "    print(repr(b''))\n",
                                     first.socketPath()});
    ASSERT_TRUE(other.waitForStarted());
    // Turns the event loop while the other process runs, because the first instance needs it to
    // take the connection.
    test::waitUntil([&] { return other.state() == QProcess::NotRunning; });
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_EQ(other.readAllStandardOutput().trimmed(), "b''") << "closed without an answer";
    EXPECT_EQ(reopened, 0);
}

} // namespace
