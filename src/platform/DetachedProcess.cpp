#include "platform/DetachedProcess.h"

#include "proc/DescriptorLimit.h"

#include <QDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace corvint::DetachedProcess {

namespace {

bool readAll(int fd, void *buffer, std::size_t size)
{
    auto *out = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

void writeAll(int fd, const void *buffer, std::size_t size)
{
    const auto *in = static_cast<const char *>(buffer);
    while (size > 0) {
        const ssize_t n = write(fd, in, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        in += n;
        size -= std::size_t(n);
    }
}

struct Pipe {
    int fds[2] = {-1, -1};
    bool open() { return pipe2(fds, O_CLOEXEC) == 0; }
    void close(int which)
    {
        if (fds[which] >= 0)
            ::close(fds[which]);
        fds[which] = -1;
    }
    ~Pipe()
    {
        close(0);
        close(1);
    }
};

QString failure(const QString &program, int error)
{
    return QStringLiteral("Couldn't start %1: %2.").arg(program, QString::fromLocal8Bit(strerror(error)));
}

} // namespace

Result start(const QStringList &argv, const QStringList &environment, const QString &workingDirectory)
{
    if (argv.isEmpty() || !QDir::isAbsolutePath(argv[0]))
        return {0, QStringLiteral("Couldn't start a program without its full path.")};

    // Everything the children need is made before forking: after fork only async-signal-safe calls are allowed.
    std::vector<std::string> args;
    for (const QString &a : argv)
        args.push_back(a.toStdString());
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        const std::string item(*e);
        const std::string name = item.substr(0, item.find('='));
        bool replaced = false;
        for (const QString &change : environment)
            replaced = replaced || change.toStdString().substr(0, change.indexOf(u'=')) == name;
        if (!replaced)
            env.push_back(item);
    }
    for (const QString &change : environment)
        env.push_back(change.toStdString());
    std::vector<char *> argp, envp;
    for (std::string &a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = workingDirectory.toStdString();
    // The program runs under the descriptor limit we were started with, not the one we raised for ourselves.
    const std::optional<rlimit> limit = DescriptorLimit::forChildren();

    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0)
        return {0, failure(argv[0], errno)};
    Pipe pidPipe, execPipe;
    if (!pidPipe.open() || !execPipe.open()) {
        const int err = errno;
        close(devNull);
        return {0, failure(argv[0], err)};
    }

    const pid_t middle = fork();
    if (middle < 0) {
        const int err = errno;
        close(devNull);
        return {0, failure(argv[0], err)};
    }
    if (middle == 0) {
        const pid_t app = fork();
        if (app == 0) {
            setsid();
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl = {};
            dfl.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig)
                sigaction(sig, &dfl, nullptr);
            dup2(devNull, STDIN_FILENO);
            if (limit)
                setrlimit(RLIMIT_NOFILE, &*limit);
            int err = 0;
            if (!cwd.empty() && chdir(cwd.c_str()) != 0)
                err = errno;
            if (err == 0) {
                execve(argp[0], argp.data(), envp.data());
                err = errno;
            }
            writeAll(execPipe.fds[1], &err, sizeof err);
            _exit(127);
        }
        const std::int32_t started = app;
        writeAll(pidPipe.fds[1], &started, sizeof started);
        _exit(app < 0 ? 1 : 0);
    }

    close(devNull);
    pidPipe.close(1);
    execPipe.close(1);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    std::int32_t pid = 0;
    if (!readAll(pidPipe.fds[0], &pid, sizeof pid) || pid <= 0)
        return {0, failure(argv[0], EAGAIN)};
    // The exec pipe closes on a successful exec; on failure the program's child writes why.
    int err = 0;
    if (readAll(execPipe.fds[0], &err, sizeof err))
        return {0, failure(argv[0], err)};
    return {pid, {}};
}

} // namespace corvint::DetachedProcess
