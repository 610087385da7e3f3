#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace corvint {

// One child process. The program is given by absolute path and started with an argument vector: no PATH search, no
// shell, so every argument arrives exactly as given. The child gets its own process group (a time-out can end it and
// everything it started), the default SIGPIPE action, the descriptor limit this process was given before it raised
// its own (DescriptorLimit), and only descriptors 0 to 2: stdin, stdout and stderr as the Options say, everything else
// closed. Our own ends of the pipes are close-on-exec. SIGPIPE is ignored in this process from the first start on, so a
// write to a child that has gone fails instead of ending the application.
//
// Every child is reaped: by waitForExit() or isRunning(), by run(), or, when the object is destroyed first, by a
// background reaper once the child exits. Destruction never signals the child.
//
// Two ways to use it:
// - run(): start, collect all output, wait for the exit, with a time-out; for short commands.
// - start(), then read the output as it comes (startReading() or readOutput()) and write to the input
//   (writeInput()) for as long as the child lives; for streams and helpers. stop it with signal() or
//   signalGroup() when done.
//
// An object is used from one thread at a time; only the reading thread of startReading() runs beside it.
class ChildProcess {
public:
    enum class Input { null, pipe };
    enum class Output { null, pipe };
    // stderr: discarded, or into whatever stdout goes to (interleaved in the order the child wrote it).
    enum class Errors { null, mergeWithOutput };
    struct Options {
        Input input = Input::null;
        Output output = Output::pipe;
        Errors errors = Errors::null;
    };

    struct Completion {
        // False when the program could not be launched (missing, not executable, not an absolute path).
        bool launched = false;
        // The exit code, or the number of the signal that ended the child; -1 when not launched, or when a child
        // that would not end was left to the background reaper.
        int status = -1;
        // True when the child outlived the time-out and had to be signalled.
        bool timedOut = false;
        // Everything the child wrote up to its end, or up to when reading was abandoned.
        QByteArray output;
    };

    struct Limits {
        // After the time-out's SIGTERM, how long before SIGKILL.
        std::chrono::nanoseconds killGrace = std::chrono::seconds(1);
        // After SIGKILL, how long to wait for the output to end; a descendant that left the process group may hold
        // the pipe open, and then reading is abandoned.
        std::chrono::nanoseconds drainBound = std::chrono::seconds(2);
    };

    // Runs the program with stdin from /dev/null and stdout into a pipe, reads the output to its end while the
    // child runs, and waits for it to exit. After `timeout` the child's process group gets SIGTERM, after
    // killGrace more SIGKILL, and after drainBound more the call gives up on the output. Never blocks longer than
    // about timeout + killGrace + 2 x drainBound.
    static Completion run(const QString &program, const QStringList &arguments, std::chrono::nanoseconds timeout,
                          Errors errors, const Limits &limits);
    static Completion run(const QString &program, const QStringList &arguments, std::chrono::nanoseconds timeout,
                          Errors errors = Errors::null);
    // For quitting: every run() in progress ends its child now (SIGTERM, then SIGKILL after killGrace) and returns
    // as timed out, and later ones return unlaunched, so that no background load holds up the exit. For good.
    static void abandonRuns();

    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Launches the child. False, with errorString() set, when it cannot be launched; an object starts once.
    bool start(const QString &program, const QStringList &arguments, const Options &options);
    bool start(const QString &program, const QStringList &arguments) { return start(program, arguments, Options()); }
    const QString &errorString() const;

    // 0 before a successful start.
    pid_t pid() const;
    // True while the child has not exited; reaps it when it has.
    bool isRunning();
    // The exit code or terminating signal number once the child has been reaped.
    std::optional<int> exitStatus() const;
    // Waits at most `timeout` for the child to exit and reaps it; the status, or nothing when it still runs.
    std::optional<int> waitForExit(std::chrono::nanoseconds timeout);

    // Send a signal to the child, or to its whole process group. False once the child has been reaped (its pid
    // may belong to someone else by then) or when the system refuses.
    bool signal(int signal);
    bool signalGroup(int signal);

    // Writes all bytes to the child's stdin (Input::pipe), waiting at most `timeout` while the pipe is full. False
    // when there is no input pipe, the child has closed it or gone, or the time ran out (part may have been written).
    bool writeInput(const QByteArray &bytes, std::chrono::nanoseconds timeout = std::chrono::seconds(1));
    // Closes stdin; the child sees end of file.
    void closeInput();

    enum class ReadResult { data, timedOut, ended };
    // Appends what the child has written (Output::pipe), waiting at most `timeout` for something to arrive.
    // `ended` once the output has reached its end (or there is no output pipe).
    ReadResult readOutput(QByteArray &into, std::chrono::nanoseconds timeout);

    // Reads the output on a thread of its own and hands each chunk, in order, to onChunk as it arrives; onEnd runs
    // once after the last chunk when the output ends by itself (not after stopReading()). Both run on the reading
    // thread: they should hand the data on quickly, and must not destroy this object. False when there is no output
    // pipe or reading has already started.
    bool startReading(std::function<void(const QByteArray &)> onChunk, std::function<void()> onEnd = {});
    // Ends the reading thread; once it returns no callback runs any more. Also allowed from inside a callback.
    void stopReading();

    // Closes our end of the output pipe; a child that writes on gets EPIPE.
    void closeOutput();

    // Makes SIGPIPE ignored in this process. Called by the first start; callable earlier.
    static void ignoreBrokenPipes();
    // Makes this process the reaper of its orphaned descendants (detached apps it started come back to it when
    // their intermediate parent exits), as init would be. Their zombies are then the caller's to reap, by pid.
    static bool becomeSubreaper();

private:
    struct Private;
    bool hasExited() const;
    bool reap(bool block);

    std::unique_ptr<Private> d;
};

} // namespace corvint
