// A stand-in for su, sudo or runuser in the throttle's tests: it runs the program it is given as its child, stops
// itself whenever the child stops, and once continued continues the child, as those wrappers do. It ends with the
// child.

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WUNTRACED) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (!WIFSTOPPED(status))
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        ::kill(::getpid(), SIGSTOP);
        ::kill(child, SIGCONT);
    }
}
