// Pellmark: the probe app the self-test drives. A regular app with one window and a "sleep" helper child that dies
// with it; its one argument says how it behaves when asked to quit or how it loads the machine:
//   normal    quits on WM_DELETE_WINDOW or SIGTERM
//   stubborn  ignores both; only SIGKILL ends it
//   busy      as normal, plus one thread that keeps a core busy
//   hang      blocks its main thread for good once its window is mapped and active (launched in the background:
//             mapped) and the helper runs
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Mode { normal, stubborn, busy, hang };

bool parseMode(const char *text, Mode &mode)
{
    const struct {
        const char *name;
        Mode mode;
    } modes[] = {{"normal", Mode::normal}, {"stubborn", Mode::stubborn}, {"busy", Mode::busy}, {"hang", Mode::hang}};
    for (const auto &entry : modes) {
        if (std::strcmp(text, entry.name) == 0) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}

// Forked before any thread exists: the parent-death signal follows the thread that forks, and the main thread lives
// as long as the process.
pid_t startHelper()
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0)
        return child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    execl("/bin/sleep", "sleep", "86400", static_cast<char *>(nullptr));
    _exit(127);
}

class Window : public QWidget {
public:
    explicit Window(Mode mode) : m_mode(mode)
    {
        setWindowTitle(QStringLiteral("Pellmark"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Pellmark probe")));
        resize(320, 160);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_mode == Mode::stubborn)
            event->ignore();
        else
            event->accept();
    }

private:
    Mode m_mode;
};

} // namespace

int main(int argc, char **argv)
{
    Mode mode = Mode::normal;
    if (argc > 2 || (argc == 2 && !parseMode(argv[1], mode))) {
        std::fprintf(stderr, "usage: Pellmark [normal|stubborn|busy|hang]\n");
        return 2;
    }
    // The platform plugin takes the variable away when it starts.
    const char *startup = std::getenv("DESKTOP_STARTUP_ID");
    const bool quiet =
        startup && std::strlen(startup) >= 6 && std::strcmp(startup + std::strlen(startup) - 6, "_TIME0") == 0;

    if (startHelper() < 0) {
        std::perror("Pellmark: fork");
        return 1;
    }
    // Set after the fork so the helper keeps the default dispositions.
    if (mode == Mode::stubborn)
        std::signal(SIGTERM, SIG_IGN);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellmark"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brackenloft.pellmark"));

    if (mode == Mode::busy) {
        std::thread([] {
            std::atomic<unsigned long> spins{0};
            for (;;)
                spins.fetch_add(1, std::memory_order_relaxed);
        }).detach();
    }

    Window window(mode);
    if (quiet)
        window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.show();

    if (mode == Mode::hang) {
        auto *check = new QTimer(&app);
        // Frozen once in front (or, launched in the background, once shown): a client that froze before taking the
        // focus the window manager offered would never become the active window on a slow machine.
        QObject::connect(check, &QTimer::timeout, &app, [&window, quiet] {
            if (window.windowHandle() && window.windowHandle()->isExposed() && (quiet || window.isActiveWindow())) {
                for (;;)
                    pause();
            }
        });
        check->start(50);
    }
    return QApplication::exec();
}
