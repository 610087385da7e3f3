#include "platform/ChildProcess.h"

#include "platform/MonoClock.h"
#include "proc/DescriptorLimit.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace corvint {

namespace {

using std::chrono::nanoseconds;

std::atomic<bool> g_abandoned{false};

// Readable for good once runs are abandoned, so that every run waiting in poll() wakes.
int abandonFd()
{
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

constexpr std::size_t kChunk = 64 * 1024;

nanoseconds monoNow()
{
    return nanoseconds(MonoClock::nowNanos());
}

// poll() takes whole milliseconds; rounding up never wakes before the deadline.
int pollTimeout(nanoseconds remaining)
{
    if (remaining.count() <= 0)
        return 0;
    const auto ms = (remaining.count() + 999'999) / 1'000'000;
    return ms > 1'000'000'000 ? 1'000'000'000 : int(ms);
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe end that lands on 0, 1 or 2 (when this process runs with one of them closed) would be dup2'ed onto itself
// in the child, which keeps close-on-exec; moving it up avoids that.
int aboveStdio(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return WTERMSIG(waitStatus);
    return -1;
}

QString systemError(int errnum)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(errnum, buffer, sizeof buffer));
}

// What the child of spawn() does before its exec. Built whole before the child starts: the child shares our memory
// until its exec, and calls nothing but the system.
struct SpawnRequest {
    const char *path = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    int input = -1;  // onto stdin, or /dev/null when -1
    int output = -1; // onto stdout, or /dev/null when -1
    bool mergeErrors = false;
    std::optional<rlimit> limit;
    int error = 0; // why the child could not exec, written by the child
};

// Opens /dev/null or takes `from` onto `target`.
bool redirect(int from, int target, int flags)
{
    if (from >= 0)
        return ::dup2(from, target) == target;
    const int fd = ::open("/dev/null", flags);
    if (fd < 0)
        return false;
    if (fd == target)
        return true;
    const bool moved = ::dup2(fd, target) == target;
    ::close(fd);
    return moved;
}

int spawnedChild(void *argument)
{
    SpawnRequest &request = *static_cast<SpawnRequest *>(argument);
    // Every signal is blocked until the exec: a handler of ours that ran here would run on the parent's memory. The
    // handlers go back to the default, and so does SIGPIPE, which an exec would keep ignored.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0)
            continue; // the C library's own signals, and those that can't be caught
        const bool handled = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
        if (handled || sig == SIGPIPE)
            ::sigaction(sig, &defaultAction, nullptr);
    }
    const bool ready = ::setpgid(0, 0) == 0 && redirect(request.input, STDIN_FILENO, O_RDONLY) &&
                       redirect(request.output, STDOUT_FILENO, O_WRONLY) &&
                       redirect(request.mergeErrors ? STDOUT_FILENO : -1, STDERR_FILENO, O_WRONLY);
    if (ready) {
        // Descriptors opened elsewhere without close-on-exec (by libraries, say) must not leak into the child.
        if (::close_range(3, ~0u, 0) != 0) {
            rlimit open{};
            const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &open) == 0 ? open.rlim_cur : 1024;
            for (rlim_t fd = 3; fd < last; ++fd)
                ::close(int(fd));
        }
        if (request.limit)
            ::setrlimit(RLIMIT_NOFILE, &*request.limit);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(request.path, request.argv, request.envp);
    }
    request.error = errno != 0 ? errno : ENOEXEC;
    ::_exit(127);
}

// Starts the child as the C library's posix_spawn does (a child that shares our memory, on a stack of its own, while
// this thread waits for its exec), which also lets the child set its descriptor limit before the exec. 0, or why the
// child could not exec, in which case it has been reaped.
int spawn(SpawnRequest &request, pid_t &pid)
{
    constexpr std::size_t stackSize = 64 * 1024;
    void *stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return errno;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child =
        ::clone(spawnedChild, static_cast<char *>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &request);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::munmap(stack, stackSize);
    if (child < 0)
        return cloneError;
    if (request.error != 0) {
        int waitStatus = 0;
        while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        return request.error;
    }
    pid = child;
    return 0;
}

// Reaps children whose ChildProcess was destroyed before they exited. One thread, started on first use, waits on
// the children's pidfds (or polls where pidfds are missing) and on an eventfd that announces new ones.
class Reaper {
public:
    static Reaper &instance()
    {
        // Never destroyed: children may still be handed over while the process exits.
        static Reaper *reaper = new Reaper;
        return *reaper;
    }

    void adopt(pid_t pid, int pidfd)
    {
        {
            std::lock_guard lock(m_mutex);
            m_children.push_back({pid, pidfd});
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }

private:
    struct Child {
        pid_t pid;
        int pidfd;
    };

    Reaper() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        pthread_setname_np(pthread_self(), "corvint.reaper");
        for (;;) {
            std::vector<pollfd> fds{{m_wake, POLLIN, 0}};
            bool polling = false;
            {
                std::lock_guard lock(m_mutex);
                for (const Child &child : m_children) {
                    if (child.pidfd >= 0)
                        fds.push_back({child.pidfd, POLLIN, 0});
                    else
                        polling = true;
                }
            }
            ::poll(fds.data(), fds.size(), polling ? 100 : -1);
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(m_wake, &count, sizeof count);

            std::lock_guard lock(m_mutex);
            for (auto it = m_children.begin(); it != m_children.end();) {
                int waitStatus = 0;
                const pid_t reaped = ::waitpid(it->pid, &waitStatus, WNOHANG);
                if (reaped == it->pid || (reaped < 0 && errno == ECHILD)) {
                    closeFd(it->pidfd);
                    it = m_children.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    int m_wake;
    std::mutex m_mutex;
    std::vector<Child> m_children;
};

} // namespace

struct ChildProcess::Private {
    pid_t pid = 0;
    int pidfd = -1;
    int inFd = -1;
    int outFd = -1;
    bool reaped = false;
    int status = -1;
    QString error;

    std::thread reader;
    int wakeFd = -1;
    // Shared with the reading thread, which may outlive a stopReading() called from its own callback.
    std::shared_ptr<std::atomic<bool>> stopRequested;
};

bool ChildProcess::becomeSubreaper()
{
    return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

void ChildProcess::ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

ChildProcess::ChildProcess() : d(std::make_unique<Private>())
{}

ChildProcess::~ChildProcess()
{
    stopReading();
    closeFd(d->inFd);
    closeFd(d->outFd);
    if (d->pid > 0 && !d->reaped && !reap(false)) {
        Reaper::instance().adopt(d->pid, d->pidfd);
        d->pidfd = -1;
    }
    closeFd(d->pidfd);
}

const QString &ChildProcess::errorString() const
{
    return d->error;
}

pid_t ChildProcess::pid() const
{
    return d->pid;
}

std::optional<int> ChildProcess::exitStatus() const
{
    if (!d->reaped)
        return std::nullopt;
    return d->status;
}

bool ChildProcess::start(const QString &program, const QStringList &arguments, const Options &options)
{
    ignoreBrokenPipes();
    if (d->pid > 0) {
        d->error = QStringLiteral("the child process has already been started");
        return false;
    }
    d->error.clear();
    const QString cannot = QStringLiteral("could not launch %1: ").arg(program);
    if (!program.startsWith(QLatin1Char('/'))) {
        d->error = cannot + QStringLiteral("not an absolute path");
        return false;
    }
    // A NUL would silently cut an argument short, and the child would act on a different text than asked.
    for (const QString &argument : arguments) {
        if (argument.contains(QChar(0))) {
            d->error = cannot + QStringLiteral("an argument contains a NUL character");
            return false;
        }
    }
    if (program.contains(QChar(0))) {
        d->error = cannot + QStringLiteral("the path contains a NUL character");
        return false;
    }

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> encoded;
    encoded.reserve(std::size_t(arguments.size()));
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.constData()));
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int *fd : {&inPipe[0], &inPipe[1], &outPipe[0], &outPipe[1]})
            closeFd(*fd);
    };
    if ((options.input == Input::pipe && pipe2(inPipe, O_CLOEXEC) != 0) ||
        (options.output == Output::pipe && pipe2(outPipe, O_CLOEXEC) != 0)) {
        d->error = cannot + systemError(errno);
        closeAll();
        return false;
    }
    for (int *fd : {&inPipe[0], &inPipe[1], &outPipe[0], &outPipe[1]})
        *fd = aboveStdio(*fd);

    SpawnRequest request;
    request.path = path.constData();
    request.argv = argv.data();
    request.envp = environ;
    request.input = options.input == Input::pipe ? inPipe[0] : -1;
    request.output = options.output == Output::pipe ? outPipe[1] : -1;
    request.mergeErrors = options.errors == Errors::mergeWithOutput;
    request.limit = DescriptorLimit::forChildren();
    pid_t pid = 0;
    const int result = spawn(request, pid);
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    if (result != 0) {
        d->error = cannot + systemError(result);
        closeAll();
        return false;
    }

    d->pid = pid;
    // -1 on kernels without pidfds; waits then poll instead.
    d->pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    d->inFd = inPipe[1];
    d->outFd = outPipe[0];
    if (d->inFd >= 0)
        fcntl(d->inFd, F_SETFL, fcntl(d->inFd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool ChildProcess::reap(bool block)
{
    if (d->reaped)
        return true;
    if (d->pid <= 0)
        return false;
    int waitStatus = 0;
    pid_t result;
    do {
        result = ::waitpid(d->pid, &waitStatus, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == d->pid) {
        d->reaped = true;
        d->status = statusOf(waitStatus);
    } else if (result < 0) {
        // Someone else reaped it (a handler for SIGCHLD that waits for any child); the status is lost.
        d->reaped = true;
        d->status = -1;
    }
    if (d->reaped)
        closeFd(d->pidfd);
    return d->reaped;
}

// Whether the child has exited, without reaping it: while it stays a zombie its pid, and so its process group id,
// cannot be taken by another process, and signalling the group stays safe.
bool ChildProcess::hasExited() const
{
    if (d->reaped)
        return true;
    if (d->pid <= 0)
        return false;
    siginfo_t info{};
    if (::waitid(P_PID, id_t(d->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        return info.si_pid == d->pid;
    // ECHILD: someone else has reaped it.
    return errno == ECHILD;
}

bool ChildProcess::isRunning()
{
    return d->pid > 0 && !reap(false);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::nanoseconds timeout)
{
    if (d->pid <= 0)
        return std::nullopt;
    const nanoseconds deadline = monoNow() + timeout;
    while (!reap(false)) {
        const nanoseconds remaining = deadline - monoNow();
        if (remaining.count() <= 0)
            return std::nullopt;
        if (d->pidfd >= 0) {
            pollfd fd{d->pidfd, POLLIN, 0};
            ::poll(&fd, 1, pollTimeout(remaining));
        } else {
            ::poll(nullptr, 0, std::min(pollTimeout(remaining), 5));
        }
    }
    return d->status;
}

bool ChildProcess::signal(int signal)
{
    return d->pid > 0 && !d->reaped && ::kill(d->pid, signal) == 0;
}

bool ChildProcess::signalGroup(int signal)
{
    // The child leads its own group, so the group id is its pid.
    return d->pid > 0 && !d->reaped && ::kill(-d->pid, signal) == 0;
}

bool ChildProcess::writeInput(const QByteArray &bytes, std::chrono::nanoseconds timeout)
{
    if (d->inFd < 0)
        return false;
    const nanoseconds deadline = monoNow() + timeout;
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(d->inFd, bytes.constData() + offset, std::size_t(bytes.size() - offset));
        if (written > 0) {
            offset += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            const nanoseconds remaining = deadline - monoNow();
            pollfd fd{d->inFd, POLLOUT, 0};
            if (remaining.count() <= 0 || ::poll(&fd, 1, pollTimeout(remaining)) == 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

void ChildProcess::closeInput()
{
    closeFd(d->inFd);
}

ChildProcess::ReadResult ChildProcess::readOutput(QByteArray &into, std::chrono::nanoseconds timeout)
{
    if (d->outFd < 0)
        return ReadResult::ended;
    const nanoseconds deadline = monoNow() + timeout;
    for (;;) {
        pollfd fd{d->outFd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, pollTimeout(deadline - monoNow()));
        if (ready == 0)
            return ReadResult::timedOut;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return ReadResult::ended;
        }
        char buffer[kChunk];
        const ssize_t count = ::read(d->outFd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, count);
            return ReadResult::data;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return ReadResult::ended;
    }
}

bool ChildProcess::startReading(std::function<void(const QByteArray &)> onChunk, std::function<void()> onEnd)
{
    if (d->outFd < 0 || d->reader.joinable() || d->wakeFd >= 0)
        return false;
    d->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0)
        return false;
    d->stopRequested = std::make_shared<std::atomic<bool>>(false);
    d->reader = std::thread([outFd = d->outFd, wakeFd = d->wakeFd, stop = d->stopRequested,
                             onChunk = std::move(onChunk), onEnd = std::move(onEnd)] {
        pthread_setname_np(pthread_self(), "corvint.read");
        std::vector<char> buffer(kChunk);
        // The descriptors stay open until the stop flag is set, and are not touched once it is.
        while (!*stop) {
            pollfd fds[2] = {{outFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (*stop || (fds[1].revents & POLLIN))
                break;
            const ssize_t count = ::read(outFd, buffer.data(), buffer.size());
            if (count > 0) {
                onChunk(QByteArray(buffer.data(), count));
                continue;
            }
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (!*stop && onEnd)
                onEnd();
            break;
        }
    });
    return true;
}

void ChildProcess::stopReading()
{
    if (d->wakeFd < 0)
        return;
    *d->stopRequested = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(d->wakeFd, &one, sizeof one);
    if (d->reader.joinable()) {
        if (d->reader.get_id() == std::this_thread::get_id())
            d->reader.detach(); // inside a callback: the thread ends as soon as the callback returns
        else
            d->reader.join();
    }
    closeFd(d->wakeFd);
}

void ChildProcess::closeOutput()
{
    stopReading();
    closeFd(d->outFd);
}

void ChildProcess::abandonRuns()
{
    g_abandoned.store(true);
    const std::uint64_t one = 1;
    if (const int fd = abandonFd(); fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
}

ChildProcess::Completion ChildProcess::run(const QString &program, const QStringList &arguments,
                                           std::chrono::nanoseconds timeout, Errors errors)
{
    return run(program, arguments, timeout, errors, Limits());
}

ChildProcess::Completion ChildProcess::run(const QString &program, const QStringList &arguments,
                                           std::chrono::nanoseconds timeout, Errors errors, const Limits &limits)
{
    Completion completion;
    if (g_abandoned.load())
        return completion;
    ChildProcess child;
    if (!child.start(program, arguments, Options{Input::null, Output::pipe, errors}))
        return completion;
    completion.launched = true;
    Private &p = *child.d;

    bool ended = false;
    bool exited = false;
    std::vector<char> buffer(kChunk);
    // Reads and watches for the exit until both the output has ended and the child has exited, or the deadline.
    // Only the wait for the child's own end stops for an abandonment; the waits after SIGTERM run their course.
    auto pump = [&](nanoseconds deadline, bool abandonable) {
        const int abandoned = abandonable ? abandonFd() : -1;
        for (;;) {
            exited = exited || child.hasExited();
            if (ended && exited)
                return true;
            const nanoseconds remaining = deadline - monoNow();
            if (remaining.count() <= 0 || (abandonable && g_abandoned.load()))
                return false;
            pollfd fds[3];
            nfds_t count = 0;
            int timeoutMs = pollTimeout(remaining);
            if (!ended)
                fds[count++] = {p.outFd, POLLIN, 0};
            if (!exited) {
                if (p.pidfd >= 0)
                    fds[count++] = {p.pidfd, POLLIN, 0};
                else
                    timeoutMs = std::min(timeoutMs, 10);
            }
            if (abandoned >= 0)
                fds[count++] = {abandoned, POLLIN, 0};
            if (::poll(fds, count, timeoutMs) < 0 && errno != EINTR)
                return false;
            if (!ended && fds[0].revents != 0) {
                const ssize_t got = ::read(p.outFd, buffer.data(), buffer.size());
                if (got > 0)
                    completion.output.append(buffer.data(), got);
                else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                    ended = true;
            }
        }
    };

    if (!pump(monoNow() + timeout, true)) {
        completion.timedOut = true;
        // The group reaches what the child started as well, such as a grandchild that holds the pipe open.
        child.signalGroup(SIGTERM);
        if (!pump(monoNow() + limits.killGrace, false)) {
            child.signalGroup(SIGKILL);
            if (!pump(monoNow() + limits.drainBound, false) && !exited)
                child.signal(SIGKILL); // it left its group
        }
    }
    child.closeOutput();
    const auto status = child.waitForExit(exited ? std::chrono::seconds(1) : limits.drainBound);
    // A child that would not end even so goes to the reaper with the object.
    completion.status = status.value_or(-1);
    return completion;
}

} // namespace corvint
