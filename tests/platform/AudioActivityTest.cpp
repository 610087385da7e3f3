/*
 * Checks which processes count as playing sound, against a real sound server that the test starts
 * for itself. This process is also the player: a stream it opens, pauses and resumes should put
 * its own pid into the watched set and take it out again. The server's news arrives some time
 * after each step, so the checks poll until a time limit instead of looking once. The server must
 * be up before the watcher and the stream connect to its address.
 */
#include "platform/AudioActivity.h"
#include "support/Patience.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pulse/pulseaudio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvint;

namespace {

// Asks every 20 ms, and once more after the deadline, so a condition that came true during the
// last sleep still counts.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = test::patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        QThread::msleep(20);
    }
    return condition();
}

// A sound server of the test's own, on a socket in a temporary folder, with one silent output.
class PrivateServer {
public:
    // Failure isn't thrown: without a temporary folder or the server's program, m_pid stays 0 and
    // running() says false, which the test asserts on.
    PrivateServer()
    {
        if (!m_dir.isValid() || !QFile::exists("/usr/bin/pulseaudio"))
            return;
        const std::string dir = m_dir.path().toStdString();
        m_address = "unix:" + dir + "/native";
        // `-n` skips the default startup script, so only the two modules named here load, and the
        // idle time of -1 keeps the server up while no client is connected.
        std::vector<std::string> args = {"/usr/bin/pulseaudio",
                                         "-n",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--disable-shm=yes",
                                         "--use-pid-file=no",
                                         "--system=no",
                                         "--log-target=stderr",
                                         "-L",
                                         "module-null-sink",
                                         "-L",
                                         "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1"};
        // This is the child's whole environment, nothing is inherited; home, runtime and state all
        // lie in the temporary folder, away from the user's own server and settings.
        std::vector<std::string> env = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir,
                                        "PULSE_STATE_PATH=" + dir, "PATH=/usr/bin:/bin"};
        // Both arrays end in a null pointer, as posix_spawn expects, and point into the strings of
        // `args` and `env`, which must stay unchanged until the call.
        std::vector<char *> argv, envp;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // On failure the pid's value is unspecified, so it is set back to 0, the mark for no
        // server.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The socket's file is the sign that the server is up. If the wait runs out, running()
        // finds no file and says false.
        waitUntil([&] { return QFile::exists(m_dir.filePath("native")); });
    }
    // Runs before m_dir is destroyed, so the server has ended before its folder is removed.
    ~PrivateServer() { stop(); }
    // Waiting reaps the child, and the pid set to 0 makes a second call do nothing, as when the
    // destructor follows an explicit stop; the old pid may by then belong to another process.
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }
    bool running() const { return m_pid > 0 && QFile::exists(m_dir.filePath("native")); }
    QByteArray address() const { return QByteArray::fromStdString(m_address); }

private:
    QTemporaryDir m_dir;
    std::string m_address;
    pid_t m_pid = 0;
};

// A playback stream of this process, started paused (corked).
class Stream {
public:
    // The lock is held from creating the context to the last state read, since the loop's thread
    // uses the same objects. Waiting gives the lock up meanwhile, which lets that thread run the
    // callbacks that signal. Each callback is set before its connect, so no state change goes
    // unseen.
    explicit Stream(const QByteArray &server)
    {
        m_loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(m_loop);
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "test player");
        pa_context_set_state_callback(m_context, &Stream::signal, m_loop);
        // Without this flag the library might start a server of its own when the address can't be
        // reached.
        pa_context_connect(m_context, server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        // A signal says only that the state changed, so it is read again after each one; a failed
        // or ended context is no longer good and leaves the loop too.
        while (pa_context_get_state(m_context) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            pa_threaded_mainloop_wait(m_loop);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        m_stream = pa_stream_new(m_context, "silence", &spec, nullptr);
        pa_stream_set_state_callback(m_stream, &Stream::signal, m_loop);
        pa_stream_connect_playback(m_stream, nullptr, nullptr, PA_STREAM_START_CORKED, nullptr, nullptr);
        while (pa_stream_get_state(m_stream) != PA_STREAM_READY && PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_threaded_mainloop_wait(m_loop);
        // The loop also ends on failure, so success is read separately.
        m_ready = pa_stream_get_state(m_stream) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(m_loop);
    }
    // The objects are let go under the lock, but the loop is stopped without it: stopping waits
    // for the loop's thread, which needs the lock to finish.
    ~Stream()
    {
        pa_threaded_mainloop_lock(m_loop);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
    bool ready() const { return m_ready; }
    void cork(bool paused)
    {
        pa_threaded_mainloop_lock(m_loop);
        // The operation is released, not waited for, so the server may act after this returns;
        // callers poll for the effect.
        if (pa_operation *op = pa_stream_cork(m_stream, paused ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
        pa_threaded_mainloop_unlock(m_loop);
    }

private:
    static void signal(pa_context *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }
    static void signal(pa_stream *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    bool m_ready = false;
};

} // namespace

TEST(AudioActivity, WithoutASoundServerNothingPlays)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const AudioActivity audio("unix:" + tmp.filePath("no-server").toUtf8());
    // Time for a connection attempt to end, so that the checks don't pass merely by coming first.
    QThread::msleep(200);
    EXPECT_FALSE(audio.isConnected());
    EXPECT_TRUE(audio.playing().empty());
}

TEST(AudioActivity, APlayingStreamCountsAndAPausedOneDoesNot)
{
    PrivateServer server;
    ASSERT_TRUE(server.running()) << "pulseaudio (Debian package pulseaudio) is needed";
    const AudioActivity audio(server.address());
    ASSERT_TRUE(waitUntil([&] { return audio.isConnected(); }));
    const std::int32_t self = getpid();
    {
        Stream stream(server.address());
        ASSERT_TRUE(stream.ready());
        // Gives news of the new stream time to arrive; an earlier look would find nothing even if
        // paused streams were counted.
        QThread::msleep(300);
        EXPECT_FALSE(audio.playing().count(self)); // it starts paused
        stream.cork(false);
        // Compares the whole set: on a private server this process is the only player.
        EXPECT_TRUE(waitUntil([&] { return audio.playing() == std::set<std::int32_t>{self}; }));
        stream.cork(true);
        EXPECT_TRUE(waitUntil([&] { return audio.playing().empty(); }));
        // Left playing, so that closing the stream, not a pause, has to empty the set.
        stream.cork(false);
        EXPECT_TRUE(waitUntil([&] { return audio.playing().count(self) == 1; }));
    }
    EXPECT_TRUE(waitUntil([&] { return audio.playing().empty(); })); // the stream closed

    // The server goes away: nothing plays, and nothing waits on it.
    Stream again(server.address());
    again.cork(false);
    ASSERT_TRUE(waitUntil([&] { return audio.playing().count(self) == 1; }));
    // `again` still exists and was never paused, so only the lost connection can empty the set.
    server.stop();
    EXPECT_TRUE(waitUntil([&] { return !audio.isConnected() && audio.playing().empty(); }));
}
