#include "platform/DesktopEntries.h"
#include "platform/LibProc.h"
#include "platform/Workspace.h"
#include "support/Patience.h"
#include "support/RunQueue.h"
#include "ui/devtools/Drive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

const QString probePath = QStringLiteral(CORVINT_BINARY_DIR "/tools/Pellmark");

// Waits without blocking the event loop, for as long as the test's patience; true as soon as the condition holds.
bool eventually(const std::function<bool()> &condition)
{
    return Drive::waitUntil(std::chrono::duration<double>(test::patience).count(), condition);
}

// A probe this test started, killed at the end whatever happened.
struct Probe {
    std::int32_t pid = 0;
    ~Probe()
    {
        if (pid > 0 && Drive::alive(pid))
            ::kill(pid, SIGKILL);
    }
};

std::vector<std::int32_t> childrenNamed(std::int32_t parent, const QString &name)
{
    std::vector<std::int32_t> pids;
    for (const LibProc::Kinfo &process : LibProc::allProcesses()) {
        if (process.ppid == parent && process.comm == name && Drive::alive(process.pid))
            pids.push_back(process.pid);
    }
    return pids;
}

class X11ProbeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(probePath)) << probePath.toStdString();
        QDir().mkpath(m_data.filePath("applications"));
        QFile entry(m_data.filePath("applications/com.brackenloft.pellmark.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Pellmark\nExec=" + probePath.toUtf8() + "\n");
        entry.close();
        Workspace::Options options;
        DesktopEntries::Options entries;
        entries.dataDirs = {m_data.path()};
        options.entries = std::make_shared<const DesktopEntries>(entries);
        options.hangThreshold = 1000ms;
        m_workspace = std::make_unique<Workspace>(options);
        ASSERT_TRUE(m_workspace->isConnected());
    }

    std::int32_t launch(const QString &mode, Probe &probe, bool activate = false)
    {
        const Workspace::OpenResult opened = m_workspace->launchApplication({probePath, mode}, activate);
        EXPECT_TRUE(opened.ok()) << opened.error.toStdString();
        probe.pid = opened.ok() ? opened.pid : 0;
        EXPECT_TRUE(eventually([&] { return probe.pid > 0 && m_workspace->app(probe.pid).has_value(); }))
            << mode.toStdString();
        return probe.pid;
    }

    QTemporaryDir m_data;
    std::unique_ptr<Workspace> m_workspace;
};

} // namespace

TEST_F(X11ProbeTest, NormalProbeIsARegularAppWithAHelperAndQuitsWhenAsked)
{
    Probe probe;
    const std::int32_t pid = launch("normal", probe);
    ASSERT_GT(pid, 0);
    const std::optional<AppInfo> app = m_workspace->app(pid);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "Pellmark");
    EXPECT_EQ(app->bundleID, "com.brackenloft.pellmark");
    EXPECT_EQ(app->kind, AppInfo::Kind::regular);
    std::vector<std::int32_t> helpers;
    ASSERT_TRUE(eventually([&] { return !(helpers = childrenNamed(pid, "sleep")).empty(); }));
    // Launched without activation, it leaves the focus where it was.
    Drive::spin(1);
    EXPECT_FALSE(m_workspace->app(pid)->isActive);
    EXPECT_NE(m_workspace->frontmostPid(), std::optional<std::int32_t>(pid));

    EXPECT_TRUE(m_workspace->terminate(pid));
    EXPECT_TRUE(eventually([&] { return !Drive::alive(pid); }));
    EXPECT_TRUE(eventually([&] { return !Drive::alive(helpers.front()); }));
}

TEST_F(X11ProbeTest, StubbornProbeStaysUntilKilledAndItsHelperGoesWithIt)
{
    Probe probe;
    const std::int32_t pid = launch("stubborn", probe);
    ASSERT_GT(pid, 0);
    std::vector<std::int32_t> helpers;
    ASSERT_TRUE(eventually([&] { return !(helpers = childrenNamed(pid, "sleep")).empty(); }));
    EXPECT_TRUE(m_workspace->terminate(pid));
    ::kill(pid, SIGTERM);
    Drive::spin(1.5);
    EXPECT_TRUE(Drive::alive(pid));
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(eventually([&] { return !Drive::alive(pid); }));
    EXPECT_TRUE(eventually([&] { return !Drive::alive(helpers.front()); }));
}

TEST_F(X11ProbeTest, BusyProbeKeepsACoreBusy)
{
    Probe probe;
    const std::int32_t pid = launch("busy", probe);
    ASSERT_GT(pid, 0);
    // What it gets of a core depends on what else the machine runs; what it wants does not: busy, it is always
    // running or waiting to run.
    const auto before = test::processRunQueueTimes(pid);
    const auto start = std::chrono::steady_clock::now();
    Drive::spin(2);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto after = test::processRunQueueTimes(pid);
    ASSERT_TRUE(before && after);
    const auto wanted = (after->running - before->running) + (after->waiting - before->waiting);
    EXPECT_GE(wanted, elapsed / 2) << "wanted " << wanted.count() << " ns of " << elapsed.count() << " ns";
}

TEST_F(X11ProbeTest, HangingProbeIsFlaggedWithinTheThreshold)
{
    Probe probe;
    const std::int32_t pid = launch("hang", probe);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return !childrenNamed(pid, "sleep").empty(); }));
    // Each call pings; the probe stops answering once its window is up.
    EXPECT_TRUE(eventually([&] { return m_workspace->hungPids({pid}).contains(pid); }));
}

TEST_F(X11ProbeTest, ARunningProbeAnswersPingsAndAgainOnceContinued)
{
    Probe probe;
    const std::int32_t pid = launch("normal", probe);
    ASSERT_GT(pid, 0);
    // Twice the threshold of answered pings: the toolkit's replies reach us. On a busy machine one may come later than
    // the threshold, and the probe counts as not responding until it has come.
    for (int round = 0; round < 8; ++round) {
        EXPECT_TRUE(eventually([&] { return !m_workspace->hungPids({pid}).contains(pid); })) << "round " << round;
        Drive::spin(0.25);
    }
    ::kill(pid, SIGSTOP);
    EXPECT_TRUE(eventually([&] { return m_workspace->hungPids({pid}).contains(pid); }));
    ::kill(pid, SIGCONT);
    EXPECT_TRUE(eventually([&] { return !m_workspace->hungPids({pid}).contains(pid); }));
}
