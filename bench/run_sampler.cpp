// What full-detail sampling costs on this machine: runs the real sampler with its helper programs at 0.5 s and then
// at 1 s, each for a minute, with CORVINT_TIMING set, and reports
// - the mean of the "sampler ms/tick:" lines per stage,
// - the processor time per minute of the sampler's thread (from /proc/self/task/<tid>/stat), of the rest of this
//   process (the top parsing thread, snapshot delivery) and of the helper programs (the long-running top child and
//   the nettop helper, whether it still runs or has ended),
// - for comparison, with --htop, the processor time per minute of `htop -d 10` (a 1 s refresh) running in a
//   detached tmux session on a private socket during the same minutes, and of that tmux server.
//
// With --page P it measures the whole application instead: `corvint --dev soak P` (a page's raw value, "menubar" or
// "none") through scripts/devtool.sh in its private display and home, and reports, over the same seconds, the
// processor time per minute of `corvint` with its helper programs (running or ended) beside htop's, corvint's
// resident memory at the end, and soak's own lines.
//
// Usage: corvint_run_sampler [--seconds N] [--helpers DIR] [--htop] [--page P]
// DIR holds corvint-top and corvint-nettop (default: ../src/app next to this program, as the build lays them out).

#include "core/Sampler.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields of a stat line after the command name, split at spaces: [0] is the state (field 3).
std::vector<QByteArray> statFields(const QString &path)
{
    const QByteArray text = readFile(path);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    std::vector<QByteArray> out;
    for (const QByteArray &field : text.mid(close + 2).trimmed().split(' '))
        out.push_back(field);
    return out;
}

struct CpuTimes {
    double own = 0;      // utime + stime
    double children = 0; // cutime + cstime: children that were waited for
};

std::optional<CpuTimes> cpuOf(const QString &statPath)
{
    const std::vector<QByteArray> f = statFields(statPath);
    if (f.size() < 14)
        return std::nullopt;
    // utime, stime, cutime, cstime are fields 14 to 17, so 11 to 14 after the state.
    const auto at = [&](std::size_t i) { return f[i].toDouble() / ticksPerSecond; };
    return CpuTimes{at(11) + at(12), at(13) + at(14)};
}

QString commOf(const QString &dir)
{
    return QString::fromUtf8(readFile(dir + QStringLiteral("/comm"))).trimmed();
}

std::optional<pid_t> parentOf(pid_t pid)
{
    const std::vector<QByteArray> f = statFields(QStringLiteral("/proc/%1/stat").arg(pid));
    if (f.size() < 2)
        return std::nullopt;
    return static_cast<pid_t>(f[1].toInt());
}

// Processes with the given name whose parent is `parent`.
std::vector<pid_t> childrenNamed(pid_t parent, const QString &name)
{
    std::vector<pid_t> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (numeric && parentOf(pid) == parent && (name.isEmpty() || commOf("/proc/" + entry) == name))
            out.push_back(pid);
    }
    return out;
}

std::optional<pid_t> threadNamed(const QString &name)
{
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (commOf("/proc/self/task/" + tid) == name)
            return tid.toInt();
    }
    return std::nullopt;
}

double threadCpu(pid_t tid)
{
    const auto cpu = cpuOf(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    return cpu ? cpu->own : 0;
}

CpuTimes selfCpu()
{
    return cpuOf(QStringLiteral("/proc/self/stat")).value_or(CpuTimes{});
}

double processCpu(pid_t pid)
{
    const auto cpu = cpuOf(QStringLiteral("/proc/%1/stat").arg(pid));
    return cpu ? cpu->own : 0;
}

// htop in a detached tmux session on a private socket, so no tmux of the user is touched.
class HtopUnderTmux {
public:
    HtopUnderTmux()
    {
        m_socket = QStringLiteral("corvint-bench-%1").arg(::getpid());
        if (!tmux({"new-session", "-d", "-x", "200", "-y", "50", "/usr/bin/htop -d 10"}))
            return;
        for (int i = 0; i < 100 && !m_htop; ++i) {
            std::this_thread::sleep_for(50ms);
            const auto pane = tmuxOutput({"list-panes", "-F", "#{pane_pid}"});
            const auto server = tmuxOutput({"display-message", "-p", "#{pid}"});
            if (!pane || !server)
                continue;
            m_server = server->trimmed().toInt();
            const pid_t panePid = pane->trimmed().toInt();
            if (commOf(QStringLiteral("/proc/%1").arg(panePid)) == u"htop") {
                m_htop = panePid;
            } else if (const auto children = childrenNamed(panePid, QStringLiteral("htop")); !children.empty()) {
                m_htop = children.front();
            }
        }
    }
    ~HtopUnderTmux()
    {
        if (m_server)
            tmux({"kill-server"});
    }

    std::optional<pid_t> htop() const { return m_htop; }
    std::optional<pid_t> server() const { return m_server; }

private:
    bool tmux(const QStringList &arguments) { return tmuxOutput(arguments).has_value(); }
    std::optional<QByteArray> tmuxOutput(const QStringList &arguments)
    {
        const auto done = ChildProcess::run(QStringLiteral("/usr/bin/tmux"),
                                            QStringList{QStringLiteral("-L"), m_socket} + arguments, 5s);
        if (!done.launched || done.timedOut || done.status != 0)
            return std::nullopt;
        return done.output;
    }

    QString m_socket;
    std::optional<pid_t> m_htop;
    std::optional<pid_t> m_server;
};

// Averages of the timing lines: "sampler ms/tick: apps 0.01  gpu 0.10 ..."
struct StageMeans {
    std::map<std::string, double> sum;
    int lines = 0;

    void add(std::string_view line)
    {
        ++lines;
        const std::string_view prefix = "sampler ms/tick:";
        if (line.starts_with(prefix))
            line.remove_prefix(prefix.size());
        while (!line.empty()) {
            const std::size_t start = line.find_first_not_of(" \n");
            if (start == std::string_view::npos)
                break;
            line.remove_prefix(start);
            const std::size_t space = line.find(' ');
            if (space == std::string_view::npos)
                break;
            const std::string label(line.substr(0, space));
            line.remove_prefix(space + 1);
            double value = 0;
            const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
            if (error != std::errc())
                break;
            sum[label] += value;
            line.remove_prefix(static_cast<std::size_t>(end - line.data()));
        }
    }
};

struct RunResult {
    double interval = 0;
    double seconds = 0;
    int snapshots = 0;
    std::size_t processes = 0;
    StageMeans stages;
    double samplerThread = 0;
    double restOfProcess = 0;
    double topChild = 0;
    double reapedChildren = 0;
    std::optional<double> htop;
    std::optional<double> tmuxServer;
};

void waitForChildrenToGo()
{
    for (int i = 0; i < 100 && !childrenNamed(::getpid(), {}).empty(); ++i)
        std::this_thread::sleep_for(50ms);
}

RunResult run(double interval, int seconds, const QString &helpers, const HtopUnderTmux *htop)
{
    RunResult r;
    r.interval = interval;
    waitForChildrenToGo();

    const CpuTimes selfBefore = selfCpu();
    const double htopBefore = htop && htop->htop() ? processCpu(*htop->htop()) : 0;
    const double serverBefore = htop && htop->server() ? processCpu(*htop->server()) : 0;
    const auto wallStart = std::chrono::steady_clock::now();

    Sampler::Options o;
    o.topProgram = helpers + QStringLiteral("/corvint-top");
    o.netRunner = NetTopSampler::requestRunner(helpers + QStringLiteral("/corvint-nettop"));
    o.report = [&r](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        r.stages.add(line);
    };
    auto sampler = std::make_unique<Sampler>(std::move(o));
    struct Count final : SnapshotListener {
        RunResult &run;
        explicit Count(RunResult &run) : run(run) {}
        void takeSnapshot(Snapshot s) override
        {
            ++run.snapshots;
            run.processes = s.processes.size();
        }
    } count(r);
    sampler->setListener(&count);
    sampler->start(interval, Sampler::Detail::full);

    QEventLoop loop;
    QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
    loop.exec();

    // Read everything while the sampler and its top child still run.
    const auto samplerTid = threadNamed(QStringLiteral("corvint.sampler"));
    r.samplerThread = samplerTid ? threadCpu(*samplerTid) : 0;
    for (pid_t top : childrenNamed(::getpid(), QStringLiteral("corvint-top")))
        r.topChild += processCpu(top);
    const CpuTimes selfAfter = selfCpu();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (htop && htop->htop())
        r.htop = processCpu(*htop->htop()) - htopBefore;
    if (htop && htop->server())
        r.tmuxServer = processCpu(*htop->server()) - serverBefore;
    r.restOfProcess = selfAfter.own - selfBefore.own - r.samplerThread;
    r.reapedChildren = selfAfter.children - selfBefore.children;
    // The kept nettop helper started with this run's sampler and still runs.
    for (pid_t net : childrenNamed(::getpid(), QStringLiteral("corvint-nettop")))
        r.reapedChildren += processCpu(net);

    sampler->stop();
    sampler.reset();
    return r;
}

void print(const RunResult &r)
{
    const double perMinute = 60.0 / r.seconds;
    std::printf("\n== interval %.1f s: %.1f s, %d snapshots, %zu processes in the last ==\n", r.interval, r.seconds,
                r.snapshots, r.processes);
    std::printf("stage means over %d timing lines (ms per tick):", r.stages.lines);
    for (const auto &[label, sum] : r.stages.sum)
        std::printf("  %s %.3f", label.c_str(), r.stages.lines ? sum / r.stages.lines : 0.0);
    double total = 0;
    for (const auto &[label, sum] : r.stages.sum)
        total += r.stages.lines ? sum / r.stages.lines : 0.0;
    std::printf("  (sum %.3f)\n", total);
    std::printf("processor seconds per minute:\n");
    std::printf("  sampler thread                      %7.3f\n", r.samplerThread * perMinute);
    std::printf("  rest of this process (top parsing)  %7.3f\n", r.restOfProcess * perMinute);
    std::printf("  top helper                          %7.3f\n", r.topChild * perMinute);
    std::printf("  nettop helper runs                  %7.3f\n", r.reapedChildren * perMinute);
    const double ours = r.samplerThread + r.restOfProcess + r.topChild + r.reapedChildren;
    std::printf("  all of ours                         %7.3f\n", ours * perMinute);
    if (r.htop)
        std::printf("  htop -d 10 under tmux               %7.3f\n", *r.htop * perMinute);
    if (r.tmuxServer)
        std::printf("  its tmux server                     %7.3f\n", *r.tmuxServer * perMinute);
}

// Every process below `root` in the process tree.
std::vector<pid_t> descendantsOf(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (numeric)
            if (const auto parent = parentOf(pid))
                children.emplace(*parent, pid);
    }
    std::vector<pid_t> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t next = todo.back();
        todo.pop_back();
        const auto [from, to] = children.equal_range(next);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

// corvint's own time, its ended children's and that of every live process below it.
double applicationCpu(pid_t corvint)
{
    const CpuTimes own = cpuOf(QStringLiteral("/proc/%1/stat").arg(corvint)).value_or(CpuTimes{});
    double total = own.own + own.children;
    for (const pid_t helper : descendantsOf(corvint))
        total += processCpu(helper);
    return total;
}

double residentMegabytes(pid_t pid)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

int runPage(const QString &page, int seconds, const HtopUnderTmux *htop)
{
    const QString devtool = QStringLiteral(CORVINT_SOURCE_DIR "/scripts/devtool.sh");
    const QString build = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absoluteFilePath();
    constexpr int settle = 8;
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Long enough that the soak outlives the measured seconds.
    tool.start(devtool, {"--build", build, "soak", page, QString::number(settle + seconds + 5)});
    if (!tool.waitForStarted()) {
        std::fprintf(stderr, "couldn't start %s\n", qPrintable(devtool));
        return 1;
    }
    std::optional<pid_t> corvint;
    for (int i = 0; i < 400 && !corvint && tool.state() == QProcess::Running; ++i) {
        for (const pid_t pid : descendantsOf(static_cast<pid_t>(tool.processId())))
            if (commOf(QStringLiteral("/proc/%1").arg(pid)) == u"corvint")
                corvint = pid;
        if (!corvint)
            std::this_thread::sleep_for(50ms);
    }
    if (!corvint) {
        std::fprintf(stderr, "corvint --dev soak %s didn't start\n", qPrintable(page));
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle));

    const double before = applicationCpu(*corvint);
    const double htopBefore = htop && htop->htop() ? processCpu(*htop->htop()) : 0;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = applicationCpu(*corvint) - before;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::optional<double> htopUsed =
        htop && htop->htop() ? std::optional(processCpu(*htop->htop()) - htopBefore) : std::nullopt;
    const double resident = residentMegabytes(*corvint);
    std::size_t processes = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        processes += entry.front().isDigit() ? 1 : 0;

    tool.waitForFinished((seconds + settle + 60) * 1000);
    std::printf("%s", tool.readAllStandardOutput().constData());
    const double perMinute = 60.0 / elapsed;
    std::printf("\n== page %s: %.1f s, %zu processes ==\n", qPrintable(page), elapsed, processes);
    std::printf("processor seconds per minute:\n");
    std::printf("  corvint with its helpers            %7.3f\n", used * perMinute);
    if (htopUsed) {
        std::printf("  htop -d 10 under tmux               %7.3f\n", *htopUsed * perMinute);
        if (*htopUsed > 0)
            std::printf("  corvint / htop                      %7.2fx\n", used / *htopUsed);
    }
    std::printf("corvint resident memory               %7.1f MB\n", resident);
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Before the sampler reads the switch.
    ::setenv("CORVINT_TIMING", "", 0);
    QCoreApplication app(argc, argv);

    int seconds = 60;
    QString helpers =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app")).absoluteFilePath();
    bool withHtop = false;
    QString page;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--seconds" && i + 1 < args.size()) {
            seconds = std::max(5, args[++i].toInt());
        } else if (args[i] == u"--helpers" && i + 1 < args.size()) {
            helpers = QFileInfo(args[++i]).absoluteFilePath();
        } else if (args[i] == u"--htop") {
            withHtop = true;
        } else if (args[i] == u"--page" && i + 1 < args.size() && !args[i + 1].isEmpty()) {
            page = args[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--helpers DIR] [--htop] [--page P]\n", argv[0]);
            return 2;
        }
    }
    for (const char *helper : {"corvint-top", "corvint-nettop"}) {
        if (!QFileInfo(helpers + '/' + helper).isExecutable()) {
            std::fprintf(stderr, "%s not found in %s (--helpers DIR)\n", helper, qPrintable(helpers));
            return 1;
        }
    }

    std::optional<HtopUnderTmux> htop;
    if (withHtop) {
        htop.emplace();
        if (!htop->htop()) {
            std::fprintf(stderr, "couldn't start htop under tmux (/usr/bin/htop, /usr/bin/tmux)\n");
            return 1;
        }
        std::printf("htop pid %d, tmux server pid %d\n", *htop->htop(), htop->server().value_or(0));
    }
    if (!page.isEmpty())
        return runPage(page, seconds, htop ? &*htop : nullptr);
    // A desktop session always has a runtime folder (in memory, like /run/user/<uid>), where the nettop helper keeps
    // its memory between runs.
    std::optional<QTemporaryDir> runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            runtime.emplace(QStringLiteral("/dev/shm/corvint-bench-XXXXXX"));
        else
            runtime.emplace();
        QFile::setPermissions(runtime->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ::setenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit().constData(), 1);
        std::printf("XDG_RUNTIME_DIR was not set: %s for this run, as a session has\n", qPrintable(runtime->path()));
    }
    std::printf("%u logical processors; display %s\n", std::thread::hardware_concurrency(),
                std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)");

    std::vector<RunResult> results;
    for (double interval : {0.5, 1.0})
        results.push_back(run(interval, seconds, helpers, htop ? &*htop : nullptr));
    for (const RunResult &r : results)
        print(r);
    return 0;
}
